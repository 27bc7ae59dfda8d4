// Invoice range and void files against a real PostgreSQL: every file of the
// data folder compared whole with hand-written golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/invoice/invoice.h"
#include "core/util/text.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"
#include "invoice_world.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// A range record line: filler, seller ID, POS id in ten, then the fields
// given: ROC year, month, track, day, day sequence, first and last number,
// amount without NT, NT amount.
std::string range(const std::string& seller, const std::string& pos, std::initializer_list<const char*> fields) {
    std::string line = "00000" + seller + pos + std::string(10 - pos.size(), ' ');
    for (const char* f : fields) line += f;
    return line + "\r\n";
}

// Two valid invoices of POS 01 on 2026-03-02 and seller ID 12345678.
const char* kTwoInvoices =
    "INSERT INTO xxparam VALUES ('INVHEAD1', '12345678');"
    "INSERT INTO invoice (InvNo, OPDate, InvDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES"
    " ('AB00000001', '2026-03-02', '2026-03-02', '202603', 100, '', '01', 'C1'),"
    " ('AB00000002', '2026-03-02', '2026-03-02', '202603', 200, '', '01', 'C2');";
const std::string kTwoInvoicesFile = "11503_12345678pos2.01";
const std::string kTwoInvoicesRange =
    range("12345678", "01", {"115", "03", "AB", "02", "00", "00000001", "00000002", "000000000300", "000000000000"});

TEST(InvoiceFiles, OneStoreGivesARangeAndAVoidFilePerPos) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.addStore("S01", "invoice/store.sql");
    writeBytes(w.data + "/11503_12345678pos2.01", "from an earlier run\r\n");
    writeBytes(w.data + "/11502_12345678pos2.01", "another month\r\n");

    Report r = exportInvoices(session, invoices(" 2026/03/01 ", "2026/03/31 ", {"S01"}, false));

    EXPECT_TRUE(r.stopped.empty());
    Files expected = goldenFolder("invoice/golden/files");
    expected["11502_12345678pos2.01"] = "another month\r\n";
    EXPECT_EQ(w.files(), expected);
    const std::string d = w.data + "/";
    EXPECT_EQ(r.files, (std::vector<std::string>{d + "11503_12345678pos2.01", d + "11503_12345678pos2.02",
                                                 d + "11503_12345678pos5.02", d + "11503_12345678pos2.03",
                                                 d + "11503_12345678pos5.03", d + "11503_12345678pos2.04",
                                                 d + "11504_12345678pos5.05", d + "11503_12345678pos2.06",
                                                 d + "11503_12345678pos2.07", d + "11503_12345678pos2.08"}));
    EXPECT_EQ(w.pf.op.statuses, (std::vector<std::string>{
                                    "正在處理S01的發票:AB00000001-AB00000005",
                                    "正在處理S01的發票:AC00000001-AC00000002",
                                    "正在處理S01的發票:AC00000004-AC00000005",
                                    "正在處理S01的發票:AD00000002-AD00000003",
                                    "正在處理S01的發票:AE00000007-AE00000007",
                                    "正在處理S01的發票:AG00000001-AG00000002",
                                    "正在處理S01的發票:AH00000001-AH00000002",
                                    "正在處理S01的發票:AH00000003-AH00000003",
                                    "正在處理S01的發票:AH00000005-AH00000005",
                                    "正在處理S01的發票:AJ00000049-AJ00000050",
                                    "正在處理S01的發票:AK00000051-AK00000051",
                                }));
    EXPECT_EQ(w.pf.op.confirms, (std::vector<RecordingOperator::Confirm>{{"發票檔已轉出!!", "訊息視窗", true}}));
    EXPECT_EQ(w.pf.err(), "");

    // One day: only that day's POS.
    w.clearData();
    r = exportInvoices(session, invoices("2026/03/05", "2026/03/05", {"S01"}, false));
    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(w.files(), (Files{{"11503_12345678pos2.04", expected["11503_12345678pos2.04"]}}));
}

