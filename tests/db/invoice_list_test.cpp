// The invoice list workbook against a real PostgreSQL; the workbooks read
// back by python3-xlrd, the lists compared whole with golden files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/export/invoice/invoice.h"
#include "core/util/codec.h"
#include "invoice_world.h"
#include "support/xlsdump.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// The sheet a list becomes: its lines as rows, the fields as cells.
std::string sheetOf(const std::string& listUtf8) {
    std::string dump = "sheet 銷項發票\n";
    for (char c : listUtf8) dump += c == ',' ? '\t' : c;
    return dump;
}

const char* kHeader =
    "送件年月\t用戶代號\t所屬年月\t發票聯式\t第冊數\t發票號碼\t統一編號\t銷售額\t稅別（TX）\t稅額\t月日\n";

TEST(InvoiceList, OneStoreGivesOneWorkbookOfItsInvoicesInBooksOfFifty) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.hqx.exec("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('StoreNo', 'S01', 'S101');");
    w.addStore("S01", "invoice/list.sql");
    writeBytes(w.data + "/S10120260410.txt", "an older list\r\n");

    Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, true));

    EXPECT_TRUE(r.stopped.empty());
    const std::string book = w.data + "/S10120260410.xls";
    EXPECT_EQ(r.files, std::vector<std::string>{book});
    EXPECT_EQ(w.files().size(), 1u);  // the list is gone
    EXPECT_EQ(xlsDump(book), sheetOf(readBytes(fixture("invoice/golden/S10120260410.txt"))));
    ASSERT_EQ(w.pf.op.statuses.size(), 120u);
    EXPECT_EQ(w.pf.op.statuses.front(), "正在處理S01的發票:BB00000001");
    EXPECT_EQ(w.pf.op.statuses.back(), "正在處理S01的發票:BB00000120");
    EXPECT_EQ(w.pf.op.beeps, 0);
    EXPECT_EQ(w.pf.op.confirms, (std::vector<RecordingOperator::Confirm>{{"發票檔已轉出!!", "訊息視窗", true}}));
    EXPECT_EQ(w.pf.err(), "");
}

// Stores without a user code share the day's list name, so the later lists
// go into the workbook of the first, below its rows and without their
// header; so does the same store exported again.
TEST(InvoiceList, LaterListsOfTheDayAreAppendedBelowTheFilledRows) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const std::string cols =
        "INSERT INTO invoice (InvNo, OPDate, InvDate, InvMonth, InvAmt, DelMark, POSID, BNo) VALUES ";
    w.addStore("S04").exec("INSERT INTO xxparam VALUES ('InvHead1', 'x');");
    w.addStore("S02").exec("INSERT INTO xxparam VALUES ('InvHead1', 'x');" + cols +
                           "('CC00000001', '2026-03-05', '2026-03-05', '202603', 210, '', '01', ''),"
                           "('CC00000002', '2026-03-05', NULL, '202603', NULL, '', '01', NULL);");
    w.addStore("S03").exec("INSERT INTO xxparam VALUES ('InvHead1', 'x');" + cols +
                           "('DD00000001', '2026-03-06', '2026-03-06', '202603', 500, 'X', '01', ''),"
                           "('DD00000002', '2026-03-06', '2026-03-06', '202603', 105, '', '01', '87654321');");
    writeBytes(w.data + "/20260410.txt", "an older list\r\n");

    Report first = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S04", "S02", "S03"}, true));
    Report again = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S02", "S03"}, true));

    EXPECT_TRUE(first.stopped.empty());
    EXPECT_TRUE(again.stopped.empty());
    const std::string book = w.data + "/20260410.xls";
    EXPECT_EQ(first.files, (std::vector<std::string>{book, book}));
    EXPECT_EQ(w.files().size(), 1u);
    const std::string s02 =
        "11504\t        \t11503\t7\t0001\tCC00000001\t        \t         210\t5    \t          10\t0305\n"
        "11504\t        \t11503\t7\t0001\tCC00000002\t        \t           0\t5    \t           0\n";
    const std::string s03 =
        "11504\t        \t11503\t7\t0001\tDD00000001\t+       \t           0\t5    \t           0\t0306\n"
        "11504\t        \t11503\t7\t0001\tDD00000002\t87654321\t         105\t5    \t           5\t0306\n";
    EXPECT_EQ(xlsDump(book), "sheet 銷項發票\n" + std::string(kHeader) + s02 + s03 + s02 + s03);
    EXPECT_EQ(w.pf.err(), "");
}

