// The customer order export against a real PostgreSQL: files compared whole
// with hand-written golden files, marks read back from po_h.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/reexport.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "core/db/connect.h"
#include "core/app/session.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// The clock stands at 2024-01-31 10:20:30: files carry 240131, and the
// automatic mode reads ship dates from 2024-01-30 on.
const char* kZip = "240131102030.zip";

// The golden files are kept as readable text. crlfBig5 brings them to the line ends and encoding
// of the files the export writes before they are compared.
std::string golden(const std::string& name) { return crlfBig5(readBytes(fixture("orders/golden/" + name))); }

// A head office with the order fixture, a data folder and the clock set.
class OrdersWorld {
public:
    OrdersWorld() {
        // A fixed clock makes every file name and the automatic mode's starting ship date the same
        // on each run.
        session.setClock([] { return at(2024, 1, 31, 10, 20, 30); });
        hqx.load("hqx_schema.sql");
        hqx.load("orders/codes.sql");
        data = pf.makeDataFolder();
        connected = ConnectServer(session, "HQX", session.mainConn);
        AddField_MatIO(session);
        hqx.load("orders/orders.sql");
    }
    // An order run as the service asks for it (automatic without a date), into zip.
    // Automatic without a date.
    Report orders(const std::string& date = "") {
        // An empty date picks the automatic mode. Any other date picks the order-date mode for
        // that date. The archive takes its name from zip.
        return GenPOFile(session,
                         {zip, date.empty() ? OrderRequest::Mode::Automatic : OrderRequest::Mode::OrderDate, date});
    }
    // Tests that run more than once change zip so that each run gets its own archive.
    std::string zip = kZip;

    std::map<std::string, std::string> archive(const std::string& zip = kZip) const {
        return zipEntries(data + "/OR/" + zip);
    }
    // "SendFlag|SendTime", NULL as "-".
    std::string mark(const std::string& orderNo) const {
        // NULL shows as "-", so "-|-" means an order that was never marked. sendflag cast to text
        // reads like 2024-01-29 10:15:30.
        return hqx.scalar(
            "select coalesce(sendflag::text, '-') || '|' || coalesce(sendtime, '-') from po_h "
            "where orderno = " +
            QuotStr(orderNo));
    }
    // Lists only the regular files directly in the data folder, not those under OR. An empty list
    // means no order file was left outside an archive.
    std::vector<std::string> textFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        return names;
    }
    // Sorting makes the comparison independent of the order in which stores were processed.
    std::vector<std::string> sortedRows() const {
        std::vector<std::string> rows;
        for (const auto& r : pf.op.rows) rows.push_back(r.type + ":" + r.message);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::string data;
    bool connected = false;
};

using Marks = std::vector<std::pair<const char*, const char*>>;

void expectMarks(const OrdersWorld& w, const Marks& marks) {
    for (const auto& [orderNo, mark] : marks) EXPECT_EQ(w.mark(orderNo), mark) << orderNo;
}

