// The daily service pass against a real PostgreSQL: seeding ERPLog, the store
// order, unreachable stores, due days and the finish.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "core/app/system.h"
#include "core/db/connection.h"
#include "core/app/settings.h"
#include "core/export/service/alert.h"
#include "core/export/service/engine_host.h"
#include "core/export/service/pass.h"
#include "core/export/service/start.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/db/connect.h"
#include "core/app/session.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

class PassTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf.keepUserSettingsHere();
        session.setClock([] {
            DateTime t;
            t.year = 2016;
            t.month = 5;
            t.day = 7;
            t.hour = 5;
            return t;
        });
        hqx.load("hqx_schema.sql");
        hqx.load("txn/hqx_day.sql");
        a001.load("store_schema.sql");
        a001.load("txn/store_day.sql");
        a004.load("store_schema.sql");
        data = pf.makeDataFolder();
    }
    std::string erplog(const std::string& store, const std::string& day, const std::string& column = "Remark") {
        return hqx.scalar("select coalesce(" + column + "::text, '<null>') from erplog where storeid = '" + store +
                          "' and opdate = '" + day + "'");
    }

    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    PgDatabase a001{PgDatabase::uniqueName("a001")};
    PgDatabase a004{PgDatabase::uniqueName("a004")};
    std::string data;
};

TEST_F(PassTest, ExportsEveryDueDayOfEveryReachableStore) {
    // Stores in zone, list and store order: A004, A001, then two that cannot be reached.
    hqx.exec(
        "INSERT INTO store (StoreID, compno, zoneno, listno) VALUES "
        "('A001', '" +
        a001.name() + "', '1', 2), ('A004', '" + a004.name() +
        "', '1', 1), "
        "('A003', 'no_such_catalog_3', '2', 1), ('A002', 'no_such_catalog_2', '2', 1);"
        "INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-06', 'A001'), ('2016-05-05', 'A001'), "
        "('2015-12-31', 'A001'), ('2016-05-06', 'A004'), ('2016-05-06', 'A002'), ('2016-05-06', 'A003');");
    pf.setParam("BeginDate", "2016/01/01");
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    hqx.exec(
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES "
        "('A001', '2016-05-04', 3, 'OK'), ('A001', '2016-05-03', 1, '轉檔錯誤'), ('A001', '2015-11-30', 0, '');");
    pf.op.rows.clear();

    Report r = ServiceWorking(session);

    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(r.count("stores"), 4);
    EXPECT_EQ(r.count("store-days"), 4);
    EXPECT_TRUE(r.failed.empty());
    // The stores that could not be reached, each due day of theirs named.
    ASSERT_EQ(r.unreachable.size(), 2u);
    EXPECT_EQ(r.unreachable[0].store + " " + r.unreachable[0].date, "A002 2016/05/06");
    EXPECT_EQ(r.unreachable[1].store + " " + r.unreachable[1].date, "A003 2016/05/06");
    // Not tried, so not failed: counted apart and still due.
    EXPECT_EQ(r.failedDays(), 0);
    EXPECT_EQ(r.unreachableDays(), 2);
    EXPECT_EQ(r.unreachableStores(), 2);

    // Seeded once per store-day from m_check, nothing before BeginDate.
    EXPECT_EQ(hqx.scalar("select count(*) from erplog where storeid = 'A001' and opdate = '2016-05-06'"), "1");
    EXPECT_EQ(hqx.scalar("select count(*) from erplog where opdate = '2015-12-31'"), "0");
    // Done, retried, never redone, out of range.
    EXPECT_EQ(erplog("A001", "2016-05-06"), "OK");
    EXPECT_EQ(erplog("A001", "2016-05-05"), "OK");
    EXPECT_EQ(erplog("A001", "2016-05-03"), "OK");
    EXPECT_EQ(erplog("A001", "2016-05-03", "ExportCount"), "2");
    EXPECT_EQ(erplog("A001", "2016-05-04", "ExportCount"), "3");
    EXPECT_EQ(erplog("A001", "2015-11-30", "ExportCount"), "0");
    EXPECT_EQ(erplog("A002", "2016-05-06"), "");
    EXPECT_EQ(erplog("A002", "2016-05-06", "ExportCount"), "0");

    std::vector<std::string> exported;
    for (const auto& row : pf.op.rows)
        if (row.type == "資料轉出") exported.push_back(row.message);
    EXPECT_EQ(exported, (std::vector<std::string>{"已轉出A004-2016-05-06 的資料", "已轉出A001-2016-05-03 的資料",
                                                  "已轉出A001-2016-05-05 的資料", "已轉出A001-2016-05-06 的資料"}));
    // The window's progress: each store as it is reached, then each of its days.
    EXPECT_EQ(pf.op.progressed, (std::vector<std::string>{"1/4 ", "1/4 2016-05-06", "2/4 ", "2/4 2016-05-03",
                                                          "2/4 2016-05-05", "2/4 2016-05-06", "3/4 ", "4/4 "}));

    // The first unreachable store gets four attempts, the next one only one.
    std::string log = pf.log();
    EXPECT_EQ(countOf(log, "無法連線到資料庫,分店:A002(no_such_catalog_2) "), 4u);
    EXPECT_EQ(countOf(log, "無法連線到資料庫,分店:A003(no_such_catalog_3) "), 1u);

    // One archive name for the whole pass, whatever the kind.
    for (const char* kind : {"SA", "RQ", "RM", "KF", "KM", "IS", "XC", "IO", "RT", "KW"}) {
        std::vector<std::string> zips;
        for (const auto& e : fs::directory_iterator(data + "/" + kind)) zips.push_back(e.path().filename().string());
        EXPECT_EQ(zips, std::vector<std::string>{"160507050000.zip"}) << kind;
    }
    EXPECT_EQ(zipEntries(data + "/SA/160507050000.zip").count("TXS0116050601.txt"), 1u);

    EXPECT_EQ(lastCheckTime(session), "2016/05/07 05:00:00");
    ASSERT_FALSE(pf.op.rows.empty());
    EXPECT_EQ(pf.op.rows.back(), (RecordingOperator::LogRow{"系統", "****本次作業完成****"}));
    EXPECT_EQ(countOf(log, "開始傳送交易檔案"), 2u);
}

