// A child kestro-cli killed with SIGKILL at each step of the hand-off (the
// test-only fault points of KESTRO_TEST_FAULT), then normal runs: every file
// of every day, order and payment ends up in exactly one archive entry,
// nothing is left loose, and the books say sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "core/db/connect.h"
#include "core/export/service/engine_host.h"
#include "support/clirun.h"
#include "support/handoff_world.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

std::string golden(const std::string& name) { return crlfBig5(readBytes(fixture("txn/golden/" + name))); }

// The passages of the pass's hand-off: before the mark, after it, after
// the 1st/4th/10th archive is written, after the 1st/5th/10th text file
// is deleted.
const char* kPassPoints[] = {"handoff.journaled", "handoff.marked",     "handoff.zipped:1",   "handoff.zipped:4",
                             "handoff.zipped:10", "handoff.unlinked:1", "handoff.unlinked:5", "handoff.unlinked:10"};

TEST(CrashDuringHandOff, APassKilledAnywhereDeliversEveryFileOfTheDayOnce) {
    const std::pair<const char*, const char*> files[] = {
        {"SA", "TXS0116050601.txt"},   {"IS", "POISS0116050601.txt"}, {"RT", "PORTS0116050601.txt"},
        {"XC", "POXCS0116050601.txt"}, {"RQ", "PORQS0116050601.txt"}, {"KF", "POKFS0116050601.txt"},
        {"KW", "POKWS0116050601.txt"}, {"IO", "POIOS0116050601.txt"}, {"RM", "PORMS0116050601.txt"},
        {"KM", "POKMS0116050601.txt"},
    };
    for (const char* point : kPassPoints) {
        SCOPED_TRACE(point);
        StoreDayWorld w("crash");
        ProgramFolder& pf = w.pf;
        const PgDatabase& hqx = w.hqx;
        const std::string& data = w.data;

        CliRun killed = runWithFault(pf.path(), {"pass"}, point);
        EXPECT_EQ(killed.status, 137) << "not killed: " << killed.out << killed.err;
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(pf.path(), {"pass"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }

        Archived a = archivedBelow(data);
        EXPECT_EQ(a.count.size(), std::size(files));
        for (const auto& [kind, name] : files) {
            const std::string key = std::string(kind) + "/" + name;
            EXPECT_EQ(a.count[key], 1) << key;
            EXPECT_EQ(a.bytes[key], golden(name)) << key;
        }
        expectNothingLoose(data);
        EXPECT_EQ(hqx.scalar("select remark from erplog where storeid = 'A001' and opdate = '2016-05-06'"), "OK");
    }
}

// A disk that fills up during the pass: the day is not marked, and once
// there is room again the next pass delivers it whole, once.
TEST(FullDiskDuringExport, NothingIsMarkedSentThatIsNotArchived) {
    for (const char* point : {"write:5", "write:20", "write:40"}) {
        SCOPED_TRACE(point);
        StoreDayWorld w("full");
        ProgramFolder& pf = w.pf;
        const PgDatabase& hqx = w.hqx;
        const std::string& data = w.data;

        CliRun full = runWithFault(pf.path(), {"pass"}, point);
        EXPECT_EQ(full.status, 1) << full.out << full.err;
        EXPECT_NE(hqx.scalar("select coalesce(remark, '') from erplog where storeid = 'A001'"), "OK");
        EXPECT_EQ(archivedBelow(data).count.size(), 0u);

        CliRun r = runCli(pf.path(), {"pass"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Archived a = archivedBelow(data);
        EXPECT_EQ(a.count.size(), 10u);
        for (const auto& [key, n] : a.count) EXPECT_EQ(n, 1) << key;
        EXPECT_EQ(a.bytes["SA/TXS0116050601.txt"], golden("TXS0116050601.txt"));
        expectNothingLoose(data);
    }
}

// Each new order's header once, each claimed payment once, all marked,
// nothing loose.
void expectOrdersAndPaymentsOnce(const OrdersAndPayments& w) {
    Archived a = archivedBelow(w.data);
    // Each new order's header once, each claimed payment once.
    std::map<std::string, int> orders, payments;
    for (const auto& [line, n] : recordsIn(a, "OR/"))
        if (line.rfind("H||", 0) == 0) orders[line.substr(0, line.find("||", 8))] += n;
    EXPECT_EQ(orders, (std::map<std::string, int>{{"H||S101||N-1", 1}, {"H||S101||N-2", 1}, {"H||S102||N-3", 1}}));
    for (const auto& [line, n] : recordsIn(a, "SQ/")) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("^[^|]*\\|\\|(P[0-9]+)\\|\\|"))) payments[m[1]] += n;
    }
    EXPECT_EQ(payments,
              (std::map<std::string, int>{
                  {"P001", 1}, {"P002", 1}, {"P003", 1}, {"P004", 1}, {"P007", 1}, {"P008", 1}, {"P009", 1}}));
    EXPECT_EQ(w.hqx.scalar("select count(*) from PaymentLog where sendflag in ('', 'XX')"), "0");
    EXPECT_EQ(w.hqx.scalar("select count(*) from po_h where rno > 900 and sendtime is null"), "0");
    expectNothingLoose(w.data);
}

