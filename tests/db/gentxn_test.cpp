// One store-day through the transaction file generator against a real
// PostgreSQL: the ten files compared whole with hand-written golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/export/staging/staging.h"
#include "core/app/report.h"
#include "core/export/txn/gentxn.h"
#include "core/items/itemcodes.h"
#include "core/db/connect.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// The archive name every archived() lookup opens under data/<kind>/; generate() writes to the
// member zip, which starts as this name and is switched only in the statement-count test.
const char* kZip = "160507050000.zip";

// Golden files are kept as UTF-8 with LF; the program writes CP950 with CR LF.
std::string golden(const std::string& name) { return crlfBig5(readBytes(fixture("txn/golden/" + name))); }

// Each test runs against a loaded head office and store database, a fresh data folder, and one
// ERPLog row for A001 on 2016-05-06. Tests call generate() and then read the kind archives, the
// data folder, erplog columns and the program folder's log and error files.
class TxnDayTest : public ::testing::Test {
protected:
    // The steps run in order: the databases are filled before ConnectServer, and session.mainConn
    // must be connected before the ERPLog table and row can be written. A failed ASSERT here stops
    // SetUp, and the test body is then not run.
    void SetUp() override {
        loadStoreDay(hqx, store);
        data = pf.makeDataFolder();
        ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
        ASSERT_TRUE(CreateTable_ERPLog(session));
        AddField_MatIO(session);
        ERPLogRecord rec;
        rec.StoreID = "A001";
        rec.OPDate = "2016-05-06";
        // This is the row the generator updates for 2016-05-06; erplog() reads its Remark,
        // ExportCount and LastDate afterwards.
        ASSERT_TRUE(AddERPLog(session, rec, session.mainConn));
        // The store is reached by its database name; generate() hands this connection to
        // GenTxnFile.
        ASSERT_TRUE(ConnectServer(session, store.name(), storeConn));
    }
    // A day of A001 as the pass (or a re-export) asks for it, into zip.
    bool generate(const char* date, bool pass, std::string& storeNo) {
        // pass true maps to Caller::Pass and false to Caller::ReExport. The request also carries
        // the current zip member, so a test that changes zip before calling gets a new archive
        // name.
        const DayRequest day{"A001", date, zip, pass ? DayRequest::Caller::Pass : DayRequest::Caller::ReExport};
        // storeNo is in/out. The tests pass the store database name and get back "S01" when the
        // code table has a StoreNo row for A001. When that row is deleted, the value passed in
        // ("CAT01") comes back unchanged.
        return GenTxnFile(session, day, storeNo, storeConn, report);
    }
    std::string zip = kZip;
    Report report;
    // The store connection is released here, before the fixture's members, store among them, are
    // destroyed.
    void TearDown() override { storeConn.reset(); }

    // This always opens kZip and never the zip member, so a run under another archive name must be
    // read with zipEntries directly. A missing entry returns a "<missing RQ/...>" text, so
    // EXPECT_EQ prints which file is absent instead of failing on an empty string.
    std::string archived(const std::string& kind, const std::string& file) {
        auto entries = zipEntries(data + "/" + kind + "/" + kZip);
        auto it = entries.find(file);
        return it == entries.end() ? std::string("<missing " + kind + "/" + file + ">") : it->second;
    }
    // The SQL is built by concatenation from test literals. The default day matches the row SetUp
    // adds.
    std::string erplog(const std::string& column, const std::string& day = "2016-05-06") {
        return hqx.scalar("select " + column + " from erplog where storeid = 'A001' and opdate = '" + day + "'");
    }

    // pf must be declared before session, since members are built in declaration order and session
    // binds to pf.session.
    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    // The store database name comes from uniqueName, so no expectation relies on its text. The
    // "S01" seen in file names comes from the code table.
    PgDatabase store{PgDatabase::uniqueName("s01")};
    ConnPtr storeConn;
    std::string data;
};