// The day sequence restarts with every POS, the remembered day with every
// store: a POS whose first range falls on the day of the previous POS's last
// range goes on from 01. Stores sharing a seller ID share file names, so the
// later store's file replaces the earlier one's.
TEST(InvoiceFiles, DaySequenceAndFileNamesFollowTheStore) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const char* cols = "INSERT INTO invoice (InvNo, OPDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES ";
    w.addStore("S01").exec(std::string("INSERT INTO xxparam VALUES ('INVHEAD1', '12345678');") + cols +
                           "('AB00000001', '2026-03-05', '202603', 10, '', '01', 'C1'),"
                           "('AC00000001', '2026-03-05', '202603', 20, '', '02', 'C2');");
    w.addStore("S02").exec(std::string("INSERT INTO xxparam VALUES ('INVHEAD1', '87654321');") + cols +
                           "('AB00000001', '2026-03-05', '202603', 30, '', '01', 'C1');");
    w.addStore("S03").exec(std::string("INSERT INTO xxparam VALUES ('INVHEAD1', '12345678');") + cols +
                           "('AD00000001', '2026-03-06', '202603', 40, '', '01', 'C1');");

    Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01", "S02", "S03"}, false));

    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(w.files(),
              (Files{
                  {"11503_12345678pos2.01",
                   range("12345678", "01",
                         {"115", "03", "AD", "06", "00", "00000001", "00000001", "000000000040", "000000000000"})},
                  {"11503_12345678pos2.02",
                   range("12345678", "02",
                         {"115", "03", "AC", "05", "01", "00000001", "00000001", "000000000020", "000000000000"})},
                  {"11503_87654321pos2.01",
                   range("87654321", "01",
                         {"115", "03", "AB", "05", "00", "00000001", "00000001", "000000000030", "000000000000"})},
              }));
    EXPECT_EQ(w.pf.err(), "");
}

// A store step that fails ends the command at that store: stores before it
// keep their files, the ones after it are not reached, nothing says "done".
TEST(InvoiceFiles, AStoreThatCannotBeExportedEndsTheCommand) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.addStore("S01").exec(kTwoInvoices);
    w.addStore("S02").exec(std::string(kTwoInvoices) + "UPDATE invoice SET posid = '02';");
    w.addStore("S06");
    w.addStore("S07").exec("INSERT INTO xxparam VALUES ('InvHead1', '   ');");
    w.hqx.exec("INSERT INTO store (StoreID, compno) VALUES ('S04', ''), ('S05', 'no_such_catalog');");

    struct Case {
        const char* store;
        const char* message;
        bool onStatusBar;
        bool inOperationLog;
        const char* errTag;  // an error-log entry, or none
    } cases[] = {
        {"S'9", "分店資料中找不到此分店-S'9", true, false, nullptr},
        {"S04", "分店資料中無此分店的資料庫名稱-S04", true, false, nullptr},
        {"S05", "無法連線到資料庫,分店:S05(no_such_catalog) ", true, true, "fmKestro_ConnectServer"},
        {"S06", "S06-未設定店家統編(xxparam.InvHead1)", false, true, nullptr},
        {"S07", "S07-店家統編是空白的(xxparam.InvHead1)", false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        w.clearData();
        w.pf.op = RecordingOperator{};
        writeBytes(w.pf.file("Kestro.LOG"), "");
        writeBytes(w.pf.file("Kestro.ERR"), "");

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01", c.store, "S02"}, false));

        EXPECT_FALSE(r.stopped.empty());
        EXPECT_EQ(r.stopped, c.message);
        EXPECT_EQ(w.files(), (Files{{kTwoInvoicesFile, kTwoInvoicesRange}}));
        std::vector<std::string> statuses{"正在處理S01的發票:AB00000001-AB00000002"};
        if (c.onStatusBar) statuses.push_back(c.message);
        EXPECT_EQ(w.pf.op.statuses, statuses);
        EXPECT_EQ(countOf(w.pf.log(), " => " + std::string(c.message) + "\r\n"), c.inOperationLog ? 1u : 0u);
        // A store without InvHead1 ends the command in a box, which the status bar does not show.
        std::vector<RecordingOperator::Confirm> boxes;
        if (!c.onStatusBar)
            boxes.push_back(
                {std::string(c.message) + "\r\n之前的分店已轉出 1 個檔案,其餘分店未轉出", "訊息視窗", true});
        EXPECT_EQ(w.pf.op.confirms, boxes);
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), c.errTag ? 1u : 0u);
        if (c.errTag) {
            EXPECT_EQ(entries[0].tag, c.errTag);
        }
    }
}