TEST(OrderExport, AutomaticModeWritesNewAndChangedOrdersAndMarksThem) {
    OrdersWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    Report st;

    st = w.orders();
    ASSERT_TRUE(st.ok());

    auto files = w.archive();
    EXPECT_EQ(files.size(), 3u);  // B02's only order is unchanged: no file
    EXPECT_EQ(files["POS10124013101.txt"], golden("auto/POS10124013101.txt"));
    EXPECT_EQ(files["POS51024013101.txt"], golden("POS51024013101.txt"));
    EXPECT_EQ(files["POS10424013101.txt"], golden("POS10424013101.txt"));
    EXPECT_TRUE(w.textFiles().empty());
    // Four stores have ship dates from 2024-01-30 on. The 13 orders are B01's 11 plus one each for
    // B'4 and B03. The 4 skipped orders are the ones unchanged since their last export, listed
    // with their marks below.
    EXPECT_EQ(st.count("stores"), 4);
    EXPECT_EQ(st.count("orders"), 13);
    EXPECT_EQ(st.count("skipped"), 4);

    // sendflag takes the order's UpdDate, and sendtime gets the run's minute appended. B01-0015
    // shows the limit: after the append only the last 100 characters are kept. That is 401230900,
    // nine characters cut from the front of an older minute, then seven whole minutes of 12
    // characters each with their commas.
    expectMarks(w, {
                       {"B01-0001", "2024-01-29 10:15:30|202401311020"},
                       {"B01-0002", "2024-01-29 11:00:00|202401311020"},  // no UpdDate: its FileDate
                       {"B01-0014", "2024-01-30 09:00:00|202401291905,202401311020"},
                       {"B01-0015",
                        "2024-01-30 10:00:00|401230900,202401240900,202401250900,202401260900,"
                        "202401270900,202401280900,202401290900,202401311020"},
                       {"B'4-0001", "2024-01-29 08:00:00|202401311020"},
                       // unchanged since their last export
                       {"B01-0013", "2024-01-29 19:00:00|202401291905"},
                       {"B01-0016", "2024-01-29 21:00:00|202401292105"},
                       {"B01-0018", "2024-01-29 22:00:00|202401292205"},
                       {"B02-0001", "2024-01-29 10:00:00|202401291001"},
                       // never selected
                       {"B01-0010", "-|-"},
                       {"B01-0011", "-|-"},
                       {"B01-0012", "-|-"},
                       {"B01-0017", "-|-"},
                       {"B05-0001", "-|-"},
                   });

    // Exactly two item names are listed in ItemErr, in this order.
    const auto listed = ItemErr(session).copy();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "無名小吃");
    EXPECT_EQ(listed[1].name, "小菜");

    // One screen row per store that wrote orders. The row shows the run's date, 2024/01/31, while
    // the query reads ship dates from 2024/01/30.
    EXPECT_EQ(w.sortedRows(), (std::vector<std::string>{
                                  "訂單轉出:已處理2024/01/31之後的客戶訂單:B'4 共轉出訂單筆數:1",
                                  "訂單轉出:已處理2024/01/31之後的客戶訂單:B01 共轉出訂單筆數:11",
                                  "訂單轉出:已處理2024/01/31之後的客戶訂單:B03 共轉出訂單筆數:1",
                              }));
    std::string log = w.pf.log();
    // A store that sent nothing in an automatic cycle has its line in the log only.
    EXPECT_EQ(countOf(log, " => 已處理2024/01/31之後的客戶訂單:B02 共轉出訂單筆數:0\r\n"), 1u);
    EXPECT_EQ(countOf(log, " => This is Auto\r\n"), 1u);
    EXPECT_EQ(countOf(log,
                      " => select distinct storeid from po_h  where shipdate >= '2024/01/30 00:00:00'   "
                      "and ordertype <> '1'     and upper(ordertype) <> 'P'  \r\n"),
              1u);
    // The store id B'4 reaches the logged SQL with its quote doubled.
    EXPECT_EQ(countOf(log,
                      " => select * from po_h  where shipdate >= '2024/01/30 00:00:00'   and ordertype <> '1'"
                      "     and upper(ordertype) <> 'P'   and storeid = 'B''4'\r\n"),
              1u);
    // The mark is set by rno, and the new minute is appended after the earlier 202401291905.
    EXPECT_EQ(countOf(log,
                      " => update po_h set sendflag = '2024/01/30 09:00:00'  , sendtime = "
                      "'202401291905,202401311020' where rno = 14\r\n"),
              1u);
    EXPECT_EQ(w.pf.err(), "");
}