TEST_F(TxnDayTest, ServicePassWritesAndArchivesTheTenFiles) {
    // Stale files of an earlier attempt are replaced, never appended to.
    for (const char* f : {"PORQS0116050601.txt", "TXS0116050601.txt", "POXCS0116050601.txt", "PORTS0116050601.txt"})
        writeBytes(data + "/" + f, "stale\r\n");
    std::string storeNo = store.name();

    ASSERT_TRUE(generate("2016-05-06", true, storeNo));

    EXPECT_EQ(storeNo, "S01");
    // Each file name is the kind prefix, the store number, yymmdd and "01". For example, PORQ +
    // S01 + 160506 + 01 gives PORQS0116050601.txt. The sales file takes "TX" instead of a PO
    // prefix.
    const std::pair<const char*, const char*> files[] = {
        {"RQ", "PORQS0116050601.txt"}, {"RM", "PORMS0116050601.txt"}, {"KF", "POKFS0116050601.txt"},
        {"KM", "POKMS0116050601.txt"}, {"SA", "TXS0116050601.txt"},   {"IS", "POISS0116050601.txt"},
        {"XC", "POXCS0116050601.txt"}, {"IO", "POIOS0116050601.txt"}, {"RT", "PORTS0116050601.txt"},
        {"KW", "POKWS0116050601.txt"},
    };
    // Every file must be in its kind's archive with the golden bytes and no longer in the data
    // folder as text. For the four stale files, this also proves they were replaced rather than
    // appended to.
    for (const auto& [kind, file] : files) {
        EXPECT_EQ(archived(kind, file), golden(file)) << kind << "/" << file;
        EXPECT_FALSE(fs::exists(data + "/" + file)) << file << " left as text";
    }
    EXPECT_EQ(readBytes(pf.file("ItemErr.csv")), golden("ItemErr.csv"));

    // Starting from the row SetUp added, one pass sets Remark to OK and ExportCount to 1.
    EXPECT_EQ(erplog("Remark"), "OK");
    EXPECT_EQ(erplog("ExportCount"), "1");
    EXPECT_NE(erplog("LastDate"), "");

    std::string log = pf.log();
    // Each message is counted exactly once, so a repeated line also fails.
    EXPECT_EQ(countOf(log, "DOAmt = 200/ DeductAmt = 500\r\n"), 1u);
    EXPECT_EQ(countOf(log, "單品數量為負數:A001/0005/綠茶\r\n"), 1u);
    EXPECT_EQ(countOf(log, "帳單金額與點單金額不符:A001/0001\r\n"), 1u);
    EXPECT_EQ(countOf(log, "帳單金額與點單金額不符:A001/0005\r\n"), 1u);
    // This prefix has no line end, so any mismatch line for check 0003 counts.
    EXPECT_EQ(countOf(log, "帳單金額與點單金額不符:A001/0003"), 0u);
    // The check for an empty vector comes first, so back() is never called on an empty vector.
    ASSERT_FALSE(pf.op.rows.empty());
    EXPECT_EQ(pf.op.rows.back().type, "資料轉出");
    EXPECT_EQ(pf.op.rows.back().message, "已轉出A001-2016-05-06 的資料");
    EXPECT_EQ(pf.err(), "");
}

TEST_F(TxnDayTest, ReExportReadsTheMaterialOrdersOfTheDayItself) {
    std::string storeNo = store.name();
    // With pass false the request is a re-export, and the RM file is read from the material orders
    // dated on the day itself.
    ASSERT_TRUE(generate("2016-05-06", false, storeNo));
    EXPECT_EQ(archived("RM", "PORMS0116050601.txt"), big5("H||S01||S01050601||20160504||20160506\r\n"
                                                          "D||1||M001||KG||1\r\n"));
}

// The generator succeeds and marks the day OK with count 1, yet writes nothing.
TEST_F(TxnDayTest, ADayWithoutActivityWritesNothingAndIsDone) {
    ERPLogRecord rec;
    rec.StoreID = "A001";
    rec.OPDate = "2016-05-04";
    ASSERT_TRUE(AddERPLog(session, rec, session.mainConn));
    std::string storeNo = store.name();

    ASSERT_TRUE(generate("2016-05-04", false, storeNo));

    EXPECT_EQ(erplog("Remark", "2016-05-04"), "OK");
    EXPECT_EQ(erplog("ExportCount", "2016-05-04"), "1");
    // Any entry fails, so even an empty kind folder in the data folder counts as unexpected.
    for (const auto& e : fs::directory_iterator(data)) ADD_FAILURE() << "unexpected " << e.path();
}

TEST_F(TxnDayTest, RowsThatWriteNothingAndProductsWithoutId) {
    std::string storeNo = store.name();
    ASSERT_TRUE(generate("2016-05-07", false, storeNo));

    // Only outqty on the day: no POIS file, but the unknown name is listed.
    EXPECT_EQ(zipEntries(data + "/IS/" + kZip).size(), 0u);
    // The name is listed with an empty code, even though no POIS file is written.
    EXPECT_NE(readBytes(pf.file("ItemErr.csv")).find(big5("新品,\r\n")), std::string::npos);
    // A first row without product id has no header of its own.
    EXPECT_EQ(archived("KW", "POKWS0116050701.txt"), big5("D||1||T001||大杯||2\r\n"
                                                          "H||S01||S01-K5-01||20160507||20160507||\r\n"
                                                          "D||2||T002||||1\r\n"));
    // No checks: the totals line still comes.
    EXPECT_EQ(countOf(pf.log(), "DOAmt = 0/ DeductAmt = 0\r\n"), 1u);
}