TEST_F(PassTest, AnUnreachableHeadOfficeEndsThePassAtOnce) {
    pf.setParam("DBPort", "1");
    Report r = ServiceWorking(session);
    // The cause in the server's own words, not only that it failed.
    EXPECT_EQ(r.stop, Report::Stop::HeadOfficeUnreachable);
    EXPECT_EQ(r.stopped.rfind("無法連線總部資料庫 HQX: ", 0), 0u) << r.stopped;
    EXPECT_NE(r.stopped.find("Connection refused"), std::string::npos) << r.stopped;
    EXPECT_EQ(countOf(pf.log(), "HQX資料庫重新連線失敗"), 1u);
    EXPECT_EQ(lastCheckTime(session), "");
    EXPECT_EQ(countOf(pf.log(), "****本次作業完成****"), 0u);
}

// The scheduler's daily pass connects once: an unreachable head office is
// tried, and its failure logged, as often as by one connection attempt.
TEST_F(PassTest, TheDailyPassConnectsTheHeadOfficeOnce) {
    pf.setParam("DBPort", "1");
    ConnPtr probe;
    EXPECT_FALSE(ConnectServer(session, "HQX", probe));
    const size_t perAttempt = errEntries(readBytes(pf.file("Kestro.ERR"))).size();
    ASSERT_GT(perAttempt, 0u);
    writeBytes(pf.file("Kestro.ERR"), "");

    EngineHost host(session);
    host.dailyPass();

    EXPECT_EQ(errEntries(readBytes(pf.file("Kestro.ERR"))).size(), perAttempt);
    EXPECT_EQ(host.lastPass.stop, Report::Stop::HeadOfficeUnreachable);
    EXPECT_FALSE(host.passReachedHeadOffice());
    EXPECT_EQ(countOf(pf.log(), "HQX資料庫重新連線失敗"), 1u);
}