// An order sent so often within one minute that its sendtime is full, sent
// again in that minute: the mark must still read differently from the last,
// else a mark whose link was cut passes for the last one, its file goes out
// and the order is sent again. Each mark that went through puts the order
// in one archive, and only those do.
TEST(OrderExport, AFullSendTimeSentAgainWithinItsMinuteTellsACutMarkFromTheLast) {
    OrdersWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const std::string minute = "202401311020", golden104 = golden("POS10424013101.txt");
    std::string sevenTimes;  // whole minutes only: 90 characters
    for (int i = 0; i < 7; ++i) sevenTimes += (i ? "," : "") + minute;
    // substr(3) of the 12-character minute leaves 9 characters, and 9 plus the comma plus 90 makes
    // exactly 100.
    const std::string full = minute.substr(3) + "," + sevenTimes;  // as 100 characters cut it
    ASSERT_EQ(full.size(), 100u);
    w.hqx.exec("UPDATE po_h SET sendflag = '2024-01-29 07:00:00', sendtime = '" + full +
               "' WHERE orderno = 'B''4-0001';");
    auto runAt = [&](int second) {
        session.setClock([second] { return at(2024, 1, 31, 10, 20, second); });
        w.zip = "2401311020" + std::to_string(second) + ".zip";
        return w.orders();
    };

    ASSERT_TRUE(runAt(30).ok());
    // A plain cut of full plus the new minute to its last 100 characters would give back full
    // itself. The mark instead becomes the seven whole minutes, 90 characters, so it differs from
    // the last one.
    EXPECT_EQ(w.mark("B'4-0001"), "2024-01-29 08:00:00|" + sevenTimes);

    // Changed again; its mark is cut on the server before it commits.
    w.hqx.exec(
        "UPDATE po_h SET upddate = '2024-01-31 10:20:35' WHERE orderno = 'B''4-0001';"
        "CREATE FUNCTION cut_link() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$;"
        "CREATE TRIGGER cut_link BEFORE UPDATE ON po_h FOR EACH ROW EXECUTE FUNCTION cut_link();");
    Report cut = runAt(40);
    w.hqx.exec("DROP TRIGGER cut_link ON po_h; DROP FUNCTION cut_link();");
    // The run at second 40 counts its one order as waiting. The mark is unchanged, and its file is
    // kept in the data folder instead of going into an archive.
    EXPECT_EQ(cut.waiting.size(), 1u);
    EXPECT_EQ(cut.count("orders"), 1);
    EXPECT_EQ(w.mark("B'4-0001"), "2024-01-29 08:00:00|" + sevenTimes);
    EXPECT_TRUE(fs::exists(w.data + "/POS10424013101.txt"));

    // The cut closed the session's connection, so the next run needs a new one.
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    // Appending the minute to the 90 characters makes 103, and keeping the last 100 gives full
    // again. This mark differs from the 90-character one, so the file is written again and
    // archived.
    Report again = runAt(50);
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.count("orders"), 1);

    EXPECT_EQ(w.archive("240131102030.zip")["POS10424013101.txt"], golden104);
    EXPECT_FALSE(fs::exists(w.data + "/OR/240131102040.zip")) << "the cut mark's file went out";
    EXPECT_EQ(w.archive("240131102050.zip"), (std::map<std::string, std::string>{{"POS10424013101.txt", golden104}}));
    EXPECT_EQ(w.mark("B'4-0001"), "2024-01-31 10:20:35|" + full);
    const std::string log = w.pf.log();
    // Each message is logged once: the mark cut off with an unknown result at second 40, then the
    // unmarked file from that run deleted and written again at second 50. No file is sent on as
    // left over.
    EXPECT_EQ(countOf(log, " => 標記時連線中斷,結果不明,檔案保留待下次確認:"), 1u);
    EXPECT_EQ(countOf(log, " => 上次中斷且未標記的檔案已刪除,將重新轉出:"), 1u);
    EXPECT_EQ(countOf(log, " => 補送上次中斷的檔案:"), 0u);
    EXPECT_TRUE(w.textFiles().empty());
    EXPECT_FALSE(fs::exists(w.data + "/.handoff"));
}