// With the StoreNo row gone, the caller's value "CAT01" names the files and starts each document
// number.
TEST_F(TxnDayTest, AStoreWithoutStoreNumberKeepsItsCatalogName) {
    hqx.exec("DELETE FROM xxcode WHERE codetype = 'StoreNo' AND code = 'A001';");
    std::string storeNo = "CAT01";

    ASSERT_TRUE(generate("2016-05-06", true, storeNo));

    EXPECT_EQ(storeNo, "CAT01");
    std::string porq = archived("RQ", "PORQCAT0116050601.txt");
    // substr stops at the first CR LF; if none were found, npos would keep the whole text.
    EXPECT_EQ(porq.substr(0, porq.find("\r\n")), "H||CAT01||CAT01-0506-01||20160506||20160507");
    // 34 characters are exactly "H||CAT01||CAT01-20160506||20160506", so only the first four
    // fields are compared.
    EXPECT_EQ(archived("KF", "POKFCAT0116050601.txt").substr(0, 34), "H||CAT01||CAT01-20160506||20160506");
}

TEST_F(TxnDayTest, AStoreNumberThatWouldLeaveTheDataFolderIsRefused) {
    struct Case {
        const char* what;
        const char* sql;     // run first
        std::string compno;  // the number the caller hands in
        const char* why;
    } cases[] = {
        {"from the code table", "UPDATE xxcode SET Dscp = '../../esc' WHERE codetype = 'StoreNo' AND code = 'A001';",
         "CAT01", "Bad file name: store number of A001 '../../esc' holds a path separator"},
        {"the catalog name", "DELETE FROM xxcode WHERE codetype = 'StoreNo' AND code = 'A001';", "..",
         "Bad file name: store number of A001 '..' holds \"..\""},
    };
    // The cases share the databases and run in order. The first rewrites A001's StoreNo to
    // '../../esc'; the second deletes that row, so the caller's ".." is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The error file is emptied so that the single-entry check below sees only this case.
        writeBytes(pf.file("Kestro.ERR"), "");
        hqx.exec(c.sql);
        std::string storeNo = c.compno;

        EXPECT_FALSE(generate("2016-05-06", true, storeNo));

        EXPECT_EQ(erplog("Remark"), "轉檔錯誤");
        std::vector<std::string> written;
        // Every file of the day has "160506" in its name, so this recursive scan of the whole
        // program folder finds anything written for the day.
        for (const auto& e : fs::recursive_directory_iterator(pf.path()))
            if (e.path().filename().string().find("160506") != std::string::npos) written.push_back(e.path());
        EXPECT_EQ(written, std::vector<std::string>{});
        // This checks that no file for the day landed beside the program folder through the
        // rejected separators.
        EXPECT_FALSE(fs::exists(fs::path(pf.path()).parent_path() / "esc16050601.txt"));
        EXPECT_NE(pf.log().find(std::string(" => ") + c.why + "\r\n"), std::string::npos) << pf.log();
        auto entries = errEntries(readBytes(pf.file("Kestro.ERR")));
        // The count check comes first so that entries[0] exists.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, "fmKestro_GenTxnFile");
        EXPECT_EQ(entries[0].description, c.why);
    }
}