TEST(CrashDuringHandOff, OrdersAndPaymentsKilledAnywhereGoOutOnce) {
    struct Case {
        std::vector<std::string> command;
        const char* point;
    } cases[] = {
        {{"orders"}, "handoff.journaled"},    {{"orders"}, "handoff.marked"},     {{"orders"}, "handoff.zipped:1"},
        {{"orders"}, "handoff.unlinked:1"},   {{"orders"}, "handoff.zipped:2"},   {{"payments"}, "handoff.journaled"},
        {{"payments"}, "handoff.marked:2"},   {{"payments"}, "handoff.zipped:1"}, {{"payments"}, "handoff.zipped:3"},
        {{"payments"}, "handoff.unlinked:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0] + " killed at " + c.point);
        OrdersAndPayments w;
        ASSERT_TRUE(w.started);

        CliRun killed = runWithFault(w.pf.path(), c.command, c.point);
        EXPECT_EQ(killed.status, 137) << "not killed: " << killed.out << killed.err;
        for (const auto& cmd : {"orders", "payments", "orders", "payments"}) {
            CliRun r = runCli(w.pf.path(), {cmd});
            EXPECT_EQ(r.status, 0) << cmd << ": " << r.out << r.err;
        }

        expectOrdersAndPaymentsOnce(w);
    }
}

// Killed after writing its payment files, before journaling them, on a day
// before: the payments go out once under the next run's names, and the
// files of the killed run do not stay behind.
TEST(CrashDuringHandOff, PaymentFilesWrittenButNotJournaledDoNotStayBehind) {
    for (const char* point : {"payments.written", "payments.written:2"}) {
        SCOPED_TRACE(point);
        OrdersAndPayments w;
        ASSERT_TRUE(w.started);
        CliRun killed = runWithFault(w.pf.path(), {"payments"}, point);
        EXPECT_EQ(killed.status, 137) << "not killed: " << killed.out << killed.err;
        // Named as yesterday's run names them: today's run writes other names.
        int moved = 0;
        for (const auto& e : fs::directory_iterator(w.data)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("SQ", 0) != 0 || name.size() < 14 || !e.is_regular_file()) continue;
            fs::rename(e.path(), w.data + "/" + name.substr(0, name.size() - 10) + "000101.txt");
            ++moved;
        }
        EXPECT_GT(moved, 0);
        for (const auto& cmd : {"orders", "payments"}) {
            CliRun r = runCli(w.pf.path(), {cmd});
            EXPECT_EQ(r.status, 0) << cmd << ": " << r.out << r.err;
        }
        expectOrdersAndPaymentsOnce(w);
        EXPECT_NE(w.pf.log().find("刪除上次中斷時未交出的訂金付款檔:SQ"), std::string::npos);
    }
}

// What a crash left goes out when the service starts, not at the first
// order cycle, and the grid says so.
TEST(CrashDuringHandOff, TheServiceStartDeliversWhatACrashLeft) {
    StoreDayWorld w("startsweep");
    Session& session = w.session;
    CliRun killed = runWithFault(w.pf.path(), {"pass"}, "handoff.marked");
    ASSERT_EQ(killed.status, 137) << killed.out << killed.err;
    EngineHost host(session);
    ASSERT_TRUE(host.startService());
    bool said = false;
    for (const auto& row : w.pf.op.rows) said = said || row.message == "補送上次中斷的檔案:共1批";
    EXPECT_TRUE(said);
    Archived a = archivedBelow(w.data);
    EXPECT_EQ(a.count.size(), 10u);
    for (const auto& [key, n] : a.count) EXPECT_EQ(n, 1) << key;
    expectNothingLoose(w.data);
    if (session.mainConn) session.mainConn->close();
}