// "發票檔已轉出!!" only when a file was written; the box names the stores
// that had no invoices in the range, and a store without InvHead1 is said
// even when it is the first.
TEST(InvoiceFiles, TheClosingBoxSaysWhatWasWritten) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.addStore("S01").exec(kTwoInvoices);
    w.addStore("S02").exec("INSERT INTO xxparam VALUES ('InvHead1', '12345678');");
    w.addStore("S06");
    struct Case {
        std::vector<std::string> stores;
        std::string box;
        bool finished;
    } cases[] = {
        {{"S02"}, "沒有轉出任何發票檔\r\n以下分店在此發票日期區間內沒有發票:S02", true},
        {{"S02", "S01"}, "發票檔已轉出!!\r\n以下分店在此發票日期區間內沒有發票:S02", true},
        {{"S06", "S01"}, "S06-未設定店家統編(xxparam.InvHead1)\r\n沒有轉出任何發票檔", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        w.clearData();
        w.pf.op = RecordingOperator{};
        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", c.stores, false));
        EXPECT_EQ(r.stopped.empty(), c.finished);
        EXPECT_EQ(w.pf.op.confirms, (std::vector<RecordingOperator::Confirm>{{c.box, "訊息視窗", true}}));
    }
}

// Values outside the usual form are written as the rules give when the
// record stays whole, and otherwise end the command through its error path
// before the POS's files are touched; no statement changes with the data.
TEST(InvoiceFiles, BadValuesAreWrittenAsTheRulesGiveOrReported) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const std::string add = "INSERT INTO invoice (InvNo, OPDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES ";
    struct Case {
        const char* what;
        std::string storeId;
        std::string sql;  // applied to the store with kTwoInvoices
        Files files;      // the whole data folder afterwards
        const char* errTag;
        long errNo;
        std::string errText;
    } cases[] = {
        {"seller ID of seven characters is kept whole",
         "S01",
         "UPDATE xxparam SET paramvalue = ' 1234567 ';",
         {{"11503_1234567pos2.01", "000001234567" + kTwoInvoicesRange.substr(13)}},
         nullptr,
         0,
         ""},
        {"NULL amount reads as 0",
         "S01",
         add + "('AB00000003', '2026-03-02', '202603', NULL, '', '01', 'C3');",
         {{kTwoInvoicesFile,
           range("12345678", "01",
                 {"115", "03", "AB", "02", "00", "00000001", "00000003", "000000000300", "000000000000"})}},
         nullptr,
         0,
         ""},
        {"NULL business date is outside every range",
         "S01",
         add + "('AB00000003', NULL, '202603', 50, '', '01', 'C3');",
         {{kTwoInvoicesFile, kTwoInvoicesRange}},
         nullptr,
         0,
         ""},
        {"store code with a quote", "S'1", "", {{kTwoInvoicesFile, kTwoInvoicesRange}}, nullptr, 0, ""},
        {"InvNo of two characters",
         "S01",
         add + "('AB', '2026-03-02', '202603', 50, '', '01', 'C3');",
         {},
         "fmKestro_cmdExportInv_Click",
         13,
         "Type mismatch: InvNo 'AB' of store S01 is not a track followed by a number"},
        {"InvMonth of four digits on a valid row that names no file",
         "S01",
         "UPDATE invoice SET invmonth = '2026' WHERE invno = 'AB00000002';",
         {{kTwoInvoicesFile, kTwoInvoicesRange}},
         nullptr,
         0,
         ""},
        {"InvMonth of four digits on the row that names the file",
         "S01",
         "UPDATE invoice SET invmonth = '2026' WHERE invno = 'AB00000001';",
         {},
         "fmKestro_cmdExportInv_Click",
         13,
         "Type mismatch: InvMonth '2026' of invoice AB00000001 is not a year and month (YYYYMM)"},
        {"InvMonth NULL on a void",
         "S01",
         add + "('AB00000003', '2026-03-02', NULL, 0, 'X', '01', 'C3');",
         {},
         "fmKestro_cmdExportInv_Click",
         13,
         "Type mismatch: InvMonth '' of invoice AB00000003 is not a year and month (YYYYMM)"},
        {"POS id that names a folder",
         "S01",
         "UPDATE invoice SET posid = '../x';",
         {},
         "fmKestro_cmdExportInv_Click",
         52,
         "Bad file name: POS id '../x' holds a path separator"},
        {"seller ID with a separator",
         "S01",
         "UPDATE xxparam SET paramvalue = '1234/678';",
         {},
         "fmKestro_cmdExportInv_Click",
         52,
         "Bad file name: Seller ID '1234/678' holds a path separator"},
        {"NT lookup fails", "S01", "DROP TABLE orderi;", {}, "fmKestro_GetNTAmt", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.clearData();
        w.pf.op = RecordingOperator{};
        writeBytes(w.pf.file("Kestro.ERR"), "");
        w.hqx.exec("DELETE FROM store;");
        w.stores.clear();
        w.addStore(c.storeId).exec(std::string(kTwoInvoices) + c.sql);

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {c.storeId}, false));

        EXPECT_EQ(r.stopped.empty(), c.errTag == nullptr);
        EXPECT_EQ(w.files(), c.files);
        EXPECT_FALSE(fs::exists(w.pf.path() + "/x"));
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), c.errTag ? 1u : 0u);
        if (!c.errTag) {
            EXPECT_EQ(w.pf.op.confirms.size(), 1u);
            continue;
        }
        EXPECT_EQ(entries[0].tag, c.errTag);
        EXPECT_TRUE(w.pf.op.confirms.empty());
        if (c.errNo == 0) continue;  // the driver's own code and text
        EXPECT_EQ(entries[0].code, " " + std::to_string(c.errNo));
        EXPECT_EQ(entries[0].description, c.errText);
        EXPECT_EQ(r.stopped, c.errText);
    }
}