// A workbook that cannot be read is left alone: that store's list stays,
// the log says why, the next store goes on, and the closing message names
// the failure instead of saying the invoices went out.
TEST(InvoiceList, AWorkbookThatCannotBeWrittenKeepsTheList) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.hqx.exec("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('StoreNo', 'S01', 'S101');");
    w.addStore("S01", "invoice/list.sql");
    w.addStore("S02").exec(
        "INSERT INTO xxparam VALUES ('InvHead1', 'x');"
        "INSERT INTO invoice (InvNo, OPDate, InvDate, InvMonth, InvAmt, DelMark, POSID, BNo) VALUES"
        " ('CC00000001', '2026-03-05', '2026-03-05', '202603', 210, '', '01', '');");
    const std::string junk = "a file that is no workbook";
    writeBytes(w.data + "/S10120260410.xls", junk);

    Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01", "S02"}, true));

    EXPECT_FALSE(r.stopped.empty());
    const std::string list = w.data + "/S10120260410.txt";
    EXPECT_EQ(w.files(), (Files{{"S10120260410.txt", crlfBig5(readBytes(fixture("invoice/golden/S10120260410.txt")))},
                                {"S10120260410.xls", junk},
                                {"20260410.xls", w.files()["20260410.xls"]}}));
    EXPECT_EQ(xlsDump(w.data + "/20260410.xls"),
              "sheet 銷項發票\n" + std::string(kHeader) +
                  "11504\t        \t11503\t7\t0001\tCC00000001\t        \t         210\t5    \t          10\t0305\n");
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "basMS_Excel_CSVToXLS");
    EXPECT_EQ(entries[0].code, " 13");
    const std::string failure = "無法轉成xls格式:" + list + "/" + entries[0].description;
    EXPECT_EQ(countOf(w.pf.log(), " => " + failure + "\r\n"), 1u);
    EXPECT_EQ(r.stopped, failure);
    EXPECT_EQ(w.pf.op.confirms, (std::vector<RecordingOperator::Confirm>{{failure, "訊息視窗", true}}));
}

// What someone put at the workbook's name in the data folder — a link to a
// file outside, a link to nothing, a pipe, a folder — is refused by name and
// left as it is: nothing outside is written, the pipe is never opened. The
// store's list stays, and the operator is told as for any workbook that
// cannot be written.
TEST(InvoiceList, AnythingButAFileAtTheWorkbooksNameIsRefusedAndLeftAsItIs) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.hqx.exec("INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('StoreNo', 'S01', 'S101');");
    w.addStore("S01", "invoice/list.sql");
    TempDir outside;
    const std::string victim = outside.file("victim.xls"), book = w.data + "/S10120260410.xls",
                      list = w.data + "/S10120260410.txt";
    enum class Put { LinkToFile, DanglingLink, Fifo, Folder };
    const struct {
        const char* what;
        Put put;
        const char* is;
        fs::file_type type;
    } cases[] = {
        {"a link to a file outside", Put::LinkToFile, "is a symbolic link", fs::file_type::symlink},
        {"a dangling link", Put::DanglingLink, "is a symbolic link", fs::file_type::symlink},
        {"a pipe", Put::Fifo, "is a pipe (FIFO)", fs::file_type::fifo},
        {"a folder", Put::Folder, "is a folder", fs::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.clearData();
        w.pf.op = RecordingOperator{};
        writeBytes(w.pf.file("Kestro.ERR"), "");
        writeBytes(w.pf.file("Kestro.LOG"), "");
        writeBytes(victim, "somebody's own workbook");
        switch (c.put) {
            case Put::LinkToFile: fs::create_symlink(victim, book); break;
            case Put::DanglingLink: fs::create_symlink(outside.file("nothing.xls"), book); break;
            case Put::Fifo: ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0); break;
            case Put::Folder: fs::create_directory(book); break;
        }

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, true));

        const std::string refusal = book + " " + c.is + ", not a file; not replaced; refused";
        const std::string failure = "無法轉成xls格式:" + list + "/" + refusal;
        EXPECT_EQ(r.stopped, failure);
        EXPECT_TRUE(r.files.empty());
        EXPECT_EQ(w.pf.op.confirms, (std::vector<RecordingOperator::Confirm>{{failure, "訊息視窗", true}}));
        EXPECT_EQ(countOf(w.pf.log(), " => " + failure + "\r\n"), 1u);
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, "basMS_Excel_CSVToXLS");
        EXPECT_EQ(entries[0].code, " 75");
        EXPECT_EQ(entries[0].description, refusal);
        // The name holds what it held, the list stays, nothing else is left.
        EXPECT_EQ(fs::symlink_status(book).type(), c.type);
        if (c.put == Put::LinkToFile) {
            EXPECT_EQ(fs::read_symlink(book).string(), victim);
        }
        if (c.put == Put::DanglingLink) {
            EXPECT_EQ(fs::read_symlink(book).string(), outside.file("nothing.xls"));
        }
        if (c.put == Put::Folder) {
            EXPECT_TRUE(fs::is_empty(book));
        }
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(w.data)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"S10120260410.txt", "S10120260410.xls"}));
        EXPECT_EQ(readBytes(list), crlfBig5(readBytes(fixture("invoice/golden/S10120260410.txt"))));
        EXPECT_EQ(readBytes(victim), "somebody's own workbook");
        EXPECT_FALSE(fs::exists(outside.file("nothing.xls")));
    }
}

