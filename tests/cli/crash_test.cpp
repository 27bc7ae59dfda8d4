// A child kestro-cli killed with SIGKILL at each step of the hand-off (the
// test-only fault points of KESTRO_TEST_FAULT), then normal runs: every file
// of every day, order and payment ends up in exactly one archive entry,
// nothing is left loose, and the books say sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "support/clirun.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// A run of the CLI that the fault point kills; the shell reports 128 + SIGKILL.
CliRun runKilled(const std::string& dir, const std::vector<std::string>& args, const std::string& fault) {
    setenv("KESTRO_TEST_FAULT", fault.c_str(), 1);
    CliRun r = runCli(dir, args);
    unsetenv("KESTRO_TEST_FAULT");
    return r;
}

// Every entry of every archive below the folder: name → how many times, and
// the bytes of the last one seen.
struct Archived {
    std::map<std::string, int> count;
    std::map<std::string, std::string> bytes;
};

Archived archivedBelow(const std::string& folder) {
    Archived a;
    if (!fs::is_directory(folder)) return a;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().extension() != ".zip") continue;
        auto entries = zipEntries(e.path().string());
        EXPECT_FALSE(entries.empty()) << "unreadable or empty archive " << e.path();
        for (const auto& [name, bytes] : entries) {
            std::string key = fs::relative(e.path().parent_path(), folder).string() + "/" + name;
            ++a.count[key];
            a.bytes[key] = bytes;
        }
    }
    return a;
}

// Nothing loose: only kind folders in the data folder, no journal left.
void expectNothingLoose(const std::string& data) {
    for (const auto& e : fs::directory_iterator(data)) {
        EXPECT_TRUE(e.is_directory()) << "loose " << e.path();
        EXPECT_NE(e.path().filename(), ".handoff") << "journal left behind";
    }
}

std::string golden(const std::string& name) { return crlfBig5(readBytes(fixture("txn/golden/" + name))); }

// The passages of the pass's hand-off: before the mark, after it, after
// the 1st/4th/10th archive is written, after the 1st/5th/10th text file
// is deleted.
const char* kPassPoints[] = {"handoff.journaled", "handoff.marked",    "handoff.zipped:1",  "handoff.zipped:4",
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

        CliRun killed = runKilled(pf.path(), {"pass"}, point);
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

        CliRun full = runKilled(pf.path(), {"pass"}, point);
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

// The payment fixture (three accounts) and, for the automatic order export,
// orders shipping after today in two stores.
struct OrdersAndPayments {
    OrdersAndPayments() {
        hqx.load("hqx_schema.sql");
        hqx.load("orders/codes.sql");
        data = pf.path() + "/data";
        fs::create_directory(data);
        pf.setParam("OrderDir", data);
        started = runCli(pf.path(), {"start"}).status == 0;
        hqx.load("orders/payments.sql");
        hqx.exec(
            "INSERT INTO po_h (RNo, StoreID, OrderNo, OrderType, PayType, custname, FileDate, OrderDate, ShipDAte, "
            "shiptime, ShipTerm, payedamt, Status) VALUES "
            "(901, 'B01', 'N-1', '2', '1', 'A', now(), current_date, current_date + 3, '10:00', '1', 100, ''),"
            "(902, 'B01', 'N-2', '2', '1', 'B', now(), current_date, current_date + 3, '10:00', '1', 200, ''),"
            "(903, 'B02', 'N-3', '2', '1', 'C', now(), current_date, current_date + 3, '10:00', '1', 300, '');"
            "INSERT INTO po_i (OrderNo, listno, ItemName, Qty, price, Amt) VALUES "
            "('N-1', 1, '奶茶', 1, 100, 100), ('N-2', 1, '奶茶', 2, 100, 200), ('N-3', 1, '奶茶', 3, 100, 300);");
    }
    ProgramFolder pf;
    PgDatabase hqx{"HQX"};
    std::string data;
    bool started = false;
};

// How many times each record line starting with the prefix is in the archives.
std::map<std::string, int> recordsIn(const Archived& a, const std::string& kindPrefix) {
    std::map<std::string, int> lines;
    for (const auto& [key, bytes] : a.bytes) {
        if (key.rfind(kindPrefix, 0) != 0) continue;
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t end = bytes.find("\r\n", pos);
            if (end == std::string::npos) end = bytes.size();
            ++lines[bytes.substr(pos, end - pos)];
            pos = end + 2;
        }
    }
    return lines;
}

TEST(CrashDuringHandOff, OrdersAndPaymentsKilledAnywhereGoOutOnce) {
    struct Case {
        std::vector<std::string> command;
        const char* point;
    } cases[] = {
        {{"orders"}, "handoff.journaled"},  {{"orders"}, "handoff.marked"},     {{"orders"}, "handoff.zipped:1"},
        {{"orders"}, "handoff.unlinked:1"}, {{"orders"}, "handoff.zipped:2"},   {{"payments"}, "handoff.journaled"},
        {{"payments"}, "handoff.marked:2"}, {{"payments"}, "handoff.zipped:1"}, {{"payments"}, "handoff.zipped:3"},
        {{"payments"}, "handoff.unlinked:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0] + " killed at " + c.point);
        OrdersAndPayments w;
        ASSERT_TRUE(w.started);

        CliRun killed = runKilled(w.pf.path(), c.command, c.point);
        EXPECT_EQ(killed.status, 137) << "not killed: " << killed.out << killed.err;
        for (const auto& cmd : {"orders", "payments", "orders", "payments"}) {
            CliRun r = runCli(w.pf.path(), {cmd});
            EXPECT_EQ(r.status, 0) << cmd << ": " << r.out << r.err;
        }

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
        EXPECT_EQ(payments, (std::map<std::string, int>{{"P001", 1}, {"P002", 1}, {"P003", 1}, {"P004", 1},
                                                        {"P007", 1}, {"P008", 1}, {"P009", 1}}));
        EXPECT_EQ(w.hqx.scalar("select count(*) from PaymentLog where sendflag in ('', 'XX')"), "0");
        EXPECT_EQ(w.hqx.scalar("select count(*) from po_h where rno > 900 and sendtime is null"), "0");
        expectNothingLoose(w.data);
    }
}

}  // namespace
}  // namespace kestro::test