// A file of an earlier run goes as soon as this run fixes its name, also
// when the run ends through its error path after that.
TEST(InvoiceFiles, AFileOfAnEarlierRunGoesWhenItsNameIsFixed) {
    const struct {
        const char* what;
        std::string sql;
        const char* errTag;
    } cases[] = {
        {"NT lookup fails", "DROP TABLE orderi;", "fmKestro_GetNTAmt"},
        {"a later row is bad",
         "INSERT INTO invoice (InvNo, OPDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES"
         " ('AC', '2026-03-02', '202603', 1, '', '01', 'C9');",
         "fmKestro_cmdExportInv_Click"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceWorld w;
        Session& session = w.session;
        ASSERT_TRUE(w.connected);
        w.addStore("S01").exec(kTwoInvoices + c.sql);
        writeBytes(w.data + "/" + kTwoInvoicesFile, "from an earlier run\r\n");

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, false));

        EXPECT_FALSE(r.stopped.empty());
        EXPECT_EQ(w.files(), Files{});
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, c.errTag);
    }
}

// Invoices without a POS id have no file: each is logged with its store,
// the other POS and stores are exported, and the closing box says first
// which were left out.
TEST(InvoiceFiles, InvoicesWithoutAPosIdAreLoggedAndTheOthersExported) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const std::string add = "INSERT INTO invoice (InvNo, OPDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES ";
    w.addStore("S01").exec(std::string(kTwoInvoices) + add +
                           "('AB00000003', '2026-03-02', '202603', 50, '', NULL, 'C3'),"
                           "('AB00000004', '2026-03-03', '202603', 60, '', '', 'C4'),"
                           "('AB00000005', '2026-03-04', '202603', 70, '', NULL, 'C5');");
    w.addStore("S02").exec(std::string(kTwoInvoices) + "UPDATE invoice SET posid = '02';");

    Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01", "S02"}, false));

    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(w.files(), (Files{{kTwoInvoicesFile, kTwoInvoicesRange},
                                {"11503_12345678pos2.02", range("12345678", "02",
                                                                {"115", "03", "AB", "02", "00", "00000001", "00000002",
                                                                 "000000000300", "000000000000"})}}));
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    std::vector<std::string> described;
    for (const auto& e : entries) {
        EXPECT_EQ(e.tag, "fmKestro_cmdExportInv_Click");
        described.push_back(e.description);
    }
    EXPECT_EQ(described, (std::vector<std::string>{
                             "Bad file name: POS id is empty: invoice AB00000004 of store S01 is left out",
                             "Bad file name: POS id is NULL: invoice AB00000003 of store S01 is left out",
                             "Bad file name: POS id is NULL: invoice AB00000005 of store S01 is left out",
                         }));
    EXPECT_EQ(r.failed.size(), 3u);
    EXPECT_EQ(
        w.pf.op.confirms,
        (std::vector<RecordingOperator::Confirm>{
            {"發票未全部轉出!! 3 張發票沒有POS編號,未轉出: S01: AB00000004, AB00000003, AB00000005(詳見Kestro.ERR)\r\n"
             "其餘發票檔已轉出",
             "訊息視窗", true}}));
}

