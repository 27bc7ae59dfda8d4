// Connecting to the sandbox PostgreSQL the way the program does: settings
// from Kestro.INI, one retry, one error entry, the "連線" row, and never the
// password in a log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/db/connection.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "support/fixtures.h"
#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

namespace {

// A port on which nothing listens.
std::string freePort() {
    // The zero-filled address leaves the port at 0, so bind takes a free port from the system.
    // getsockname reports which port it took. Closing the socket then leaves nothing listening on
    // that port.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return std::to_string(ntohs(a.sin_port));
}

class ConnectTest : public ::testing::Test {
protected:
    // One case sets the password through KESTRO_DB_PASSWORD. Unsetting it here keeps it out of
    // later tests, even when an assertion ends a test early.
    void TearDown() override { unsetenv("KESTRO_DB_PASSWORD"); }
    ProgramFolder folder;
    Session& session = folder.session;
};

}  // namespace

TEST_F(ConnectTest, HeadOfficeOpensWithPostgresDialect) {
    PgDatabase hqx("HQX");
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ConnPtr& conn = session.mainConn;
    ASSERT_TRUE(conn && conn->isOpen());
    // The string holds the driver, the catalog, the loopback server, the port from pgPort and the
    // login.
    EXPECT_EQ(conn->connectionString(),
              "DRIVER={PostgreSQL Unicode};DATABASE=HQX;SERVER=127.0.0.1;PORT=" + pgPort() + ";UID=IDSA;PWD=5038;");
    // The driver named in the string decides, though ODBC is not SQLOLEDB.
    EXPECT_EQ(conn->provider(), "MSDASQL");
    EXPECT_EQ(dialect(session).DBType, "PG_SQL");
    EXPECT_EQ(dialect(session).NowFunc, "now()");
    EXPECT_EQ(dialect(session).NewRNoSQL, " SELECT lastval() AS NewRNo ");
    // The catalog name is taken exactly, not folded to hqx.
    EXPECT_EQ(conn->query("select current_database()")[0].text(size_t{0}), "HQX");
    // With this setting on, backslashes in string literals are ordinary characters.
    EXPECT_EQ(conn->query("show standard_conforming_strings")[0].text(size_t{0}), "on");
    EXPECT_EQ(conn->query("show jit")[0].text(size_t{0}), "off");
    // A successful connect writes no row, no log text and no error entry.
    EXPECT_TRUE(folder.op.rows.empty());
    EXPECT_EQ(folder.log(), "");
    EXPECT_EQ(folder.err(), "");
}

// The session's settings ride in the start-up message: opening sends no
// statement of ours. A setting the server does not know is left out and the
// rest kept, as for jit before PostgreSQL 11.
TEST_F(ConnectTest, SessionSettingsNeedNoStatementAndAnUnknownOneIsLeftOut) {
    // A unique name keeps this test from sharing a catalog with any other.
    PgDatabase db(PgDatabase::uniqueName());
    const std::string cs = "DRIVER={PostgreSQL Unicode};DATABASE=" + db.name() + ";SERVER=127.0.0.1;PORT=" + pgPort() +
                           ";UID=IDSA;PWD=5038;";
    // The unknown setting kestro_no_such is placed nowhere, in the middle, then in front.
    // application_name and jit must take effect in every case.
    const std::string options[] = {
        "UseDeclareFetch=0;pqopt={options='-c application_name=kestro-a -c jit=off'};",
        "UseDeclareFetch=0;pqopt={options='-c application_name=kestro-a -c kestro_no_such=1 -c jit=off'};",
        "UseDeclareFetch=0;pqopt={options='-c kestro_no_such=1 -c application_name=kestro-a -c jit=off'};",
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o);
        Connection conn;
        // statementsSent counts across all connections. An unchanged count across open shows that
        // opening sent no statement.
        const long before = Connection::statementsSent();
        conn.open(cs, 9, "MSDASQL", o);
        EXPECT_EQ(Connection::statementsSent(), before);
        Rowset rs = conn.query("select current_setting('application_name') as a, current_setting('jit') as j");
        EXPECT_EQ(rs[0].text("a"), "kestro-a");
        EXPECT_EQ(rs[0].text("j"), "off");
        // The options are not part of the connection string.
        EXPECT_EQ(conn.connectionString(), cs);
    }
}

