// Two installations on one head office: while one exports, the other waits
// its bounded time, then refuses and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/app/session.h"
#include "core/db/bookkeeping.h"
#include "core/db/connect.h"
#include "core/db/lock.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/payments.h"
#include "core/export/orders/reexport.h"
#include "core/export/service/pass.h"
#include "core/export/staging/staging.h"
#include "support/fixtures.h"
#include "support/pgdb.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// The true statements use a session-level PostgreSQL advisory lock. The false ones use
// sp_getapplock with @LockTimeout = 0, so the try returns at once and its result is read as the
// column got.
TEST(HeadOfficeLock, StatementsOfBothDialects) {
    EXPECT_EQ(headOfficeTryLockSql(true), "select pg_try_advisory_lock(1262834516) as got");
    EXPECT_EQ(headOfficeUnlockSql(true), "select pg_advisory_unlock(1262834516)");
    EXPECT_EQ(headOfficeTryLockSql(false),
              "declare @r int; exec @r = sp_getapplock @Resource = 'Kestro export', @LockMode = 'Exclusive', "
              "@LockOwner = 'Session', @LockTimeout = 0; select @r as got");
    EXPECT_EQ(headOfficeUnlockSql(false), "exec sp_releaseapplock @Resource = 'Kestro export', @LockOwner = 'Session'");
}

TEST(HeadOfficeLock, AnExportRefusesWhileAnotherInstallationHoldsTheHeadOffice) {
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    hqx.load("hqx_schema.sql");
    hqx.load("orders/codes.sql");
    const std::string data = pf.makeDataFolder();
    // A one-second wait keeps the test short, and the refusal text must then say "(waited 1 s)".
    pf.setParam("HeadOfficeLockWait", "1");
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    AddField_MatIO(session);
    hqx.load("orders/orders.sql");
    hqx.load("orders/payments.sql");
    const std::string zip = "240131102030.zip";
    ASSERT_TRUE(CreateTable_ERPLog(session));

    // The other installation.
    ConnPtr other = hqx.connect();
    other->query("select pg_advisory_lock(1262834516)");

    struct Case {
        const char* what;
        std::function<Report(Session&)> run;
    } cases[] = {
        {"order export",
         [&](Session& session) {
             return GenPOFile(session, {zip, OrderRequest::Mode::OrderDate, "2024/01/29"});
         }},
        {"payment file", [&](Session& session) { return GenPayFile(session, zip); }},
        {"re-export",
         [](Session& session) {
             return reExportDay(session, {"2024/01/29", ""});
         }},
        {"pass", [](Session& session) { return ServiceWorking(session); }},
    };
    const std::string marks = hqx.scalar("select string_agg(coalesce(sendtime, '-'), ',' order by rno) from po_h");
    const std::string flags =
        hqx.scalar("select string_agg(coalesce(sendflag, '-'), ',' order by paymentno) from PaymentLog");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Report r = c.run(session);
        EXPECT_FALSE(r.ok());
        // It says why, and how long it waited (the pass does not wait).
        EXPECT_EQ(r.stopped.rfind("another Kestro installation is exporting from this head office", 0), 0u)
            << r.stopped;
        // The pass refuses without waiting, so only the other three report a wait time.
        if (std::string(c.what) != "pass") {
            EXPECT_NE(r.stopped.find("(waited 1 s)"), std::string::npos) << r.stopped;
        }
        // Each case starts from a freshly connected main connection.
        ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    }
    // Each of the four refusals leaves exactly one error entry.
    EXPECT_EQ(countOf(pf.err(), "another Kestro installation is exporting from this head office"), std::size(cases));
    EXPECT_EQ(hqx.scalar("select string_agg(coalesce(sendtime, '-'), ',' order by rno) from po_h"), marks);
    EXPECT_EQ(hqx.scalar("select string_agg(coalesce(sendflag, '-'), ',' order by paymentno) from PaymentLog"), flags);
    EXPECT_FALSE(fs::exists(data + "/OR"));

    // Once it lets go, the export runs.
    other->query("select pg_advisory_unlock(1262834516)");
    // With the lock released, the same order and payment calls succeed in this session.
    EXPECT_TRUE(GenPOFile(session, {zip, OrderRequest::Mode::OrderDate, "2024/01/29"}).ok());
    EXPECT_TRUE(GenPayFile(session, zip).ok());
}

// The setting is a whole number of seconds; anything else is refused and a
// value past the bound is cut to it, each logged with the wait used.
TEST(HeadOfficeLock, TheWaitSettingIsAWholeNumberOfSecondsWithinBounds) {
    ProgramFolder pf;
    Session& session = pf.session;
    // Each case gives a raw setting, the seconds lockWaitSeconds must return, and the log line
    // expected, if any.
    const struct {
        const char* setting;
        int used;
        const char* logged;  // nullptr: nothing logged
    } cases[] = {
        {"", 60, nullptr},
        {"5", 5, nullptr},
        {" 90 ", 90, nullptr},
        {"0", 0, nullptr},
        {"3600", 3600, nullptr},
        {"0003600", 3600, nullptr},
        {"3601", 3600, "HeadOfficeLockWait=3601 超出範圍(0-3600秒),改用 3600 秒"},
        {"99999999999", 3600, "HeadOfficeLockWait=99999999999 超出範圍(0-3600秒),改用 3600 秒"},
        {"1e9", 60, "HeadOfficeLockWait=1e9 不是秒數,改用 60 秒"},
        {"abc", 60, "HeadOfficeLockWait=abc 不是秒數,改用 60 秒"},
        {"-5", 60, "HeadOfficeLockWait=-5 不是秒數,改用 60 秒"},
        {"1.5", 60, "HeadOfficeLockWait=1.5 不是秒數,改用 60 秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The log is emptied per case, so the "nothing logged" cases can compare it with "".
        writeBytes(pf.file("Kestro.LOG"), "");
        EXPECT_EQ(lockWaitSeconds(session, c.setting), c.used);
        if (c.logged)
            EXPECT_EQ(countOf(pf.log(), std::string(" => ") + c.logged + "\r\n"), 1u) << pf.log();
        else
            EXPECT_EQ(pf.log(), "");
    }
}

// While it waits, the window is told why and gets to run its events.
TEST(HeadOfficeLock, WaitingSaysWhyAndLetsTheWindowRun) {
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ConnPtr other = hqx.connect();
    other->query("select pg_advisory_lock(1262834516)");
    {
        // With another holder and a one-second wait, the lock is not taken. Leaving the block
        // destroys it before the status checks.
        HeadOfficeLock lock(session, session.mainConn, 1);
        EXPECT_FALSE(lock.held());
    }
    EXPECT_EQ(pf.op.statuses, std::vector<std::string>{"等待另一個 Kestro 完成轉檔…"});
    // During the one-second wait, the window's event handling was run at least five times.
    EXPECT_GE(pf.op.yields, 5);
    other->query("select pg_advisory_unlock(1262834516)");

    // The recording operator is reset so that the second lock's status list starts empty.
    pf.op = RecordingOperator{};
    // Once the other connection has released the lock, it is taken at once without showing the
    // waiting status.
    HeadOfficeLock lock(session, session.mainConn, 1);
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(pf.op.statuses.empty());
}

}  // namespace
}  // namespace kestro::test