// A POS id is found by its exact value: blanks around it are part of it, and
// its invoices go into a file of their own (the POS after the first on the
// same day go on with sequence 01, as the store's remembered day says).
TEST(InvoiceFiles, APosIdWithBlanksFindsItsOwnInvoices) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.addStore("S01").exec(std::string(kTwoInvoices) +
                           "UPDATE invoice SET posid = '01 ' WHERE invno = 'AB00000001';"
                           "UPDATE invoice SET posid = ' 01' WHERE invno = 'AB00000002';"
                           "INSERT INTO invoice (InvNo, OPDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES"
                           " ('AC00000001', '2026-03-02', '202603', 40, '', 'O''1', 'C3');");

    Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, false));

    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(w.files(),
              (Files{
                  {"11503_12345678pos2. 01",
                   range("12345678", " 01",
                         {"115", "03", "AB", "02", "00", "00000002", "00000002", "000000000200", "000000000000"})},
                  {"11503_12345678pos2.01 ",
                   range("12345678", "01 ",
                         {"115", "03", "AB", "02", "01", "00000001", "00000001", "000000000100", "000000000000"})},
                  {"11503_12345678pos2.O'1",
                   range("12345678", "O'1",
                         {"115", "03", "AC", "02", "01", "00000001", "00000001", "000000000040", "000000000000"})},
              }));
    EXPECT_EQ(w.pf.err(), "");
}

// A file that cannot be written is an error of the command, not a lost line.
TEST(InvoiceFiles, AFileThatCannotBeWrittenIsReported) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.addStore("S01").exec(kTwoInvoices);
    fs::create_directory(w.data + "/" + kTwoInvoicesFile);

    Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, false));

    EXPECT_FALSE(r.stopped.empty());
    EXPECT_TRUE(fs::is_directory(w.data + "/" + kTwoInvoicesFile));
    EXPECT_EQ(w.files().size(), 1u);
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_cmdExportInv_Click");
    EXPECT_EQ(entries[0].code, " 75");
    EXPECT_EQ(w.pf.op.errorBoxes.size(), 1u);
    EXPECT_TRUE(w.pf.op.confirms.empty());
}

// While another installation exports from the head office, the command waits
// its bounded time, then ends through its error path without a file.
TEST(InvoiceFiles, AnotherInstallationExportingHoldsTheCommandOff) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    w.addStore("S01").exec(kTwoInvoices);
    w.pf.setParam("HeadOfficeLockWait", "1");
    ConnPtr other = w.hqx.connect();
    other->query("select pg_advisory_lock(1262834516)");
    for (bool workbook : {false, true}) {
        SCOPED_TRACE(workbook ? "workbook" : "files");
        writeBytes(w.pf.file("Kestro.ERR"), "");

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, workbook));

        EXPECT_FALSE(r.stopped.empty());
        EXPECT_TRUE(w.files().empty());
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, workbook ? "fmKestro_ExportInv2" : "fmKestro_cmdExportInv_Click");
        EXPECT_EQ(entries[0].code, " 70");
        EXPECT_EQ(r.stopped, entries[0].description);
    }
    other->query("select pg_advisory_unlock(1262834516)");
    EXPECT_TRUE(exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01"}, false)).stopped.empty());
    EXPECT_EQ(w.files(), (Files{{kTwoInvoicesFile, kTwoInvoicesRange}}));
}

