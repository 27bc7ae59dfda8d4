// Item and material codes and remark parts looked up by name on HQX.
#include <gtest/gtest.h>

#include "core/db/connection.h"
#include "core/items/itemcodes.h"
#include "core/items/lookups.h"
#include "core/db/connect.h"
#include "core/export/txn/order_store.h"
#include "support/pgdb.h"

namespace kestro::test {
namespace {

// Each test starts from a freshly loaded HQX schema holding these seeded rows, with the session's
// main connection open to it. The items cover a quoted name, an empty code, a remark ending in a
// slash, item type C4, KP types DO and NI, and a remark without any slash. The materials cover a
// unit with a MATUNIT code, a unit without one, and an empty MatNo.
class ItemCodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        hqx.load("hqx_schema.sql");
        // The apostrophe is doubled inside the SQL literal, so the stored name is O'Neil 派, which
        // is the name the tests pass in.
        hqx.exec(
            "INSERT INTO menuitem (itemname, itemcode, ItemType, KPType, Remark) VALUES "
            "('紅茶', 'T001', 'D1', 'K1', '飲料/大杯/冰'), ('O''Neil 派', 'P9', 'C1', 'K1', 'X/Y'), "
            "('空代碼', '', 'C1', 'K1', 'A/B'), ('斜線結尾', 'E1', 'C1', 'K1', 'X/'), "
            "('套餐', 'C4X', 'C4', 'K1', 'A/B'), ('外送', 'DO1', 'D1', 'DO', 'A/B'), "
            "('非賣', 'NI1', 'D1', 'NI', 'A/B'), ('無斜線', 'N1', 'D1', 'K1', '單一');"
            "INSERT INTO matlist (MatNo, matname, MatUnit) VALUES ('M1', '麵粉', '公斤'), ('M2', '糖', '包'), "
            "('', '無編號', '包');"
            "INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('MATUNIT', 'KG', '公斤');");
        // ASSERT_TRUE ends SetUp at once if the connection fails, so no test body runs against a
        // closed mainConn.
        ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    }
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
};

TEST_F(ItemCodesTest, CodesByName) {
    struct Case {
        const char* name;
        const char* code;
    } cases[] = {{"紅茶", "T001"},
                 {"O'Neil 派", "P9"},
                 {"空代碼", "0000"},
                 {"沒這項", "0000"},
                 // The name goes into SQL trimmed, so trailing blanks still match.
                 {"紅茶 ", "T001"}};
    // An empty stored code and an unknown name both come back as 0000. The last case shows the
    // lookup trims its input before matching.
    for (const auto& c : cases) EXPECT_EQ(lookupItemCode(session, *session.mainConn, c.name), c.code) << c.name;
    std::vector<std::string> listed;
    // Only the two names answered with 0000 are recorded in ItemErr, in the order they were looked
    // up. Neither the found codes nor the trimmed match add an entry.
    for (const auto& r : ItemErr(session).copy()) listed.push_back(r.name);
    EXPECT_EQ(listed, (std::vector<std::string>{"空代碼", "沒這項"}));
}

TEST_F(ItemCodesTest, RemarkParts) {
    struct Case {
        const char* name;
        int index;
        const char* part;
    } cases[] = {{"紅茶", 1, "大杯"}, {"紅茶", 2, "冰"},     {"紅茶", 0, "飲料"}, {"紅茶", 3, ""},
                 {"紅茶", -1, ""},    {"O'Neil 派", 1, "Y"}, {"斜線結尾", 1, ""}, {"套餐", 1, ""},
                 {"外送", 1, ""},     {"非賣", 1, ""},       {"無斜線", 1, ""},   {"沒這項", 1, ""}};
    // The index counts slash-separated parts from 0, so 飲料/大杯/冰 gives 飲料, 大杯 and 冰 for 0 to 2, and
    // empty for 3 and for -1. Index 1 is empty for each of these: after a trailing slash, for item
    // type C4, for KP type DO or NI, for a remark without a slash, and for an unknown name.
    for (const auto& c : cases)
        EXPECT_EQ(GetItemRemark(session, *session.mainConn, c.name, c.index), c.part) << c.name << c.index;
    // Remark lookups add nothing to ItemErr, not even for the unknown name, unlike the code
    // lookups above.
    EXPECT_TRUE(ItemErr(session).empty());
}

TEST_F(ItemCodesTest, MaterialsWithTheirUnitCodes) {
    struct Case {
        const char* name;
        const char* matNo;
        const char* unit;
    } cases[] = {{"麵粉", "M1", "KG"}, {"糖", "M2", "包"}, {"無編號", "0000", ""}, {"奶油", "0000", ""}};
    for (const auto& c : cases) {
        // The unit comes back as the MATUNIT code whose Dscp equals MatUnit, so 公斤 becomes KG. 包,
        // which has no code, stays as it is. An empty MatNo or an unknown material gives 0000 and
        // an empty unit.
        MatCode m = lookupMaterialCode(session, *session.mainConn, c.name);
        EXPECT_EQ(m.matNo, c.matNo) << c.name;
        EXPECT_EQ(m.unit, c.unit) << c.name;
    }
    // Only the two 0000 answers are recorded in ItemErr.
    EXPECT_EQ(ItemErr(session).size(), 2u);
}