TEST_F(TxnDayTest, AFailingQueryStopsAtItsSectionAndMarksTheDayForRetry) {
    // Dropping orderi makes the sales-check section's query fail partway through the day.
    store.exec("DROP TABLE orderi;");
    std::string storeNo = store.name();

    EXPECT_FALSE(generate("2016-05-06", true, storeNo));

    // The four files before the sales checks stay as text; nothing is archived.
    for (const char* f : {"PORQS0116050601.txt", "PORMS0116050601.txt", "POKFS0116050601.txt", "POKMS0116050601.txt"})
        EXPECT_EQ(readBytes(data + "/" + f), golden(f)) << f;
    for (const char* f : {"POISS0116050601.txt", "POKWS0116050601.txt"}) EXPECT_FALSE(fs::exists(data + "/" + f));
    // No kind folder exists, so nothing was archived.
    for (const char* kind : {"RQ", "RM", "KF", "KM", "SA"}) EXPECT_FALSE(fs::exists(data + "/" + kind)) << kind;

    EXPECT_EQ(erplog("Remark"), "轉檔錯誤");
    // The count is still raised to 1 even though the run failed, and Remark records the error.
    EXPECT_EQ(erplog("ExportCount"), "1");
    EXPECT_EQ(countOf(pf.err(), "處理程序: (fmKestro_GenTxnFile)"), 1u);
    // The statement that failed closes the operation log's account of the run.
    std::string log = pf.log();
    // The log ends with the statement that failed, here the item-name lookup on the dropped table.
    EXPECT_NE(log.find("select distinct itemname from orderi where refcheckno in"), std::string::npos) << log;
    // Names met before the failure are still saved.
    EXPECT_EQ(readBytes(pf.file("ItemErr.csv")), big5("品名,代碼\r\n餅乾,\r\n奶油,\r\n"));
}

// The day is read section by section and its lookups in batches: four times
// the checks, with items of names never seen, send the same statements.
TEST_F(TxnDayTest, StatementsDoNotGrowWithTheChecksAndItemsOfTheDay) {
    std::string storeNo = store.name();
    // statementsSent is a process-wide counter, so only the difference around a call is measured.
    long before = Connection::statementsSent();
    ASSERT_TRUE(generate("2016-05-06", true, storeNo));
    const long plain = Connection::statementsSent() - before;
    const std::string plainTx = archived("SA", "TXS0116050601.txt");

    // Each copy selects only the original rows: names ending in a or b are filtered out, and no c
    // copy exists yet. Check 0001 thus gains 0001a, 0001b and 0001c, four times the checks in all,
    // and every item name gets an unseen suffix.
    for (const char* copy : {"a", "b", "c"})
        store.exec(std::string("INSERT INTO ocheck SELECT opdate, checkno || '") + copy +
                   "', delmark, CheckAmt, Service, discount, BillTime, Tax, ShiftID, UserID, POSID, CashAmt, PayAmt3,"
                   " vipno, PayType FROM ocheck WHERE checkno NOT LIKE '%a' AND checkno NOT LIKE '%b';"
                   "INSERT INTO orderi SELECT refcheckno || '" +
                   copy + "', listno, itemname || '" + copy +
                   "', price, qty, amt, remark, DelMark, refkptype, ItemType FROM orderi"
                   " WHERE refcheckno NOT LIKE '%a' AND refcheckno NOT LIKE '%b';");
    zip = "160507050001.zip";
    // The first run rewrote storeNo to S01, so it is reset to the same input.
    storeNo = store.name();
    before = Connection::statementsSent();
    ASSERT_TRUE(generate("2016-05-06", true, storeNo));
    EXPECT_EQ(Connection::statementsSent() - before, plain);
    auto entries = zipEntries(data + "/SA/160507050001.zip");
    // Four times the checks must yield more than three times the first sales file, with the same
    // number of statements.
    EXPECT_GT(entries["TXS0116050601.txt"].size(), 3 * plainTx.size());
}

TEST_F(TxnDayTest, ADateColumnThatIsNotADateTakesTheErrorPath) {
    // FileDate becomes text so that 'soon' can be stored. The failure expected below shows the
    // 2016-05-06 pass reads this 2016-05-07 order.
    hqx.exec(
        "ALTER TABLE matorder ALTER COLUMN FileDate TYPE varchar(20);"
        "UPDATE matorder SET FileDate = 'soon' WHERE matno = 'M001' AND orderdate = '2016-05-07';");
    std::string storeNo = store.name();

    EXPECT_FALSE(generate("2016-05-06", true, storeNo));

    EXPECT_EQ(erplog("Remark"), "轉檔錯誤");
    EXPECT_NE(pf.err().find("soon"), std::string::npos);
    // PORQ is written before the material orders are read; PORM is never started.
    EXPECT_TRUE(fs::exists(data + "/PORQS0116050601.txt"));
    EXPECT_FALSE(fs::exists(data + "/PORMS0116050601.txt"));
}

