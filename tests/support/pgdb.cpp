/*
 * Test access to the sandbox PostgreSQL cluster. Every SQL text or fixture goes through psql via
 * popen, and any non-zero exit throws. PgDatabase drops and recreates its catalog through the
 * postgres maintenance database when built and drops it when destroyed. ProgramFolder writes each
 * parameter to Kestro.INI and reloads the session's settings at once. seedChain runs the seeding
 * script, then builds the head office and one catalog for each name the script prints.
 */
#include "support/pgdb.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/settings.h"
#include "core/app/operator.h"
#include "core/util/codec.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"

namespace kestro::test {

std::string pgPort() {
    const char* p = std::getenv("KESTRO_PG_PORT");
    // An unset variable and an empty one are both rejected.
    if (!p || !*p)
        throw std::runtime_error(
            "KESTRO_PG_PORT is not set: run the tests through scripts/test, or start scripts/pg-sandbox "
            "and export KESTRO_PG_PORT");
    return p;
}

std::string fixture(const std::string& name) { return std::string(KESTRO_SOURCE_DIR) + "/tests/fixtures/" + name; }

namespace {

std::string psqlCommand(const std::string& database, const std::string& input) {
    // -X skips any psqlrc, and ON_ERROR_STOP makes psql stop and exit non-zero on the first
    // failing statement, which runShell turns into an exception; normal output is discarded.
    return "PGPASSWORD=5038 PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 "
           "-h 127.0.0.1 -p " +
           pgPort() + " -U IDSA -d '" + database + "' " + input + " >/dev/null";
}

void runShell(const std::string& cmd, const std::string& stdinText) {
    // Opened for writing: stdinText becomes psql's input, which is the SQL for "-f -" and empty
    // when a fixture file is named.
    FILE* p = ::popen(cmd.c_str(), "w");
    if (!p) throw std::runtime_error("cannot run psql");
    std::fwrite(stdinText.data(), 1, stdinText.size(), p);
    // pclose returns the wait status, so the number in the message is that raw status rather than
    // psql's exit code.
    int rc = ::pclose(p);
    if (rc != 0) throw std::runtime_error("psql failed (" + std::to_string(rc) + "): " + cmd);
}

}  // namespace

void loadStoreDay(const PgDatabase& hqx, const PgDatabase& store) {
    hqx.load("hqx_schema.sql");
    hqx.load("txn/hqx_day.sql");
    store.load("store_schema.sql");
    store.load("txn/store_day.sql");
    // The store row's compno holds the store catalog's name, which is how the head office points
    // at it.
    hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno, StoreName) VALUES ('A001', '" + store.name() +
             "', '1', 1, '台北門市');");
}

StoreDayWorld::StoreDayWorld(const std::string& storePrefix) : store(PgDatabase::uniqueName(storePrefix)) {
    loadStoreDay(hqx, store);
    data = pf.makeDataFolder();
    // Runs after the INI is written, so user settings also stay inside the temporary folder.
    pf.keepUserSettingsHere();
}

void psql(const std::string& database, const std::string& sql) { runShell(psqlCommand(database, "-f -"), sql); }

std::vector<std::unique_ptr<PgDatabase>> seedChain(const PgDatabase& hqx, const std::string& folder,
                                                   const std::string& seedArgs, const std::string& prefix) {
    // The script writes hqx.sql and store_<name>.sql into folder and prints one store catalog name
    // per line.
    const std::string cmd = "python3 '" + std::string(KESTRO_SOURCE_DIR) + "/bench/seed.py' '" + folder + "' " +
                            seedArgs + " --prefix " + prefix;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + cmd);
    std::string catalogs;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) catalogs.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
    hqx.load("hqx_schema.sql");
    // The seeded rows are applied only after the schema is loaded.
    psql(hqx.name(), readBytes(folder + "/hqx.sql"));
    std::vector<std::unique_ptr<PgDatabase>> stores;
    std::istringstream in(catalogs);
    std::string name;
    while (std::getline(in, name)) {
        if (name.empty()) continue;
        // Each catalog is dropped and created before its schema and rows go in; unique_ptr is used
        // because PgDatabase cannot be copied.
        auto& db = stores.emplace_back(std::make_unique<PgDatabase>(name));
        db->load("store_schema.sql");
        psql(name, readBytes(folder + "/store_" + name + ".sql"));
    }
    return stores;
}

