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
    PgDatabase hqx{"HQX"};
    hqx.load("hqx_schema.sql");
    hqx.load("orders/codes.sql");
    const std::string data = pf.path() + "/data";
    fs::create_directory(data);
    pf.setParam("OrderDir", data);
    pf.setParam("HeadOfficeLockWait", "1");
    ASSERT_TRUE(ConnectServer("HQX", MainConn()));
    AddField_MatIO();
    hqx.load("orders/orders.sql");
    hqx.load("orders/payments.sql");
    setZipName("240131102030.zip");
    ASSERT_TRUE(CreateTable_ERPLog());

    // The other installation.
    ConnPtr other = hqx.connect();
    other->query("select pg_advisory_lock(1262834516)");

    struct Case {
        const char* what;
        std::function<bool()> run;
    } cases[] = {
        {"order export", [] { return GenPOFile("2024/01/29"); }},
        {"payment file", [] { return GenPayFile(); }},
        {"re-export", [] { return reExportDay("2024/01/29", "", false, false).allDone(); }},
        {"pass", [] {
             PassResult r = ServiceWorking();
             return !r.headOfficeBusy;
         }},
    };
    const std::string marks = hqx.scalar("select string_agg(coalesce(sendtime, '-'), ',' order by rno) from po_h");
    const std::string flags = hqx.scalar("select string_agg(coalesce(sendflag, '-'), ',' order by paymentno) from PaymentLog");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.run());
        ASSERT_TRUE(ConnectServer("HQX", MainConn()));
    }
    EXPECT_EQ(countOf(pf.err(), "another Kestro installation is exporting from this head office"), std::size(cases));
    EXPECT_EQ(hqx.scalar("select string_agg(coalesce(sendtime, '-'), ',' order by rno) from po_h"), marks);
    EXPECT_EQ(hqx.scalar("select string_agg(coalesce(sendflag, '-'), ',' order by paymentno) from PaymentLog"), flags);
    EXPECT_FALSE(fs::exists(data + "/OR"));

    // Once it lets go, the export runs.
    other->query("select pg_advisory_unlock(1262834516)");
    EXPECT_TRUE(GenPOFile("2024/01/29"));
    EXPECT_TRUE(GenPayFile());
}

}  // namespace
}  // namespace kestro::test