TEST(OrderExport, AStoreNumberThatWouldLeaveTheDataFolderIsRefusedAndTheOtherStoresGoOn) {
    OrdersWorld w;
    ASSERT_TRUE(w.connected);
    // B01's store number now holds path separators. Only B01 is refused, and the other stores
    // still export.
    w.hqx.exec("UPDATE xxCODE SET Dscp = '/../../esc2' WHERE CodeType = 'StoreNo' AND Code = 'B01';");
    Report st;

    st = w.orders();
    EXPECT_FALSE(st.ok());

    EXPECT_EQ(st.refused.size(), 1u);
    EXPECT_EQ(st.count("stores"), 3);
    auto files = w.archive();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files["POS51024013101.txt"], golden("POS51024013101.txt"));
    EXPECT_EQ(files["POS10424013101.txt"], golden("POS10424013101.txt"));
    EXPECT_TRUE(w.textFiles().empty());
    // Checks next to the program folder that neither file the separators would have reached was
    // created.
    for (const char* outside : {"esc224013101.txt", "PO/esc224013101.txt"})
        EXPECT_FALSE(fs::exists(fs::path(w.pf.path()).parent_path() / outside)) << outside;
    // The refused store's orders stay unmarked for a later run.
    expectMarks(w, {{"B01-0001", "-|-"}, {"B'4-0001", "2024-01-29 08:00:00|202401311020"}});
    // The same description goes to the log and to the single ERR entry under fmKestro_GenPOFile.
    const std::string why = "Bad file name: store number of B01 '/../../esc2' holds a path separator";
    EXPECT_EQ(countOf(w.pf.log(), " => " + why + "\r\n"), 1u);
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_GenPOFile");
    EXPECT_EQ(entries[0].description, why);
}

TEST(OrderExport, ALaterRunWritesOnlyWhatChangedSince) {
    OrdersWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    ASSERT_TRUE(w.orders().ok());
    w.pf.op.rows.clear();

    // Three minutes later nothing has changed, so no archive is written at all.
    session.setClock([] { return at(2024, 1, 31, 10, 23, 30); });
    w.zip = "240131102330.zip";
    Report st;
    st = w.orders();
    ASSERT_TRUE(st.ok());
    // Nothing written: no row on screen, every store's line in the operation log.
    EXPECT_EQ(st.count("orders"), 0);
    EXPECT_TRUE(w.pf.op.rows.empty());
    // The four stores' zero lines of this run, plus B02's line from the first run.
    EXPECT_EQ(countOf(w.pf.log(), " 共轉出訂單筆數:0\r\n"), 4u + 1u);  // the first run's B02 too
    EXPECT_FALSE(fs::exists(w.data + "/OR/240131102330.zip"));

    // Only B01-0013 gets a newer UpdDate, so the next run writes just that order.
    w.hqx.exec("UPDATE po_h SET UpdDate = '2024-01-31 10:22:00' WHERE orderno = 'B01-0013';");
    session.setClock([] { return at(2024, 1, 31, 10, 26, 30); });
    w.zip = "240131102630.zip";
    st = w.orders();
    ASSERT_TRUE(st.ok());

    EXPECT_EQ(st.count("orders"), 1);
    auto files = w.archive("240131102630.zip");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files["POS10124013101.txt"],
              big5("H||S101||B01-0013||01||鄭一||20240129190000||20240201130000||1||2||1||S101||,鄭一||,||,||100||"
                   "100||0||0||0||0||0||0||預購-|-|王小明||S||||||0\r\n"));
    // sendflag takes the new UpdDate, and 202401311026 is appended after the first export's
    // minute.
    EXPECT_EQ(w.mark("B01-0013"), "2024-01-31 10:22:00|202401291905,202401311026");
    EXPECT_EQ(w.pf.err(), "");
}