// A mark that reaches the server while the link drops before its answer
// comes back: the run cannot know whether it went in, so the journal keeps
// the batch and the books decide.
TEST(LostAnswerAtTheMark, ADayMarkedAsTheLinkDropsIsDeliveredOnce) {
    const std::vector<std::string> commands[] = {{"pass"}, {"export-day", "2016-05-06", "--store", "A001"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        StoreDayWorld w("lost");
        if (command[0] == "export-day") {
            ASSERT_EQ(runCli(w.pf.path(), {"start"}).status, 0);
            w.hqx.exec("INSERT INTO ERPLog (StoreID, OPDate, Remark) VALUES ('A001', '2016-05-06', '');");
        }
        CliRun lost = runWithFault(w.pf.path(), command, "answer-lost.day");
        EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
        // Marked on the server: the run, back on a new link, archived it at once.
        EXPECT_EQ(w.hqx.scalar("select remark from erplog where storeid = 'A001' and opdate = '2016-05-06'"), "OK");
        EXPECT_NE(w.pf.log().find("標記時連線中斷,結果不明"), std::string::npos);
        EXPECT_EQ(archivedBelow(w.data).count.size(), 10u);
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(w.pf.path(), {"pass"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        Archived a = archivedBelow(w.data);
        EXPECT_EQ(a.count.size(), 10u);
        for (const auto& [key, n] : a.count) EXPECT_EQ(n, 1) << key;
        EXPECT_EQ(a.bytes["SA/TXS0116050601.txt"], golden("TXS0116050601.txt"));
        expectNothingLoose(w.data);
    }
}

TEST(LostAnswerAtTheMark, OrdersAndPaymentsMarkedAsTheLinkDropsGoOutOnce) {
    for (const auto& [command, point] :
         {std::pair<const char*, const char*>{"orders", "answer-lost.orders"}, {"payments", "answer-lost.payments"}}) {
        SCOPED_TRACE(point);
        OrdersAndPayments w;
        ASSERT_TRUE(w.started);
        CliRun lost = runWithFault(w.pf.path(), {command}, point);
        EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
        // Marked on the server, its files kept for the books to decide.
        EXPECT_TRUE(fs::exists(w.data + "/.handoff")) << "the batch in doubt was dropped";
        for (const auto& cmd : {"orders", "payments", "orders", "payments"}) {
            CliRun r = runCli(w.pf.path(), {cmd});
            EXPECT_EQ(r.status, 0) << cmd << ": " << r.out << r.err;
        }
        expectOrdersAndPaymentsOnce(w);
    }
}

// Stores without a store number share "S510" by design: one file, every
// store's records once, one hand-off.
TEST(SharedFileName, StoresWithoutANumberShareOneFileAndEachRecordGoesOutOnce) {
    OrdersAndPayments w;
    ASSERT_TRUE(w.started);
    // B03 has no "StoreNo" entry, B05 an empty one.
    w.hqx.exec(
        "INSERT INTO po_h (RNo, StoreID, OrderNo, OrderType, PayType, custname, FileDate, OrderDate, ShipDAte, "
        "shiptime, ShipTerm, payedamt, Status) VALUES "
        "(904, 'B03', 'N-4', '2', '1', 'D', now(), current_date, current_date + 3, '10:00', '1', 400, ''),"
        "(905, 'B05', 'N-5', '2', '1', 'E', now(), current_date, current_date + 3, '10:00', '1', 500, '');"
        "INSERT INTO po_i (OrderNo, listno, ItemName, Qty, price, Amt) VALUES "
        "('N-4', 1, '奶茶', 4, 100, 400), ('N-5', 1, '奶茶', 5, 100, 500);"
        "INSERT INTO PaymentLog (SendFlag, AcctNo, StoreID, PaymentNo, OPDate, OrderNo, Amt, BankNo, Remark) VALUES "
        "('', '', 'B05', 'P010', '2024-01-30', 'B05-0001', 700, '', '');");
    for (const auto& cmd : {"orders", "payments"}) {
        CliRun r = runCli(w.pf.path(), {cmd});
        EXPECT_EQ(r.status, 0) << cmd << ": " << r.out << r.err;
    }
    Archived a = archivedBelow(w.data);
    std::map<std::string, int> orders, payments;
    for (const auto& [line, n] : recordsIn(a, "OR/"))
        if (line.rfind("H||", 0) == 0) orders[line.substr(0, line.find("||", 8))] += n;
    EXPECT_EQ(
        orders,
        (std::map<std::string, int>{
            {"H||S101||N-1", 1}, {"H||S101||N-2", 1}, {"H||S102||N-3", 1}, {"H||S510||N-4", 1}, {"H||S510||N-5", 1}}));
    for (const auto& [line, n] : recordsIn(a, "SQ/9999/")) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("^(S[0-9]+)\\|\\|(P[0-9]+)\\|\\|")))
            payments[m[1].str() + m[2].str()] += n;
    }
    EXPECT_EQ(payments, (std::map<std::string, int>{{"S101P007", 1}, {"S510P008", 1}, {"S510P010", 1}}));
    EXPECT_EQ(w.hqx.scalar("select count(*) from PaymentLog where sendflag in ('', 'XX')"), "0");
    EXPECT_EQ(w.hqx.scalar("select count(*) from po_h where rno > 900 and sendtime is null"), "0");
    expectNothingLoose(w.data);
}

