// A pass over a seeded chain with four stores at once (PassWorkers=4): a
// child kestro-cli killed at steps of the hand-off, a disk that fills up, a
// link lost as a day is marked. Every store-day's files end up once in the
// archives, with the bytes one worker writes, and the log keeps each
// store-day's lines together.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace kestro::test
