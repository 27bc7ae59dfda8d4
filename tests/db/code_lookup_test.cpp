// getCodeDscp and QuotDate against the head-office code table.
#include <gtest/gtest.h>

#include "core/db/connection.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/codes.h"
#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

namespace {

using CodeLookupTest = HeadOfficeTest;

}  // namespace

// The type is matched in any letter case, but the code is matched exactly. A miss leaves both
// out-parameters as they were. A NULL remark reads as "".
TEST_F(CodeLookupTest, FindsByTypeInAnyCaseAndQuotedCode) {
    struct Case {
        const char* type;
        const char* code;
        bool found;
        const char* dscp;
        const char* remark;
    } cases[] = {
        {"StoreNo", "S01", true, "S101", "信義"},
        {"storeno", "S01", true, "S101", "信義"},
        {"STORENO", "S02", true, "S102", "板橋"},
        {"StoreNo", "S03", false, "", ""},
        {"StoreNo", "s01", false, "", ""},  // codes compare exactly
        {"Brand", "O'Neil", true, "歐尼爾", "代理品牌"},
        {"MATUNIT", "KG", true, "公斤", ""},  // NULL remark reads as empty
        {"ShipTerm", "HQX", true, "HQ", "總公司出貨"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.code);
        // Both outputs start as "kept" so that a miss can be told apart from an empty value found.
        std::string dscp = "kept", remark = "kept";
        EXPECT_EQ(getCodeDscp(session, c.type, c.code, dscp, &remark), c.found);
        EXPECT_EQ(dscp, c.found ? c.dscp : "kept");
        EXPECT_EQ(remark, c.found ? c.remark : "kept");
    }
    // The remark pointer is optional: without it, dscp is still filled.
    std::string dscp;
    EXPECT_TRUE(getCodeDscp(session, "StoreNo", "S02", dscp));
    EXPECT_EQ(dscp, "S102");
    EXPECT_EQ(folder.err(), "");
}

// With the code table gone, the query fails. getCodeDscp returns false and leaves dscp alone. It
// writes one error entry tagged getCodeDscp and shows one error box. That box carries the server's
// message, which names xxcode in lower case.
TEST_F(CodeLookupTest, FailureIsShownAndFalse) {
    hqx.exec("DROP TABLE xxCODE;");
    std::string dscp = "kept";
    EXPECT_FALSE(getCodeDscp(session, "StoreNo", "S01", dscp));
    EXPECT_EQ(dscp, "kept");
    std::string err = folder.err();
    EXPECT_EQ(countOf(err, "處理程序: (getCodeDscp)"), 1u) << err;
    ASSERT_EQ(folder.op.errorBoxes.size(), 1u);
    EXPECT_NE(folder.op.errorBoxes[0].find("xxcode"), std::string::npos) << folder.op.errorBoxes[0];
}

// QuotDate makes a literal that the server casts to the same moment. "2024/2/29 7:08" becomes
// 07:08:00. A date alone gets midnight.
TEST_F(CodeLookupTest, DateLiteralsReadBackAsTheSameMoment) {
    ConnPtr& conn = session.mainConn;
    struct Case {
        const char* value;
        const char* stored;
    } cases[] = {
        {"2024/5/6", "2024-05-06 00:00:00"},
        {"2024-12-31 23:59:59", "2024-12-31 23:59:59"},
        {"2024/2/29 7:08", "2024-02-29 07:08:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conn->query("select cast(" + QuotDate(session, c.value) + " as timestamp) as t")[0].text("T"),
                  c.stored);
    // An empty value gives a literal that casts to NULL, not an error.
    EXPECT_TRUE(conn->query("select cast(" + QuotDate(session, "") + " as timestamp) as t")[0].isNull("t"));
}
