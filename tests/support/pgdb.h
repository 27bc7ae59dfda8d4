#pragma once
// Databases in the throwaway PostgreSQL cluster that scripts/test starts
// (scripts/pg-sandbox; its port is in KESTRO_PG_PORT), and a program folder
// whose Kestro.INI points at it.
//
// The head-office catalog is always named HQX, so tests that use it cannot
// run side by side: every test of the db and cli suites holds one CTest
// resource lock, and a HQX database is dropped and created afresh per test.
// Store catalogs get names of their own.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <memory>

#include "core/app/env.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/db/connection.h"
#include "core/db/dialect.h"
#include "support/recording_operator.h"
#include "support/testenv.h"

namespace kestro::test {

// The sandbox's port; fails the test run with a clear message when the
// sandbox was not started.
std::string pgPort();
// Path of a file in tests/fixtures.
std::string fixture(const std::string& name);

// A database created for one test and dropped (connections and all) when
// the object goes.
class PgDatabase {
public:
    // Exactly this name, created afresh when it is left over.
    explicit PgDatabase(std::string name);
    // A name no other test uses: prefix + process id + a counter.
    static std::string uniqueName(const std::string& prefix = "kst");
    ~PgDatabase();
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const std::string& name() const { return name_; }
    void load(const std::string& fixtureName) const;  // a file of tests/fixtures
    void exec(const std::string& sql) const;          // through psql; throws on error
    // A connection of our own, for looking at what the engine did.
    ConnPtr connect() const;
    // The first column of the first row as text ("" for none or NULL).
    std::string scalar(const std::string& sql) const;

private:
    std::string name_;
};

// The store-day A001 / 2016-05-06 of tests/fixtures/txn: the head office's
// rows, the store's own catalog, and the store row pointing at it.
void loadStoreDay(const PgDatabase& hqx, const PgDatabase& store);

// Runs SQL through psql on a sandbox database as IDSA; throws on an error.
void psql(const std::string& database, const std::string& sql);

// A program folder for one test: session.env paths point into it, Kestro.INI says
// DataSource=127.0.0.1, DBPort=<sandbox>, DBProvider=POSTGRES, a recording
// operator is installed, all in a fresh session that goes with it.
class ProgramFolder : public TempDir {
public:
    ProgramFolder();
    ~ProgramFolder();
    void setParam(const std::string& key, const std::string& value);
    std::string log() const;  // Kestro.LOG as UTF-8 ("" when missing)
    std::string err() const;  // Kestro.ERR as UTF-8
    // A "data" folder inside, made the data folder (OrderDir); its path.
    std::string makeDataFolder();
    // Per-user settings (the pass's LastCheckTime) kept in the folder while it lives.
    void keepUserSettingsHere();

    Session session;  // the folder's own, with op installed
    RecordingOperator op;

private:
    std::optional<ScopedEnv> config_;
};

// Reconnects HQX at its first yield, as a button's handler would.
class ReconnectingOperator : public RecordingOperator {
public:
    explicit ReconnectingOperator(Session& s) : session(s) {}
    Session& session;
    int reconnects = 0;  // 1 once it has reconnected
    void yield() override;
};

// The store-day of loadStoreDay in a program folder of its own with a data folder, and
// XDG_CONFIG_HOME in it for the pass's per-user setting (put back after).
struct StoreDayWorld {
    explicit StoreDayWorld(const std::string& storePrefix);
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    PgDatabase store;
    std::string data;
};

// A chain made by bench/seed.py (its options in seedArgs, e.g. "--stores 3
// --days 3 --checks 30 --start 2016-05-04 --seed 20160504"): the head office
// loaded, one catalog per store, each named with prefix; seed files in folder.
std::vector<std::unique_ptr<PgDatabase>> seedChain(const PgDatabase& hqx, const std::string& folder,
                                                   const std::string& seedArgs, const std::string& prefix);

// The head office of the fixtures (schema and data) in a program folder of
// its own, connected as the session's head office.
class HeadOfficeTest : public ::testing::Test {
protected:
    void SetUp() override;
    ProgramFolder folder;
    Session& session = folder.session;
    PgDatabase hqx{"HQX"};
};

}  // namespace kestro::test
