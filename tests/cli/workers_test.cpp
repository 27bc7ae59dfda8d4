// A pass over a seeded chain with four stores at once (PassWorkers=4): a
// child kestro-cli killed at steps of the hand-off, a disk that fills up, a
// link lost as a day is marked. Every store-day's files end up once in the
// archives, with the bytes one worker writes, and the log keeps each
// store-day's lines together.
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/util/datetime.h"
#include "support/clirun.h"
#include "support/handoff_world.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

const char* kSeed = "--stores 4 --days 2 --checks 20 --start 2016-05-04 --seed 38";

struct Chain {
    explicit Chain(int workers) {
        stores = seedChain(hqx, pf.path() + "/seed", kSeed, PgDatabase::uniqueName("crew"));
        data = pf.makeDataFolder();
        pf.keepUserSettingsHere();
        pf.setParam("PassWorkers", std::to_string(workers));
    }
    ProgramFolder pf;
    PgDatabase hqx{"HQX"};
    std::vector<std::unique_ptr<PgDatabase>> stores;
    std::string data;

    std::string notSent() const { return hqx.scalar("select count(*) from erplog where coalesce(remark, '') <> 'OK'"); }
};

// What one worker delivers for the chain: "kind/name" → bytes. Its chain
// takes the head office's name: asked before a test makes its own.
const std::map<std::string, std::string>& oneWorker() {
    static const std::map<std::string, std::string> files = [] {
        Chain c(1);
        CliRun r = runCli(c.pf.path(), {"pass"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return archivedBelow(c.data).bytes;
    }();
    return files;
}

// Every file once, as one worker writes it; nothing loose; every day sent.
void expectDeliveredOnce(const Chain& c, const std::map<std::string, std::string>& expected) {
    ASSERT_GE(expected.size(), 8u * 9u) << "the chain's eight store-days were not all exported";
    Archived a = archivedBelow(c.data);
    for (const auto& [key, n] : a.count) EXPECT_EQ(n, 1) << key;
    std::set<std::string> got, want;
    for (const auto& [key, bytes] : a.bytes) {
        got.insert(key);
        auto it = expected.find(key);
        if (it != expected.end()) {
            EXPECT_EQ(bytes, it->second) << key;
        }
    }
    for (const auto& [key, bytes] : expected) want.insert(key);
    EXPECT_EQ(got, want);
    expectNothingLoose(c.data);
    EXPECT_EQ(c.notSent(), "0");
}

TEST(FourWorkers, APassKilledAnywhereDeliversEveryFileOnce) {
    const auto& want = oneWorker();
    for (const char* point :
         {"handoff.journaled:3", "handoff.marked:2", "handoff.marked:6", "handoff.zipped:15", "handoff.unlinked:33"}) {
        SCOPED_TRACE(point);
        Chain c(4);
        CliRun killed = runWithFault(c.pf.path(), {"pass"}, point);
        EXPECT_EQ(killed.status, 137) << "not killed: " << killed.out << killed.err;
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(c.pf.path(), {"pass"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        expectDeliveredOnce(c, want);
    }
}

// From the write that fails on, the disk stays full: no day is marked
// whose files are not archived, and the next pass delivers the rest once.
TEST(FourWorkers, AFullDiskMarksNothingThatIsNotArchived) {
    const auto& want = oneWorker();
    for (const char* point : {"write:10", "write:120"}) {
        SCOPED_TRACE(point);
        Chain c(4);
        CliRun full = runWithFault(c.pf.path(), {"pass"}, point);
        EXPECT_EQ(full.status, 1) << full.out << full.err;
        EXPECT_NE(c.notSent(), "0");
        // Each day marked sent has its files in the archives.
        Archived a = archivedBelow(c.data);
        Rowset sent = c.hqx.connect()->query(
            "select c.dscp, to_char(e.opdate, 'YYMMDD') as d from erplog e join xxcode c on "
            "c.codetype = 'StoreNo' and c.code = e.storeid where e.remark = 'OK'");
        for (const Row& r : sent)
            EXPECT_EQ(a.count["SA/TX" + r.text("dscp") + r.text("d") + "01.txt"], 1) << r.text("dscp") << r.text("d");

        CliRun r = runCli(c.pf.path(), {"pass"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        expectDeliveredOnce(c, want);
    }
}

// The statement ran on the server and its answer never came back: the pass
// stops its workers, takes the head office again, lets the books decide and
// goes on with the stores not done.
TEST(FourWorkers, ADayMarkedAsTheLinkDropsIsDeliveredOnce) {
    const auto& want = oneWorker();
    Chain c(4);
    CliRun lost = runWithFault(c.pf.path(), {"pass"}, "answer-lost.day:3");
    EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
    EXPECT_NE(c.pf.log().find("標記時連線中斷,結果不明"), std::string::npos);
    EXPECT_NE(c.pf.log().find("HQX資料庫連線中斷,重新連線"), std::string::npos);
    expectDeliveredOnce(c, want);
    CliRun again = runCli(c.pf.path(), {"pass"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    expectDeliveredOnce(c, want);
}

// Lines that name a store-day's files (its statements' results, its
// archiving) come in one run per store-day, never mixed with another's.
TEST(FourWorkers, TheLogKeepsEachStoreDayTogether) {
    const auto& want = oneWorker();
    Chain c(4);
    CliRun r = runCli(c.pf.path(), {"pass"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectDeliveredOnce(c, want);
    const std::regex file("(?:TX|PO[A-Z]{2})([A-Z0-9]+?)([0-9]{6})01\\.txt");
    std::istringstream in(c.pf.log());
    std::string line, last;
    std::set<std::string> closed;
    int named = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, file)) continue;
        ++named;
        const std::string day = m[1].str() + m[2].str();
        if (day == last) continue;
        EXPECT_EQ(closed.count(day), 0u) << day << " comes back after another store-day: " << line;
        if (!last.empty()) closed.insert(last);
        last = day;
    }
    EXPECT_GE(named, 8 * 10);
    EXPECT_EQ(closed.size(), 7u);
}

// A re-export of one date over all stores goes on four workers too: each
// store's day of that date once more, into the re-export's own archives.
TEST(FourWorkers, AReExportOfADateOverAllStoresGoesOutOnceMore) {
    const auto& want = oneWorker();
    Chain c(4);
    ASSERT_EQ(runCli(c.pf.path(), {"pass"}).status, 0);
    expectDeliveredOnce(c, want);
    CliRun again = runCli(c.pf.path(), {"export-day", "2016-05-04"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    Archived a = archivedBelow(c.data);
    int days = 0;
    for (const auto& [key, n] : a.count) {
        if (key.rfind("SA/", 0) != 0) continue;
        const bool thatDay = key.find("16050401.txt") != std::string::npos;
        EXPECT_EQ(n, thatDay ? 2 : 1) << key;
        days += thatDay ? 1 : 0;
    }
    EXPECT_EQ(days, 4);
    expectNothingLoose(c.data);
    EXPECT_EQ(c.notSent(), "0");
}

// A login without superuser rights, for whom a database's connection limit
// counts; every table of the chain is open to it.
class LimitedLogin {
public:
    explicit LimitedLogin(const Chain& c) : name_(PgDatabase::uniqueName("kestro_lim")) {
        psql("postgres", "CREATE ROLE \"" + name_ + "\" LOGIN PASSWORD 'limited';");
        dbs_.push_back(c.hqx.name());
        for (const auto& s : c.stores) dbs_.push_back(s->name());
        for (const auto& db : dbs_)
            psql(db, "GRANT ALL ON ALL TABLES IN SCHEMA public TO \"" + name_ +
                         "\"; GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO \"" + name_ + "\";");
    }
    ~LimitedLogin() {
        try {
            psql("postgres", "ALTER DATABASE \"HQX\" CONNECTION LIMIT -1;");
            for (const auto& db : dbs_) psql(db, "DROP OWNED BY \"" + name_ + "\";");
            psql("postgres", "DROP ROLE IF EXISTS \"" + name_ + "\";");
        } catch (const std::exception&) {
        }
    }
    LimitedLogin(const LimitedLogin&) = delete;
    LimitedLogin& operator=(const LimitedLogin&) = delete;
    void use(ProgramFolder& pf) const {
        pf.setParam("DBUser", name_);
        pf.setParam("DBPassword", "limited");
    }

private:
    std::string name_;
    std::vector<std::string> dbs_;
};

// Every head-office link of the chain's clients cut, as a network would.
void cutHeadOfficeLinks() {
    psql("postgres",
         "select pg_terminate_backend(pid) from pg_stat_activity where datname = 'HQX' and pid <> pg_backend_pid();");
}

// A connection limit never makes a pass do less than one worker does: the
// workers that cannot open a link of their own do not start, and when none
// can, the pass goes store by store on its own link.
TEST(ConnectionLimit, NeverMakesAPassDoLess) {
    const auto& want = oneWorker();
    for (int workers : {1, 4, 8}) {
        for (int limit : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(limit) + " link(s) allowed");
            Chain c(workers);
            ASSERT_EQ(runCli(c.pf.path(), {"start"}).status, 0);
            LimitedLogin login(c);
            login.use(c.pf);
            psql("postgres", "ALTER DATABASE \"HQX\" CONNECTION LIMIT " + std::to_string(limit) + ";");
            CliRun r = runCli(c.pf.path(), {"pass"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            expectDeliveredOnce(c, want);
            if (workers > 1 && limit == 1) {
                EXPECT_NE(c.pf.log().find("工作執行緒都無法連線總部資料庫,改由本次轉檔的連線逐一處理其餘 4 家分店"),
                          std::string::npos)
                    << c.pf.log();
            }
        }
    }
}

// The links to the head office cut at some moment of the pass: whatever the
// moment, exit 0 means every due day went out; otherwise the next pass
// delivers the rest, each file once.
TEST(EightWorkers, LinksCutAtAnyMomentNeverLeaveADueDayBehindAnExit0) {
    const auto& want = oneWorker();
    for (int workers : {1, 8}) {
        for (int ms : {150, 400, 800, 1300}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, cut at " + std::to_string(ms) + " ms");
            Chain c(workers);
            CliRun r;
            {
                ScopedEnv slow("KESTRO_TEST_DELAY", "pass.storeday:120");
                std::thread cutter([ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    cutHeadOfficeLinks();
                });
                r = runCli(c.pf.path(), {"pass"});
                cutter.join();
            }
            if (r.status == 0) {
                EXPECT_EQ(c.notSent(), "0") << "exit 0 with days left: " << r.out << r.err;
            } else {
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                EXPECT_NE(r.err, "") << "a failure not said";
                CliRun again = runCli(c.pf.path(), {"pass"});
                EXPECT_EQ(again.status, 0) << again.out << again.err;
            }
            expectDeliveredOnce(c, want);
        }
    }
}

// Killed at random moments with eight workers (KESTRO_KILLS sets how many;
// the seed is fixed): nothing lost, nothing twice, nothing loose, temporary
// archives included.
TEST(EightWorkers, RandomKillsLoseNothingSendNothingTwiceLeaveNothingLoose) {
    const auto& want = oneWorker();
    const char* asked = std::getenv("KESTRO_KILLS");
    const int kills = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 6;
    std::mt19937 random(45);
    std::uniform_real_distribution<double> moment(0.05, 1.2);
    for (int k = 0; k < kills; ++k) {
        const double at = moment(random);
        SCOPED_TRACE("kill " + std::to_string(k + 1) + " at " + std::to_string(at) + " s");
        Chain c(8);
        {
            ScopedEnv slow("KESTRO_TEST_DELAY", "pass.storeday:100");
            runKilledAfter(c.pf.path(), {"pass"}, at);
        }
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(c.pf.path(), {"pass"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        expectDeliveredOnce(c, want);
    }
}

// Workers writing their journal entries while others remove the last one:
// the folder is never taken from under a writer (a delay between making it
// and writing into it makes the race wide).
TEST(FourWorkers, TheJournalFolderIsNeverRemovedUnderAWriter) {
    const auto& want = oneWorker();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Chain c(4);
        ScopedEnv slow("KESTRO_TEST_DELAY", "journal.folder:150");
        CliRun r = runCli(c.pf.path(), {"pass"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(c.pf.err(), "");
        expectDeliveredOnce(c, want);
    }
}

// Two runs started in the same second (the clock held still) never share an
// archive: the second takes the next free second's name.
TEST(ArchiveNames, TwoRunsInOneSecondNeverShareOne) {
    Chain c(4);
    ScopedEnv frozen("FAKETIME", "2026-12-15 05:00:00");
    ScopedEnv steady("DONT_FAKE_MONOTONIC", "1");
    ScopedEnv preload("LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
    ASSERT_EQ(runCli(c.pf.path(), {"pass"}).status, 0);
    const Archived before = archivedBelow(c.data);
    ASSERT_EQ(runCli(c.pf.path(), {"export-day", "2016-05-04"}).status, 0);
    std::set<std::string> zips;
    for (const auto& e : std::filesystem::recursive_directory_iterator(c.data))
        if (e.path().extension() == ".zip") zips.insert(e.path().filename().string());
    EXPECT_EQ(zips, (std::set<std::string>{"261215050000.zip", "261215050001.zip"}));
    // The first run's archives are as it left them.
    for (const auto& e : std::filesystem::recursive_directory_iterator(c.data)) {
        if (e.path().filename() != "261215050000.zip") continue;
        for (const auto& [name, bytes] : zipEntries(e.path().string())) {
            const std::string key = std::filesystem::relative(e.path().parent_path(), c.data).string() + "/" + name;
            EXPECT_EQ(before.bytes.at(key), bytes) << key;
        }
    }
}

// A head office that refuses the lock's own function is that error, not
// another installation at work: the pass stops in the server's words,
// fails, and whoever watches is told.
TEST(HeadOfficeLockRefused, IsTheServersErrorNotAnotherInstallation) {
    Chain c(1);
    ASSERT_EQ(runCli(c.pf.path(), {"start"}).status, 0);
    LimitedLogin login(c);
    login.use(c.pf);
    psql("HQX", "REVOKE EXECUTE ON FUNCTION pg_try_advisory_lock(bigint) FROM PUBLIC;");
    const std::string said = c.pf.file("alert.said"), script = c.pf.file("alert.sh");
    writeBytes(script, "#!/bin/sh\necho \"$1\" >> \"" + said + "\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    c.pf.setParam("AlertCommand", script + " %s");

    CliRun r = runCli(c.pf.path(), {"pass"});

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("pass stopped early: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("permission denied for function pg_try_advisory_lock"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("another Kestro installation"), std::string::npos) << r.err;
    EXPECT_NE(c.pf.err().find("permission denied for function pg_try_advisory_lock"), std::string::npos);
    EXPECT_NE(readBytes(c.pf.file("Kestro.RESULT")).find("\r\nfailed\r\n"), std::string::npos);
    const std::string told = readBytes(said);
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("pass: stopped early: "), std::string::npos) << told;
    EXPECT_NE(told.find("permission denied for function pg_try_advisory_lock"), std::string::npos) << told;
    EXPECT_TRUE(archivedBelow(c.data).count.empty());
}

// The service's pass cut short, by a stop request (SIGTERM, as systemd
// stops it) or a kill, in the middle of its store-days: it is not recorded
// as done, and the next start makes it up at once, delivering the rest,
// each file once.
TEST(CutShort, APassStoppedOrKilledHalfwayIsMadeUpAtTheNextStart) {
    const auto& want = oneWorker();
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "a stop request" : "a kill");
        Chain c(1);
        // Yesterday's pass on record and today's time gone: due at the first tick.
        const DateTime now = systemNow();
        writeBytes(c.pf.file("Kestro.PASS"), formatDate(now.addDays(-1), "YYYY/MM/DD") + " 00:00:00\r\n");
        c.pf.setParam("DownLoadTime", "00:00");
        {
            ScopedEnv slow("KESTRO_TEST_DELAY", "pass.storeday:400");
            runSignalledAfter(c.pf.path(), {"service"}, 2.0, signal);
        }
        ASSERT_NE(c.notSent(), "0") << "the pass was not cut short";
        EXPECT_EQ(readBytes(c.pf.file("Kestro.PASS")).substr(0, 10), formatDate(now.addDays(-1), "YYYY/MM/DD"));

        CliRun again = runSignalledAfter(c.pf.path(), {"service"}, 8.0, SIGTERM);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_NE(c.pf.log().find("本次轉檔為補做"), std::string::npos);
        expectDeliveredOnce(c, want);
        EXPECT_EQ(readBytes(c.pf.file("Kestro.PASS")).substr(0, 10), formatDate(systemNow(), "YYYY/MM/DD"));
    }
}

// A re-export over all stores stops starting stores at the first store
// without a catalog name, with four workers as with one: the stores before
// it go out once more, it and those after it do not.
TEST(FourWorkers, AReExportStopsAtTheFirstStoreWithoutACatalogAsOneWorkerDoes) {
    const auto& want = oneWorker();
    for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " worker(s)");
        Chain c(workers);
        ASSERT_EQ(runCli(c.pf.path(), {"pass"}).status, 0);
        expectDeliveredOnce(c, want);
        // The order the re-export reads the date's stores in.
        c.hqx.exec("UPDATE erplog SET remark = '' WHERE opdate = '2016-05-04';");
        std::vector<std::string> order;
        for (const Row& r : c.hqx.connect()->query("select distinct opdate , storeid from ERPLog  where opdate = "
                                                   "'2016-05-04' and Remark <> 'OK'  order by opdate "))
            order.push_back(r.text("storeid"));
        ASSERT_EQ(order.size(), 4u);
        c.hqx.exec("UPDATE erplog SET remark = 'OK'; UPDATE store SET compno = '' WHERE storeid = '" + order[2] + "';");

        CliRun r = runCli(c.pf.path(), {"export-day", "2016-05-04"});

        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("store '" + order[2] + "' has no catalog name (compno)"), std::string::npos) << r.err;
        // Which stores went out once more: their day's sales file is in two archives.
        std::set<std::string> again;
        for (const auto& [key, n] : archivedBelow(c.data).count)
            if (key.rfind("SA/", 0) == 0 && n == 2) again.insert(key);
        EXPECT_EQ(again.size(), 2u);
        for (size_t i = 2; i < order.size(); ++i)
            EXPECT_EQ(
                c.hqx.scalar("select remark from erplog where opdate = '2016-05-04' and storeid = '" + order[i] + "'"),
                "")
                << order[i];
    }
}

}  // namespace
}  // namespace kestro::test