// A name held with several codes (rows stored highest code first) gets the
// lowest, alone as in a batch; so do a unit name with several codes and a
// remark shared by rows of several item types.
TEST_F(ItemCodesTest, ANameWithSeveralCodesGetsTheSameAnswerAloneOrInABatch) {
    // Rows go in highest code first, so taking the first stored row would give L002, M9 and U2.
    // For 雙份 the lowest code, X1, is of item type C4, whose remark reads as empty. Both paths
    // therefore answer empty rather than 乙.
    hqx.exec(
        "INSERT INTO menuitem (itemname, itemcode, ItemType, KPType, Remark) VALUES "
        "('拿鐵', 'L002', 'D1', 'K1', ''), ('拿鐵', 'L001', 'D1', 'K1', ''), "
        "('雙份', 'X2', 'D1', 'K1', 'A/乙'), ('雙份', 'X1', 'C4', 'K1', 'A/乙');"
        "INSERT INTO matlist (MatNo, matname, MatUnit) VALUES ('M9', '鹽', '盒'), ('M8', '鹽', '盒');"
        "INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('MATUNIT', 'U2', '盒'), ('MATUNIT', 'U1', '盒');");
    // The batch is loaded before any lookup. Each batched answer below is compared with the
    // single-name lookup over the same rows.
    ItemLookups batched(session, *session.mainConn);
    batched.prefetchItems({"拿鐵", "雙份"});
    batched.prefetchMaterials({"鹽"});

    EXPECT_EQ(lookupItemCode(session, *session.mainConn, "拿鐵"), "L001");
    EXPECT_EQ(batched.itemCode("拿鐵"), "L001");
    EXPECT_EQ(GetItemRemark(session, *session.mainConn, "雙份", 1), "");
    EXPECT_EQ(batched.itemRemark("雙份"), "");
    const MatCode alone = lookupMaterialCode(session, *session.mainConn, "鹽"), inBatch = batched.material("鹽");
    EXPECT_EQ(alone.matNo, "M8");
    EXPECT_EQ(inBatch.matNo, "M8");
    EXPECT_EQ(alone.unit, "U1");
    EXPECT_EQ(inBatch.unit, "U1");
}

TEST_F(ItemCodesTest, OrderAndPickUpStores) {
    // Each ShipTerm row names the store for a term. Term HQX names A003, term 5 names A002, and
    // term 6 names A009, which has no StoreNo row. Order NOSTORE belongs to A008, which has no
    // store number. The order number O'1 needs its quote doubled in the literal.
    hqx.exec(
        "INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('StoreNo', 'A001', 'S01'), ('StoreNo', 'A002', 'S02'), "
        "('StoreNo', 'A003', 'S03'), ('ShipTerm', 'HQX', 'A003'), ('ShipTerm', '5', 'A002'), "
        "('ShipTerm', '6', 'A009');"
        "INSERT INTO po_h (StoreID, OrderNo, ShipTerm) VALUES ('A001', 'T1', '1'), ('A001', 'T4', '4'), "
        "('A001', 'T2', '2'), ('A001', 'T3', '3'), ('A001', 'T5', '5'), ('A001', 'T6', '6'), "
        "('A001', 'T7', '7'), ('A008', 'NOSTORE', '1'), ('A001', 'O''1', '5');");
    struct Case {
        const char* orderNo;
        const char* orderStore;
        const char* pickup;
    } cases[] = {
        {"T1", "S01", "S01"},                        // the ordering store
        {"T4", "S01", "S01"}, {"T2", "S01", "S03"},  // the head office's shipping store
        {"T3", "S01", "S03"}, {"T5", "S01", "S02"},  // the store the term names
        {"T6", "S01", ""},                           // a store without a number
        {"T7", "S01", ""},                           // a term without a store
        {"NOSTORE", "", ""},  {"O'1", "S01", "S02"}, {"MISSING", "", ""}, {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start as "old", so every case shows they are overwritten, with empty
        // strings when nothing is found.
        std::string orderStore = "old", pickup = "old";
        getOrderStore(session, *session.mainConn, c.orderNo, orderStore, pickup);
        EXPECT_EQ(orderStore, c.orderStore) << c.orderNo;
        EXPECT_EQ(pickup, c.pickup) << c.orderNo;
    }
    // No case opens an error box, not even a missing or an empty order number.
    EXPECT_TRUE(pf.op.errorBoxes.empty());
}

}  // namespace
}  // namespace kestro::test