TEST_F(TxnDayTest, NullNumbersAndTextsReadAsZeroAndEmpty) {
    // NULL quantities must come out as 0 in the RQ and KF lines.
    hqx.exec(
        "UPDATE po_i SET Qty = NULL WHERE itemname = '蛋糕';"
        "UPDATE prodrpt SET PCQty = NULL WHERE itemname = '紅茶' AND storeid = 'A001';");
    std::string storeNo = store.name();

    ASSERT_TRUE(generate("2016-05-06", true, storeNo));

    std::string porq = archived("RQ", "PORQS0116050601.txt");
    EXPECT_NE(porq.find("D||1||C600||||0\r\n"), std::string::npos) << porq;
    std::string pokf = archived("KF", "POKFS0116050601.txt");
    // The updated row may come back last: no order is asked for.
    EXPECT_NE(pokf.find(big5("||T001||大杯||0\r\n")), std::string::npos) << pokf;
}

// The sums a check's header is made of count what the database counts:
// separator lines with a negative price and an item without a name go into
// the deductions, not into the items; cents add up exactly; a check number
// with a trailing blank takes the items of the trimmed one; a check without
// items still comes.
TEST_F(TxnDayTest, TheCheckSumsCountWhatTheDatabaseCounts) {
    // B1 and "B1 " both take B1's items, because the trailing blank is trimmed. Each gets the DO
    // line (5) as DOAmt and the -2 and unnamed -3 lines (5) as other deductions, which gives the
    // logged 10 and 10. B2 has no items, and B3 has only a zero separator, yet both headers still
    // come.
    store.exec(
        "INSERT INTO ocheck (opdate, checkno, delmark, CheckAmt, Service, discount, BillTime, Tax, ShiftID, UserID,"
        " POSID, CashAmt, PayAmt3, vipno, PayType) VALUES"
        " ('2016-05-08', 'B1', '', 0.3, 0, 0.1, '08;00;00', 0, '1', 'U01', 'P1', 0.3, 0, '', ''),"
        " ('2016-05-08', 'B1 ', '', 0.3, 0, 0, '08;01;00', 0, '1', 'U01', 'P1', 0.3, 0, '', ''),"
        " ('2016-05-08', 'B2', '', 10, 0, 0, '08;02;00', 0, '1', 'U01', 'P1', 10, 0, '', ''),"
        " ('2016-05-08', 'B3', '', 0, 0, 0, '08;03;00', 0, '1', 'U01', 'P1', 0, 0, '', '');"
        "INSERT INTO orderi (refcheckno, listno, itemname, price, qty, amt, remark, DelMark, refkptype) VALUES"
        " ('B1', 1, '紅茶', 0.1, 1, 0.1, '', '', ''),"
        " ('B1', 2, '綠茶', 0.2, 1, 0.2, '', '', ''),"
        " ('B1', 3, '------', -5, 1, -5, '', '', 'DO'),"
        " ('B1', 4, '------', -2, 1, -2, '', '', ''),"
        " ('B1', 5, NULL, -3, 1, -3, '', '', ''),"
        " ('B3', 1, '------', 0, 0, 0, '', '', '');");
    std::string storeNo = store.name();

    // 2016-05-08 exists only in these inserted rows, so the file holds exactly these four checks.
    ASSERT_TRUE(generate("2016-05-08", false, storeNo));

    EXPECT_EQ(
        archived("SA", "TXS0116050801.txt"),
        big5(
            "H||S01||20160508080000||20160508||S01-B1|| ||0.3||0||0||0||0||0||0.1||-9.8||-0.800000000000001||0||1||S||1"
            "|||||| ||U01||P1||0||S01||0|| || ||2||1||1\r\n"
            "D||1||T001||1||大杯||0.1|| ||0||0||0.1||0||||||\r\n"
            "D||2||T002||1||||0.2|| ||50||0.1||0.2||0||||||\r\n"
            "H||S01||20160508080100||20160508||S01-B1 || ||0.3||0||0||0||0||0||0||-9.7||-0.699999999999999||0||1||S||1"
            "|||||| ||U01||P1||0||S01||0|| || ||2||1||1\r\n"
            "D||1||T001||1||大杯||0.1|| ||100||0||0.1||0||||||\r\n"
            "D||2||T002||1||||0.2|| ||100||0||0.2||0||||||\r\n"
            "H||S01||20160508080200||20160508||S01-B2|| ||-10||0||0||0||0||0||0||0||0||0||1||C||1"
            "|||||| ||U01||P1||0||S01||0|| || ||2||1||1\r\n"
            "H||S01||20160508080300||20160508||S01-B3|| ||0||0||0||0||0||0||0||0||0||0||1||C||2"
            "|||||| ||U01||P1||0||S01||0|| || ||2||1||1\r\n"));
    EXPECT_EQ(countOf(pf.log(), "DOAmt = 10/ DeductAmt = 10\r\n"), 1u) << pf.log();
}

}  // namespace
}  // namespace kestro::test