TEST(OrderExport, ByOrderDateWritesEveryOrderOfThatDayAndMarksItAgain) {
    OrdersWorld w;
    ASSERT_TRUE(w.connected);
    Report st;

    st = w.orders("2024/01/29");
    ASSERT_TRUE(st.ok());

    auto files = w.archive();
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(files["POS10124013101.txt"], golden("bydate/POS10124013101.txt"));
    EXPECT_EQ(files["POS10224013101.txt"], golden("bydate/POS10224013101.txt"));
    EXPECT_EQ(files["POS51024013101.txt"], golden("POS51024013101.txt"));
    EXPECT_EQ(files["POS10424013101.txt"], golden("POS10424013101.txt"));
    // The order-date mode skips nothing: 15 + 1 + 1 + 1 orders, including ones the automatic mode
    // skipped as unchanged. Each order gets its mark again.
    EXPECT_EQ(st.count("orders"), 18);
    EXPECT_EQ(st.count("skipped"), 0);

    // B01-0017, never selected in the automatic mode, is selected by its order date. B01-0010 and
    // B05-0001 stay unmarked.
    expectMarks(w, {
                       {"B02-0001", "2024-01-29 10:00:00|202401291001,202401311020"},
                       {"B01-0013", "2024-01-29 19:00:00|202401291905,202401311020"},
                       {"B01-0017", "2024-01-29 21:30:00|202401311020"},
                       {"B01-0010", "-|-"},
                       {"B05-0001", "-|-"},
                   });
    EXPECT_EQ(w.sortedRows(), (std::vector<std::string>{
                                  "訂單轉出:已處理2024/01/29之後的客戶訂單:B'4 共轉出訂單筆數:1",
                                  "訂單轉出:已處理2024/01/29之後的客戶訂單:B01 共轉出訂單筆數:15",
                                  "訂單轉出:已處理2024/01/29之後的客戶訂單:B02 共轉出訂單筆數:1",
                                  "訂單轉出:已處理2024/01/29之後的客戶訂單:B03 共轉出訂單筆數:1",
                              }));
    // Written by the automatic cycle only.
    EXPECT_EQ(countOf(w.pf.log(), "This is Auto"), 0u);
    EXPECT_EQ(w.pf.err(), "");
}

// A date that cannot be formatted ends the run at its order; the order is
// not marked, so the next run meets it again.
TEST(OrderExport, AnEmptyOrBadDateEndsTheRunAndLeavesTheOrderUnmarked) {
    const std::string types = "   and ordertype <> '1'     and upper(ordertype) <> 'P'  ";
    // The automatic mode reads from the day before the clock. The order-date mode matches one day
    // exactly; the dashed date 2024-01-29 appears in the SQL as '2024/01/29 00:00:00'.
    const std::string autoSql = " where shipdate >= '2024/01/30 00:00:00'" + types;
    const std::string dateSql = " where orderdate = '2024/01/29 00:00:00'" + types;
    struct Case {
        const char* what;
        const char* sql;
        bool automatic;  // else by order date 2024-01-29
        const char* says;
    } cases[] = {
        {"OrderDate empty", "UPDATE po_h SET OrderDate = NULL WHERE orderno = 'B03-0001';", true, "OrderDate ''"},
        {"FileDate empty", "UPDATE po_h SET FileDate = NULL WHERE orderno = 'B03-0001';", true, "FileDate ''"},
        // The automatic mode never selects an order without a ship date.
        {"ShipDAte empty", "UPDATE po_h SET ShipDAte = NULL WHERE orderno = 'B03-0001';", false, "ShipDAte ''"},
        {"OrderDate not a date",
         "ALTER TABLE po_h ALTER COLUMN OrderDate TYPE varchar(20);"
         "UPDATE po_h SET OrderDate = 'soon' WHERE orderno = 'B03-0001';",
         true, "OrderDate 'soon'"},
        {"FileDate not a date",
         "ALTER TABLE po_h ALTER COLUMN FileDate TYPE varchar(20);"
         "UPDATE po_h SET FileDate = '2024-02-30 10:00' WHERE orderno = 'B03-0001';",
         true, "FileDate '2024-02-30 10:00'"},
        {"ShipDAte not a date",
         "ALTER TABLE po_h ALTER COLUMN ShipDAte TYPE varchar(20);"
         "UPDATE po_h SET ShipDAte = 'tomorrow' WHERE orderno = 'B03-0001';",
         false, "ShipDAte 'tomorrow'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each case, since some cases change a column's type.
        OrdersWorld w;
        ASSERT_TRUE(w.connected);
        // Changing a column to varchar lets a value that is no date, such as 2024-02-30, be stored
        // in it.
        w.hqx.exec(c.sql);

        EXPECT_FALSE((c.automatic ? w.orders() : w.orders("2024-01-29")).ok());

        EXPECT_EQ(w.mark("B03-0001"), "-|-");
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, "fmKestro_GenPOFile");
        EXPECT_EQ(entries[0].code, " 13");
        // The description holds the column and its value in Big5, so the expected text is
        // converted before the search.
        EXPECT_NE(entries[0].description.find(big5(c.says)), std::string::npos) << entries[0].description;
        // The store's select appears after ERR Near, which ties the failure to B03's query.
        EXPECT_EQ(countOf(w.pf.log(), std::string(" => ERR Near : select * from po_h ") +
                                          (c.automatic ? autoSql : dateSql) + " and storeid = 'B03'\r\n"),
                  1u);
        EXPECT_EQ(w.archive().count("POS51024013101.txt"), 0u);
        EXPECT_FALSE(fs::exists(w.data + "/POS51024013101.txt"));
    }
}

