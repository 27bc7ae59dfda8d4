// The invoice command's refusals, which come before any database is asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/export/invoice/invoice.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

class InvoiceRequestTest : public ProgramTest {};

TEST_F(InvoiceRequestTest, ARefusedRequestShowsItsMessageAndWritesNothing) {
    const std::vector<std::string> s01{"S01"};
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> stores;
        const char* message;
    } cases[] = {
        {"", "2026/03/31", s01, "一定要輸入發票開立日期"},
        {"2026/03/01", "   ", s01, "一定要輸入發票開立日期"},
        {"2026/03/31", "2026/03/01", s01, "發票開立日期錯誤-起日小於迄日"},
        // Two forms of date compare as dates, not as texts.
        {"2026-03-02", "2026/03/01", s01, "發票開立日期錯誤-起日小於迄日"},
        // A text that is no date would be NULL in the query.
        {"2026/02/30", "2026/03/31", s01, "一定要輸入發票開立日期"},
        {"2026/03/01", "2026/03/31", {}, "請先選擇要轉出的分店"},
    };
    for (bool workbook : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.from) + "~" + c.to + (workbook ? " workbook" : " files"));
            rec = RecordingOperator{};

            InvoiceRequest request{c.from, c.to, c.stores,
                                   workbook ? InvoiceRequest::Form::Workbook : InvoiceRequest::Form::RangeFiles};
            Report r = exportInvoices(session, request);

            EXPECT_EQ(r.stopped, c.message);
            EXPECT_EQ(rec.statuses, std::vector<std::string>{c.message});
            EXPECT_EQ(rec.beeps, 2);
            EXPECT_TRUE(rec.confirms.empty());
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 0);
}

// The ROC invoice month: the file names and void records fill the year to
// three digits, the invoice list does not.
TEST(RocInvMonth, YearsAfter1911AndTheMonth) {
    struct Case {
        const char* invMonth;
        const char* files;  // three-digit year
        const char* list;   // no fill
    } cases[] = {
        {"202603", "11503", "11503"},   {"201012", "09912", "9912"}, {"191201", "00101", "101"},
        {" 202603 ", "11503", "11503"}, {"2026", nullptr, nullptr},  {"20260a", nullptr, nullptr},
        {"191112", nullptr, nullptr},   {"", nullptr, nullptr},      {"2026033", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invMonth);
        auto files = rocInvMonth(c.invMonth, 3), list = rocInvMonth(c.invMonth, 1);
        EXPECT_EQ(files.value_or("none"), c.files ? c.files : "none");
        EXPECT_EQ(list.value_or("none"), c.list ? c.list : "none");
    }
}

}  // namespace
}  // namespace kestro::test
