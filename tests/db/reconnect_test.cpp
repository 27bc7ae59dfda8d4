// A yield that reconnects the head office — in the window, any button that
// connects while an export runs — must end the export through its error
// path, never in a dangling connection (the sanitizer run checks the latter).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/app/session.h"
#include "core/db/bookkeeping.h"
#include "core/db/connect.h"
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

struct World {
    World() {
        session.setClock([] { return at(2024, 1, 31, 10, 20, 30); });
        hqx.load("hqx_schema.sql");
        hqx.load("orders/codes.sql");
        data = pf.makeDataFolder();
        connected = ConnectServer(session, "HQX", session.mainConn);
        AddField_MatIO(session);  // the columns the order fixture fills
        hqx.load("orders/orders.sql");
        hqx.load("orders/payments.sql");
        session.setOperator(&reconnecting);
    }
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    ReconnectingOperator reconnecting{session};
    std::string data;
    bool connected = false;
};

const char* kZip = "240131102030.zip";

const char* kOrderMarks =
    "select string_agg(orderno || '=' || coalesce(sendtime, '-'), ' ' order by orderno) from po_h";
// Claimed ('XX') or not, a payment is not stamped.
const char* kPaymentMarks =
    "select string_agg(paymentno || '=' || case when sendflag = 'XX' then '' else coalesce(sendflag, '-') end, ' ' "
    "order by paymentno) from PaymentLog";

TEST(ReconnectDuringYield, EndsTheExportThroughItsErrorPath) {
    struct Case {
        const char* what;
        std::function<Report(Session&)> run;
        const char* tag;    // the error-log entry it ends with
        const char* marks;  // nothing is marked sent behind the error
    } cases[] = {
        {"automatic order export",
         [](Session& session) {
             return GenPOFile(session, {kZip, OrderRequest::Mode::Automatic, {}});
         },
         "fmKestro_GenPOFile", kOrderMarks},
        {"orders of a date",
         [](Session& session) {
             return GenPOFile(session, {kZip, OrderRequest::Mode::OrderDate, "2024/01/29"});
         },
         "fmKestro_GenPOFile", kOrderMarks},
        {"orders-only re-export",
         [](Session& session) {
             return reExportDay(session, {"2024/01/29", "", ReExportRequest::What::OrdersOnly});
         },
         "fmKestro_GenPOFile", kOrderMarks},
        {"payment file", [](Session& session) { return GenPayFile(session, kZip); }, "fmKestro_GenPayFile",
         kPaymentMarks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        Session& session = w.session;
        ASSERT_TRUE(w.connected);
        const std::string before = w.hqx.scalar(c.marks);

        EXPECT_FALSE(c.run(session).ok());

        EXPECT_EQ(w.reconnecting.reconnects, 1);
        EXPECT_NE(w.pf.err().find("處理程序: (" + std::string(c.tag) + ")"), std::string::npos) << w.pf.err();
        EXPECT_EQ(w.hqx.scalar(c.marks), before);
        // The new connection is the session's and works.
        ASSERT_TRUE(session.mainConn && session.mainConn->isOpen());
        EXPECT_NO_THROW(session.mainConn->query("select 1"));
    }
}

// The pass looks the head office up again after every yield, so a reconnect
// between store-days costs it nothing.
TEST(ReconnectDuringYield, ThePassCarriesOnWithTheNewConnection) {
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    PgDatabase store{PgDatabase::uniqueName("rc")};
    loadStoreDay(hqx, store);
    pf.setParam("OrderDir", pf.path());
    setenv("XDG_CONFIG_HOME", pf.file("config").c_str(), 1);
    session.setClock([] { return at(2016, 5, 7, 5, 0, 0); });
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ASSERT_TRUE(CreateTable_ERPLog(session));
    AddField_MatIO(session);
    ReconnectingOperator reconnecting{session};
    session.setOperator(&reconnecting);

    Report r = ServiceWorking(session);

    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(reconnecting.reconnects, 1);
    EXPECT_EQ(r.count("store-days"), 1);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(hqx.scalar("select remark from erplog where storeid = 'A001' and opdate = '2016-05-06'"), "OK");
}

}  // namespace
}  // namespace kestro::test

namespace kestro::test {
namespace {

// Drops every other session on HQX at its first yield: the head office going
// away in the middle of a pass, as a restart of its server would.
class HeadOfficeGoneOperator : public RecordingOperator {
public:
    explicit HeadOfficeGoneOperator(const PgDatabase& db) : hqx(db) {}
    const PgDatabase& hqx;
    bool done = false;
    void yield() override {
        RecordingOperator::yield();
        if (done) return;
        done = true;
        hqx.exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'HQX' "
            "AND pid <> pg_backend_pid();");
    }
};

TEST(HeadOfficeGone, TheDayInProgressIsRetriedAndSentOnce) {
    StoreDayWorld w("gone");
    Session& session = w.session;
    const PgDatabase& hqx = w.hqx;
    const std::string& data = w.data;
    session.setClock([] { return at(2016, 5, 7, 5, 0, 0); });
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ASSERT_TRUE(CreateTable_ERPLog(session));
    AddField_MatIO(session);
    HeadOfficeGoneOperator gone(hqx);
    session.setOperator(&gone);

    Report first = ServiceWorking(session);
    EXPECT_TRUE(gone.done);
    EXPECT_EQ(first.count("store-days"), 0);
    EXPECT_EQ(first.failed.size(), 1u);
    EXPECT_NE(hqx.scalar("select coalesce(remark, '') from erplog where storeid = 'A001'"), "OK");

    session.setClock([] { return at(2016, 5, 7, 5, 10, 0); });
    Report second = ServiceWorking(session);
    EXPECT_EQ(second.count("store-days"), 1);
    EXPECT_EQ(hqx.scalar("select remark from erplog where storeid = 'A001'"), "OK");
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.path().extension() == ".zip") entries += zipEntries(e.path().string()).size();
    EXPECT_EQ(entries, 10u);  // the ten files of the day, once
    for (const auto& e : fs::directory_iterator(data)) EXPECT_TRUE(e.is_directory()) << e.path();
}

}  // namespace
}  // namespace kestro::test