// An order cycle runs every few minutes: a head office out of reach for an
// hour is told once, not at every cycle; once mended and broken again, anew.
TEST_F(PassTest, AnOrderCycleTellsTheSameTroubleOnce) {
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    const std::string said = pf.file("alert.said");
    const std::string script = pf.file("alert.sh");
    writeBytes(script, "#!/bin/sh\necho \"$1\" >> \"" + said + "\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    pf.setParam("AlertCommand", script + " %s");
    const std::string port = settings(session).text("DBPort");
    EngineHost host(session);
    struct Step {
        const char* port;  // "" for the real one
        int alerts;        // told so far
    } steps[] = {{"1", 1}, {"1", 1}, {"1", 1}, {"", 1}, {"", 1}, {"1", 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        pf.setParam("DBPort", *steps[i].port ? steps[i].port : port);
        host.orderExport();
        EXPECT_EQ(needsAlert(host.lastOrders), *steps[i].port != 0);
        const std::string told = std::filesystem::exists(said) ? readBytes(said) : "";
        EXPECT_EQ(countOf(told, "Kestro " + pf.path() + ": orders: stopped early: "), size_t(steps[i].alerts)) << told;
    }
}

// While the head office is away the pass is retried at each order cycle of
// the day: the same trouble is told once, the pass is not recorded as done
// (so it stays owed), and a retry that reaches the head office clears it.
TEST_F(PassTest, ThePassRetriedAllDayTellsTheSameTroubleOnce) {
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    const std::string said = pf.file("alert.said");
    const std::string script = pf.file("alert.sh");
    writeBytes(script, "#!/bin/sh\necho \"$1\" >> \"" + said + "\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    pf.setParam("AlertCommand", script + " %s");
    const std::string port = settings(session).text("DBPort");
    EngineHost host(session);
    using T = ServiceHost::Timing;
    struct Step {
        T timing;
        const char* port;  // "" for the real one
        int alerts;        // told so far
        bool finished;
    } steps[] = {{T::OnTime, "1", 1, false},
                 {T::Retry, "1", 1, false},
                 {T::Retry, "1", 1, false},
                 {T::Retry, "", 1, true},
                 {T::OnTime, "1", 2, false}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        pf.setParam("DBPort", *steps[i].port ? steps[i].port : port);
        host.dailyPass(steps[i].timing);
        EXPECT_EQ(host.passFinished(), steps[i].finished);
        const std::string told = std::filesystem::exists(said) ? readBytes(said) : "";
        EXPECT_EQ(countOf(told, "Kestro " + pf.path() + ": pass: stopped early: "), size_t(steps[i].alerts)) << told;
    }
}

TEST_F(PassTest, NoStoresStillFinishes) {
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    // A BeginDate that is not a date seeds nothing, and the pass runs without a limit.
    pf.setParam("BeginDate", "someday");
    Report r = ServiceWorking(session);
    EXPECT_TRUE(r.stopped.empty());
    EXPECT_EQ(hqx.scalar("select count(*) from erplog"), "0");
    EXPECT_EQ(countOf(pf.log(), "未建立分店資料"), 2u);
    EXPECT_EQ(lastCheckTime(session), "2016/05/07 05:00:00");
}

TEST_F(PassTest, ABeginDateThatIsNoDateIsSaidOncePerPass) {
    hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A001', '" + a001.name() + "', '1', 1);");
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 0, '');");
    struct Case {
        const char* beginDate;
        const char* says;  // on screen and in the operation log, or nothing
    } cases[] = {
        {"", nullptr},
        {"2016/01/01", nullptr},
        {"05/07/2016", "BeginDate=05/07/2016 不是日期,不限制起始日期"},
        {"someday", "BeginDate=someday 不是日期,不限制起始日期"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beginDate);
        pf.setParam("BeginDate", c.beginDate);
        writeBytes(pf.file("Kestro.LOG"), "");
        pf.op.rows.clear();
        hqx.exec("UPDATE erplog SET Remark = '';");

        Report r = ServiceWorking(session);

        // The limit is dropped, not the day.
        EXPECT_EQ(r.count("store-days"), 1);
        size_t rows = 0;
        for (const auto& row : pf.op.rows) rows += c.says && row == RecordingOperator::LogRow{"系統", c.says};
        EXPECT_EQ(rows, c.says ? 1u : 0u);
        EXPECT_EQ(countOf(pf.log(), "不是日期"), c.says ? 1u : 0u) << pf.log();
    }
}

TEST_F(PassTest, DaysWithoutADateAreSkippedAndSaidOncePerPass) {
    hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A001', '" + a001.name() +
             "', '1', 1);"
             "ALTER TABLE m_check ALTER opdate DROP NOT NULL;"
             "INSERT INTO m_check (opdate, storeid) VALUES (NULL, 'A001'), (NULL, 'A001'), (NULL, 'A004'), "
             "('2016-05-06', 'A001');");
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    // One left behind by a pass that still added such rows.
    hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', NULL, 0, '');");

    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        Report r = ServiceWorking(session);
        EXPECT_TRUE(r.failed.empty());
        EXPECT_EQ(r.count("store-days"), pass == 1 ? 1 : 0);
        EXPECT_EQ(hqx.scalar("select count(*) from erplog where opdate is null"), "1");
        std::string log = pf.log();
        EXPECT_EQ(countOf(log, " => m_check 有 3 筆營業日期空白,未加入ERPLog,分店:A001,A004\r\n"), size_t(pass)) << log;
        EXPECT_EQ(countOf(log, " => ERPLog 有營業日期空白的資料,略過,分店:A001\r\n"), size_t(pass)) << log;
    }
    EXPECT_EQ(pf.err(), "");
}