// Two stores that the code table gives one store number: the first keeps
// its files; the second stands back every pass, saying why.
TEST(SharedFileName, TheSecondStoreOfOneNumberStaysDueAndTouchesNothing) {
    StoreDayWorld w("clash");
    w.hqx.exec(
        "INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('StoreNo', 'A009', 'S01', '');"
        "INSERT INTO store (StoreID, compno, zoneno, listno, StoreName) VALUES ('A009', '" +
        w.store.name() +
        "', '1', 2, '板橋門市');"
        "INSERT INTO m_check (opdate, storeid, posid, checkcount, checkamt) "
        "VALUES ('2016-05-06', 'A009', '01', 1, 100);");
    for (int i = 0; i < 2; ++i) {
        CliRun r = runCli(w.pf.path(), {"pass"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("分店A009與分店A001的店號同為S01"), std::string::npos) << r.out;
    }
    Archived a = archivedBelow(w.data);
    EXPECT_EQ(a.count.size(), 10u);
    for (const auto& [key, n] : a.count) EXPECT_EQ(n, 1) << key;
    EXPECT_EQ(a.bytes["SA/TXS0116050601.txt"], golden("TXS0116050601.txt"));
    EXPECT_EQ(w.hqx.scalar("select remark from erplog where storeid = 'A001'"), "OK");
    EXPECT_NE(w.hqx.scalar("select coalesce(remark, '') from erplog where storeid = 'A009'"), "OK");
    EXPECT_NE(w.pf.log().find("分店A009與分店A001的店號同為S01"), std::string::npos);
    EXPECT_NE(w.pf.err().find("分店A009與分店A001的店號同為S01"), std::string::npos);
    CliRun status = runCli(w.pf.path(), {"status"});
    EXPECT_NE(status.out.find("A009: 分店A009與分店A001的店號同為S01"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("A001: "), std::string::npos) << status.out;
    expectNothingLoose(w.data);
}

// A journal entry we did not write whole, or one naming a file outside the
// data folder, is set aside; nothing it names is touched.
TEST(CraftedJournal, EntriesThatCannotBeTrustedAreSetAsideUntouched) {
    StoreDayWorld w("crafted");
    const std::string journal = w.data + "/.handoff";
    fs::create_directory(journal);
    const std::string outside = w.pf.file("outside.txt");
    writeBytes(outside, "keep me\r\n");
    writeBytes(journal + "/day-evil.txt",
               "mark=day\r\nkey.store=A001\r\nkey.date=2016/05/06 00:00:00\r\nzip=x.zip\r\n"
               "file=SA|../outside.txt\r\n");
    writeBytes(journal + "/day-kind.txt",
               "mark=day\r\nkey.store=A001\r\nkey.date=2016/05/06 00:00:00\r\nzip=x.zip\r\n"
               "file=../../x|TXS0116050601.txt\r\n");
    writeBytes(journal + "/orders-junk.txt", std::string("\xff\xfe\x00garbage", 11));

    CliRun r = runCli(w.pf.path(), {"pass"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readBytes(outside), "keep me\r\n");
    for (const char* id : {"day-evil.txt", "day-kind.txt", "orders-junk.txt"}) {
        EXPECT_TRUE(fs::exists(journal + "/" + id + ".bad")) << id;
        EXPECT_FALSE(fs::exists(journal + "/" + id)) << id;
        EXPECT_NE(w.pf.log().find(std::string(id) + ".bad"), std::string::npos) << id;
    }
    // The day itself went out as usual.
    Archived a = archivedBelow(w.data);
    EXPECT_EQ(a.count.size(), 10u);
}

}  // namespace
}  // namespace kestro::test