// The workers of a pass open and close their links at the same time, and
// look the driver up before each; run under ThreadSanitizer in CI.
TEST_F(ConnectTest, ConnectionsOpenAndCloseSideBySide) {
    PgDatabase db(PgDatabase::uniqueName());
    const std::string cs = "DRIVER={PostgreSQL Unicode};DATABASE=" + db.name() + ";SERVER=127.0.0.1;PORT=" + pgPort() +
                           ";UID=IDSA;PWD=5038;";
    // 8 threads × 4 rounds make 32 opens. n = t*kRounds+round gives each open its own number from
    // 0 to 31, so an answer arriving on the wrong connection would show up.
    constexpr int kThreads = 8, kRounds = 4;
    std::mutex m;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    // The driver list is read inside every round, while other threads are opening
                    // and closing connections.
                    const std::vector<std::string> drivers = odbcDrivers();
                    if (std::find(drivers.begin(), drivers.end(), "PostgreSQL Unicode") == drivers.end())
                        throw std::runtime_error("the driver list misses PostgreSQL Unicode");
                    Connection conn;
                    conn.open(cs, 9, "MSDASQL", "UseDeclareFetch=0;");
                    const std::string n = std::to_string(t * kRounds + round);
                    Rowset rs = conn.query("select " + n + " as n, current_database() as d");
                    if (rs[0].text("n") != n || rs[0].text("d") != db.name())
                        throw std::runtime_error("answer " + rs[0].text("n") + " " + rs[0].text("d"));
                } catch (const std::exception& e) {
                    // Failures from all threads are gathered under the mutex. Comparing them with
                    // an empty vector prints every failure at once.
                    std::lock_guard<std::mutex> hold(m);
                    failures.push_back(e.what());
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A driver given as a library path leaves "PostgreSQL" out of the connection string, yet the
// dialect is still set for PostgreSQL. The dialect is reset first, so the values checked come from
// this connect.
TEST_F(ConnectTest, ADriverThatDoesNotSayPostgresStillGetsItsDialect) {
    PgDatabase hqx("HQX");
    folder.setParam("ODBCDriver", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so");
    dialect(session) = Dialect{};
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    EXPECT_EQ(session.mainConn->connectionString().find("PostgreSQL"), std::string::npos);
    EXPECT_EQ(dialect(session).DBType, "PG_SQL");
    EXPECT_EQ(dialect(session).NowFunc, "now()");
}

// A DataSource of "localhost" appears upper-cased. Connecting again through the same pointer
// closes the old Connection and installs a new one. first keeps the old object alive for the
// check.
TEST_F(ConnectTest, ServerNameIsUpperCasedAndReconnectReplacesTheObject) {
    PgDatabase store(PgDatabase::uniqueName());
    folder.setParam("DataSource", "localhost");
    ConnPtr conn;
    ASSERT_TRUE(ConnectServer(session, store.name(), conn));
    EXPECT_NE(conn->connectionString().find(";SERVER=LOCALHOST;"), std::string::npos);
    ConnPtr first = conn;
    ASSERT_TRUE(ConnectServer(session, store.name(), conn));
    EXPECT_NE(conn.get(), first.get());
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(conn->isOpen());
}

// Each failure cause must produce exactly one retry, one failure line in the log, one error entry,
// one connection row naming the target, and no error box. The password in use must not appear in
// either file.
TEST_F(ConnectTest, FailureRetriesOnceThenLogsOnce) {
    PgDatabase hqx("HQX");
    struct Case {
        const char* what;
        std::function<void(ProgramFolder&)> setup;
        std::string catalog;
        std::string password;  // the one in use, to look for in the logs
    };
    Case cases[] = {
        {"wrong port",
         [](ProgramFolder& f) {
             f.setParam("DBPort", freePort());
             f.setParam("DBPassword", "Kq7-Sekrit");
         },
         "HQX", "Kq7-Sekrit"},
        {"wrong password", [](ProgramFolder&) { setenv("KESTRO_DB_PASSWORD", "Wr0ng;Pa55}", 1); }, "HQX",
         "Wr0ng;Pa55}"},
        {"missing catalog", [](ProgramFolder&) {}, "no_such_catalog", "5038"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case means logs and rows count only that case.
        ProgramFolder f;
        Session& session = f.session;
        c.setup(f);
        // An open connection is closed before the attempt.
        ConnPtr conn = hqx.connect();
        ConnPtr before = conn;
        EXPECT_FALSE(ConnectServer(session, c.catalog, conn));
        EXPECT_FALSE(before->isOpen());
        ASSERT_TRUE(conn);
        EXPECT_NE(conn.get(), before.get());
        EXPECT_FALSE(conn->isOpen());

        std::string log = f.log(), err = f.err();
        EXPECT_EQ(countOf(log, "Retry count = 1"), 1u) << log;
        EXPECT_EQ(countOf(log, "連線POS主機資料庫失敗!"), 1u) << log;
        EXPECT_EQ(countOf(err, "**記錄時間"), 1u) << err;
        EXPECT_EQ(countOf(err, "處理程序: (fmKestro_ConnectServer)"), 1u) << err;
        // HQX is labelled as the head office; any other catalog gets the plain database label.
        const std::string target = c.catalog == std::string("HQX") ? "(總部資料庫:HQX)" : "(資料庫:no_such_catalog)";
        EXPECT_EQ(f.op.rows, (std::vector<RecordingOperator::LogRow>{{"連線", "連線POS主機資料庫失敗!" + target}}));
        EXPECT_TRUE(f.op.errorBoxes.empty());
        for (const std::string& text : {log, err}) {
            EXPECT_EQ(text.find(c.password), std::string::npos) << text;
            EXPECT_EQ(text.find("PWD="), std::string::npos) << text;
        }
        // Cleared in each case so that the password set by one case does not carry into the next.
        unsetenv("KESTRO_DB_PASSWORD");
    }
}

// A name with a brace is reached as it is. An empty name or one with ';' is refused with no retry
// line. The IDSA database exists so that an empty name, which would reach it, would connect if it
// were ever tried.
TEST_F(ConnectTest, ACatalogNameIsReachedAsItIsOrRefusedWithoutAnAttempt) {
    PgDatabase brace("c}d");
    // A database named after the login, which an empty name would reach.
    PgDatabase login("IDSA");
    ConnPtr conn;
    ASSERT_TRUE(ConnectServer(session, "c}d", conn));
    EXPECT_EQ(conn->query("select current_database()")[0].text(size_t{0}), "c}d");

    for (const char* catalog : {"", "a;b"}) {
        SCOPED_TRACE(catalog);
        ProgramFolder f;
        Session& session = f.session;
        EXPECT_FALSE(ConnectServer(session, catalog, conn));
        EXPECT_FALSE(conn->isOpen());
        EXPECT_EQ(countOf(f.log(), "Retry count"), 0u) << f.log();
        // errEntries splits the raw bytes of Kestro.ERR into tagged entries.
        auto entries = errEntries(readBytes(f.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, "fmKestro_ConnectServer");
        // The entry names the catalog in front, as the screen's row does.
        EXPECT_EQ(
            entries[0].description,
            std::string("(資料庫:") + catalog + "): Cannot connect to catalog '" + catalog + "': " +
                (*catalog ? "needs braces, which the PostgreSQL driver keeps as part of the name" : "no catalog name"));
        // The screen row carries the same catalog label as the error entry.
        EXPECT_EQ(f.op.rows, (std::vector<RecordingOperator::LogRow>{
                                 {"連線", "連線POS主機資料庫失敗!(資料庫:" + std::string(catalog) + ")"}}));
    }
}

// For each of these provider names, ConnectServer closes the connection it was given and returns
// false. It writes no row, no log text and no error entry.
TEST_F(ConnectTest, UnknownProviderFailsQuietly) {
    PgDatabase hqx("HQX");
    for (const char* provider : {"ORACLE", "MSSQL", "POSTGRESQL"}) {
        SCOPED_TRACE(provider);
        ProgramFolder f;
        Session& session = f.session;
        f.setParam("DBProvider", provider);
        ConnPtr conn = hqx.connect();
        EXPECT_FALSE(ConnectServer(session, "HQX", conn));
        EXPECT_FALSE(conn->isOpen());
        EXPECT_TRUE(f.op.rows.empty());
        EXPECT_EQ(f.log(), "");
        EXPECT_EQ(f.err(), "");
    }
}

// Table names are matched in any letter case. A missing table gives false without an error entry,
// and the connection still answers the next probe.
TEST_F(ConnectTest, TableProbe) {
    PgDatabase store(PgDatabase::uniqueName());
    store.load("store_schema.sql");
    ConnPtr conn = store.connect();
    EXPECT_TRUE(DBTableExists(conn, "ocheck"));
    EXPECT_TRUE(DBTableExists(conn, "OCheck"));
    EXPECT_FALSE(DBTableExists(conn, "ERPLog"));
    // A failed probe leaves the session usable.
    EXPECT_TRUE(DBTableExists(conn, "invoice"));

    // A null pointer, a Connection never opened and a closed one all give false, with nothing
    // written to the error file.
    ConnPtr none;
    EXPECT_FALSE(DBTableExists(none, "ocheck"));
    auto never = std::make_shared<Connection>();
    EXPECT_FALSE(DBTableExists(never, "ocheck"));
    conn->close();
    EXPECT_FALSE(DBTableExists(conn, "ocheck"));
    EXPECT_EQ(folder.err(), "");
}