// The store steps of the workbook variant: a missing store or INVHEAD1 row
// ends the command; a blank INVHEAD1 value does not, since it is not used;
// a value that cannot be listed ends it before the store's list is written.
TEST(InvoiceList, StoreStepsAndBadValues) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.hqx.exec(
        "INSERT INTO xxCODE (CodeType, Code, Dscp) VALUES ('StoreNo', 'S01', 'S101'), ('StoreNo', 'S08', 'S108'),"
        " ('StoreNo', 'S09', '../S109');");
    const std::string one =
        "INSERT INTO invoice (InvNo, OPDate, InvDate, InvMonth, InvAmt, DelMark, POSID, BNo) VALUES"
        " ('CC00000001', '2026-03-05', '2026-03-05', '202603', 210, '', '01', '');";
    w.addStore("S01").exec("INSERT INTO xxparam VALUES ('InvHead1', '  ');" + one);
    w.addStore("S06").exec(one);
    w.addStore("S08").exec("INSERT INTO xxparam VALUES ('InvHead1', 'x');" + one +
                           "UPDATE invoice SET invmonth = '26/03';");
    w.addStore("S09").exec("INSERT INTO xxparam VALUES ('InvHead1', 'x');" + one);
    struct Case {
        const char* store;
        std::string reason;
        const char* errTag;
        Files left;  // besides S01's workbook
    } cases[] = {
        {"S'9", "分店資料中找不到此分店-S'9", nullptr, {}},
        {"S06", "S06-未設定店家統編(xxparam.InvHead1)", nullptr, {}},
        {"S08",
         "Type mismatch: InvMonth '26/03' of invoice CC00000001 is not a year and month (YYYYMM)",
         "fmKestro_ExportInv2",
         {}},
        {"S09", "Bad file name: User code '../S109' holds a path separator", "fmKestro_ExportInv2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        w.clearData();
        w.pf.op = RecordingOperator{};
        writeBytes(w.pf.file("Kestro.ERR"), "");

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01", c.store, "S01"}, true));

        EXPECT_FALSE(r.stopped.empty());
        EXPECT_EQ(r.stopped, c.reason);
        Files files = w.files();
        EXPECT_EQ(files.size(), 1u);
        EXPECT_EQ(files.count("S10120260410.xls"), 1u);
        // Only the store without InvHead1 ends in a box (the others end on the status bar or in an error box).
        std::vector<RecordingOperator::Confirm> boxes;
        if (c.reason.find("InvHead1") != std::string::npos)
            boxes.push_back({c.reason + "\r\n之前的分店已轉出 1 個檔案,其餘分店未轉出", "訊息視窗", true});
        EXPECT_EQ(w.pf.op.confirms, boxes);
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), c.errTag ? 1u : 0u);
        if (c.errTag) {
            EXPECT_EQ(entries[0].tag, c.errTag);
            EXPECT_EQ(entries[0].description, c.reason);
        }
    }
}

}  // namespace
}  // namespace kestro::test