// The marking runs last: an order whose records did not all reach the file
// stays unmarked, and the part of it that was written does not go out.
TEST(OrderExport, AnOrderWhoseRecordsWereNotAllWrittenStaysUnmarked) {
    struct Case {
        const char* what;
        std::function<void(OrdersWorld&)> setUp;
        const char* orderNo;
        const char* file;
        const char* says;  // in the error-log entry
    } cases[] = {
        {"its lines cannot be read",
         [](OrdersWorld& w) {
             // The view fails only when the rows of B'4-0001 are read, because casting that order
             // number to int is invalid. Every other order reads as before.
             w.hqx.exec(
                 "ALTER TABLE po_i RENAME TO po_i_rows;"
                 "CREATE VIEW po_i AS SELECT OrderNo, CASE WHEN orderno = 'B''4-0001' THEN orderno::int "
                 "ELSE listno END AS listno, ItemName, Qty, price, Amt, Remark FROM po_i_rows;");
         },
         "B'4-0001", "POS10424013101.txt", "invalid input syntax for type integer"},
        {"its file cannot be written", [](OrdersWorld& w) { fs::create_directory(w.data + "/POS51024013101.txt"); },
         "B03-0001", "POS51024013101.txt", "POS51024013101.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OrdersWorld w;
        ASSERT_TRUE(w.connected);
        c.setUp(w);

        EXPECT_FALSE(w.orders().ok());

        EXPECT_EQ(w.mark(c.orderNo), "-|-");
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, "fmKestro_GenPOFile");
        EXPECT_NE(entries[0].description.find(c.says), std::string::npos) << entries[0].description;
        EXPECT_EQ(w.archive().count(c.file), 0u);
        // is_regular_file rather than exists, since in the second case the directory of that name
        // remains.
        EXPECT_FALSE(fs::is_regular_file(w.data + "/" + c.file));
    }
}

// The re-export's orders-only branch: one archive name for the command, the
// orders of that order date, the completion message.
TEST(OrderExport, ReExportOfOrdersOnly) {
    struct Case {
        const char* date;
        std::map<std::string, std::string> files;
        std::vector<std::string> rows;
    } cases[] = {
        // B05's store number entry is empty: S510.
        {"2024/01/28",
         {{"POS51024013101.txt",
           "H||S510||B05-0001||01||韓六||20240128090000||20240128120000||1||2||1||S510||,韓六||"
           ",||,||100||100||0||0||0||0||0||0||預購-|-|王小明||S||||||0\n"}},
         {"訂單轉出:已處理2024/01/28之後的客戶訂單:B05 共轉出訂單筆數:1"}},
        {"2024/02/01", {}, {}},
        // The picker closed without a date: nothing is selected.
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        OrdersWorld w;
        Session& session = w.session;
        ASSERT_TRUE(w.connected);

        // The orders-only branch is given a date and an empty second field.
        Report r = reExportDay(session, {c.date, "", ReExportRequest::What::OrdersOnly});

        EXPECT_TRUE(r.ok());
        auto files = w.archive();
        EXPECT_EQ(files.size(), c.files.size());
        for (const auto& [name, text] : c.files) EXPECT_EQ(files[name], crlfBig5(text)) << name;
        // Each case here has at most one order, so the order count equals the file count.
        EXPECT_EQ(r.count("orders"), static_cast<long>(c.files.size()));
        EXPECT_EQ(w.sortedRows(), c.rows);
        // Whatever the date, the status list is exactly the completion message.
        EXPECT_EQ(w.pf.op.statuses, std::vector<std::string>{"轉檔完成"});
        EXPECT_EQ(w.pf.err(), "");
    }
}

}  // namespace
}  // namespace kestro::test