PgDatabase::PgDatabase(std::string name) : name_(std::move(name)) {
    // WITH (FORCE) ends open connections first, and the double quotes keep the name's case, so
    // "HQX" stays upper case.
    psql("postgres", "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE);\nCREATE DATABASE \"" + name_ + "\";\n");
}

std::string PgDatabase::uniqueName(const std::string& prefix) {
    // The counter is shared by every call in the process and the pid separates processes: prefix
    // "kst", pid 4242 gives "kst_4242_1", then "kst_4242_2".
    static std::atomic<int> counter{0};
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

PgDatabase::~PgDatabase() {
    // Errors are swallowed because an exception leaving a destructor would terminate the test run.
    try {
        psql("postgres", "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE);\n");
    } catch (...) {
        // A leftover database is dropped by the next test that wants the name,
        // or with the whole sandbox.
    }
}

void PgDatabase::load(const std::string& fixtureName) const {
    runShell(psqlCommand(name_, "-f '" + fixture(fixtureName) + "'"), "");
}

void PgDatabase::exec(const std::string& sql) const { psql(name_, sql); }

ConnPtr PgDatabase::connect() const {
    // A new connection on each call, with the same credentials psql uses.
    auto c = std::make_shared<Connection>();
    c->open("DRIVER={PostgreSQL Unicode};DATABASE=" + name_ + ";SERVER=127.0.0.1;PORT=" + pgPort() +
            ";UID=IDSA;PWD=5038;");
    return c;
}

std::string PgDatabase::scalar(const std::string& sql) const {
    Rowset rs = connect()->query(sql);
    // An empty rowset gives "".
    return rs.empty() ? std::string() : rs[0].text(size_t{0});
}

// Each setParam rewrites the INI and reloads, so the session sees all three values before the
// operator is set.
ProgramFolder::ProgramFolder() {
    Env& e = session.env;
    e.progDir = path();
    e.IniFile = file("Kestro.INI");
    e.LogFile = file("Kestro.LOG");
    e.ErrFile = file("Kestro.ERR");
    setParam("DataSource", "127.0.0.1");
    setParam("DBPort", pgPort());
    setParam("DBProvider", "POSTGRES");
    session.setOperator(&op);
}

ProgramFolder::~ProgramFolder() = default;

void ProgramFolder::setParam(const std::string& key, const std::string& value) {
    WriteIni(file("Kestro.INI"), "PARAM", key, value);
    reloadSettings(session);
}

std::string ProgramFolder::makeDataFolder() {
    const std::string data = file("data");
    std::filesystem::create_directory(data);
    setParam("OrderDir", data);
    return data;
}

void ProgramFolder::keepUserSettingsHere() { config_.emplace("XDG_CONFIG_HOME", file("config")); }

// The yield is recorded first; only the first one reconnects HQX on the session's main connection,
// and later ones are only counted.
void ReconnectingOperator::yield() {
    RecordingOperator::yield();
    if (reconnects > 0) return;
    ++reconnects;
    ConnectServer(session, "HQX", session.mainConn);
}

std::string ProgramFolder::log() const { return fromAnsi(readBytes(file("Kestro.LOG"))); }
std::string ProgramFolder::err() const { return fromAnsi(readBytes(file("Kestro.ERR"))); }

void HeadOfficeTest::SetUp() {
    hqx.load("hqx_schema.sql");
    hqx.load("hqx_data.sql");
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
}

}  // namespace kestro::test