// The head office held for the command is closed by a reconnect during a
// yield: the stores already done keep their files, the next store's lookup
// ends the command through its error path, and the new connection works.
TEST(InvoiceFiles, AReconnectDuringAYieldEndsTheCommandThroughItsErrorPath) {
    for (bool workbook : {false, true}) {
        SCOPED_TRACE(workbook ? "workbook" : "files");
        InvoiceWorld w;
        Session& session = w.session;
        ASSERT_TRUE(w.connected);
        w.addStore("S01").exec(kTwoInvoices);
        w.addStore("S02").exec(std::string(kTwoInvoices) + "UPDATE invoice SET posid = '02';");
        ReconnectingOperator reconnecting{session};
        session.setOperator(&reconnecting);

        Report r = exportInvoices(session, invoices("2026/03/01", "2026/03/31", {"S01", "S02"}, workbook));

        session.setOperator(&w.pf.op);
        EXPECT_FALSE(r.stopped.empty());
        EXPECT_GE(reconnecting.reconnects, 1);
        EXPECT_EQ(w.files().size(), 1u);
        EXPECT_EQ(w.files().count(workbook ? "20260410.xls" : kTwoInvoicesFile), 1u);
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, workbook ? "fmKestro_ExportInv2" : "fmKestro_cmdExportInv_Click");
        EXPECT_TRUE(reconnecting.confirms.empty());
        ASSERT_TRUE(session.mainConn && session.mainConn->isOpen());
        EXPECT_NO_THROW(session.mainConn->query("select 1"));
    }
}

// The NT amounts of many ranges come in a statement per chunk of ranges and
// equal what the single lookup gives for each: a check named by two
// invoices of a range counts once, a range without NT lines is 0, a range
// spans every POS's invoices between its bounds.
TEST(InvoiceFiles, NtAmountsOfManyRangesAreAskedInBatches) {
    InvoiceWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const PgDatabase& db = w.addStore("S01");
    db.exec(
        "INSERT INTO invoice (InvNo, OPDate, InvMonth, InvAmt, DelMark, POSID, CheckNo) VALUES"
        " ('AA00000001', '2026-03-02', '202603', 1, '', '01', 'K1'), ('AA00000002', '2026-03-02', '202603', 1, '', '01', 'K1'),"
        " ('AA00000003', '2026-03-02', '202603', 1, '', '02', 'K2'), ('AA00000004', '2026-03-02', '202603', 1, '', '01', 'K3'),"
        " ('AA00000005', '2026-03-02', '202603', 1, 'X', '01', 'K4'), ('AA00000006', '2026-03-02', '202603', 1, '', '01', 'K5'),"
        " ('O''B0000001', '2026-03-02', '202603', 1, '', '01', 'K6');"
        "INSERT INTO orderi (refcheckno, listno, amt, ItemType) VALUES"
        " ('K1', 1, 10.5, 'NT'), ('K1', 2, 99, ''), ('K2', 1, 20, 'NT'), ('K3', 1, 0.25, 'NT'), ('K3', 2, 0.25, 'NT'),"
        " ('K4', 1, 7, 'NT'), ('K6', 1, 3, 'NT');");
    ConnPtr store = db.connect();
    const std::vector<std::pair<std::string, std::string>> ranges = {
        {"AA00000001", "AA00000002"}, {"AA00000001", "AA00000004"}, {"AA00000006", "AA00000006"},
        {"AA00000003", "AA00000003"}, {"AA00000004", "AA00000005"}, {"O'B0000001", "O'B0000001"},
        {"ZZ00000001", "ZZ00000009"}};
    std::vector<double> single;
    for (const auto& [first, last] : ranges) single.push_back(GetNTAmt(session, *store, first, last).value());
    EXPECT_EQ(single, (std::vector<double>{11, 31, 0, 20, 8, 3, 0}));

    const long before = Connection::statementsSent();
    auto batched = GetNTAmts(session, *store, ranges, 3);
    EXPECT_EQ(Connection::statementsSent() - before, 3);
    ASSERT_TRUE(batched);
    EXPECT_EQ(*batched, single);

    // A batch the database refuses is logged and leaves the ranges to the single lookup.
    db.exec("ALTER TABLE orderi RENAME COLUMN amt TO amount;");
    EXPECT_FALSE(GetNTAmts(session, *store, ranges, 3));
    EXPECT_NE(w.pf.log().find("Batch lookup failed"), std::string::npos);
}

}  // namespace
}  // namespace kestro::test