TEST_F(PassTest, ASeedingThatFailsIsReported) {
    struct Case {
        const char* what;
        const char* sql;
        const char* says;  // the pass's failure
        const char* tag;   // of the error-log entry
    } cases[] = {
        {"opdate of another type", "ALTER TABLE m_check ALTER opdate TYPE varchar(20);",
         "m_check 的營業日未能讀取,未加入ERPLog,不會轉出(請查看Kestro.ERR)", "fmKestro_CheckOPDate"},
        {"a store ID too long for ERPLog",
         "ALTER TABLE m_check ALTER storeid TYPE varchar(20);"
         "INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-06', 'A0012345678901');",
         "1 個營業日未能加入ERPLog,不會轉出(請查看Kestro.ERR)", "ADD_M_CHECK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PgDatabase fresh{"HQX"};
        fresh.load("hqx_schema.sql");
        ProgramFolder f;
        Session& session = f.session;
        ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
        fresh.exec(c.sql);

        Report r = ServiceWorking(session);

        EXPECT_TRUE(r.stopped.empty());
        ASSERT_EQ(r.failed.size(), 1u);
        EXPECT_EQ(r.failed[0].why, c.says);
        auto entries = errEntries(readBytes(f.file("Kestro.ERR")));
        ASSERT_FALSE(entries.empty());
        for (const auto& e : entries) EXPECT_EQ(e.tag, c.tag);
    }
}

TEST_F(PassTest, APaymentRunThatFailsInThePassIsLogged) {
    hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A001', '" + a001.name() +
             "', '1', 1);"
             "INSERT INTO PaymentLog (SendFlag, AcctNo, StoreID, PaymentNo, OPDate, OrderNo, Amt, BankNo, Remark) "
             "VALUES ('', 'A1', 'A001', 'P001', '2016-05-06', 'O1', 500, '012', '');");
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);
    // The payment file's name is taken by a folder: the run ends after making its account folder.
    fs::create_directory(data + "/SQS01160507.txt");

    Report r = ServiceWorking(session);

    EXPECT_TRUE(r.stopped.empty());
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].why.rfind("訂金付款檔未完成: ", 0), 0u) << r.failed[0].why;
    EXPECT_TRUE(fs::is_directory(data + "/SQ/A1"));
    auto entries = errEntries(readBytes(pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_GenPayFile");
    EXPECT_EQ(hqx.scalar("select sendflag from PaymentLog"), "XX");
}

TEST_F(PassTest, AStoreWithoutACatalogIsGivenUpAtOnceAndTheOthersGoOn) {
    hqx.exec(
        "ALTER TABLE store ALTER compno DROP NOT NULL;"
        "INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A005', '', '1', 1), ('A006', NULL, '1', 2),"
        " ('A001', '" +
        a001.name() +
        "', '1', 3);"
        "INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-06', 'A001'), ('2016-05-06', 'A005');");
    ASSERT_EQ(startDatabase(session).outcome, StartResult::Ready);

    Report r = ServiceWorking(session);

    EXPECT_EQ(r.unreachable.size(), 2u);
    EXPECT_EQ(r.count("store-days"), 1);
    std::string log = pf.log();
    EXPECT_EQ(countOf(log, "無法連線到資料庫,分店:A005() "), 1u) << log;
    EXPECT_EQ(countOf(log, "無法連線到資料庫,分店:A006() "), 1u) << log;
    EXPECT_EQ(countOf(log, "Retry count"), 0u) << log;
    EXPECT_EQ(countOf(pf.err(), "Cannot connect to catalog '': no catalog name"), 2u) << pf.err();
    EXPECT_EQ(erplog("A005", "2016-05-06"), "");
}

// The last pass's start decides the catch-up: two program folders of one
// user keep one each.
TEST(LastPass, IsKeptPerProgramFolder) {
    ProgramFolder a, b;
    a.keepUserSettingsHere();
    saveLastPassStart(a.session, "2016/05/07 05:00:00");
    EXPECT_EQ(lastPassStart(a.session), "2016/05/07 05:00:00");
    EXPECT_EQ(readBytes(a.file("Kestro.PASS")), "2016/05/07 05:00:00\r\n");
    EXPECT_EQ(lastPassStart(b.session), "");
}

}  // namespace
}  // namespace kestro::test
