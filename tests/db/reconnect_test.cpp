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

// Reconnects HQX at its first yield, as a button's handler would.
class ReconnectingOperator : public RecordingOperator {
public:
    int reconnects = 0;
    void yield() override {
        RecordingOperator::yield();
        if (reconnects == 0) {
            ++reconnects;
            ConnectServer("HQX", MainConn());
        }
    }
};

struct World {
    World() {
        setClock([] { return at(2024, 1, 31, 10, 20, 30); });
        hqx.load("hqx_schema.sql");
        hqx.load("orders/codes.sql");
        data = pf.path() + "/data";
        fs::create_directory(data);
        pf.setParam("OrderDir", data);
        connected = ConnectServer("HQX", MainConn());
        AddField_MatIO();  // the columns the order fixture fills
        hqx.load("orders/orders.sql");
        hqx.load("orders/payments.sql");
        setZipName("240131102030.zip");
        setOperator(&reconnecting);
    }
    ProgramFolder pf;
    PgDatabase hqx{"HQX"};
    ReconnectingOperator reconnecting;
    std::string data;
    bool connected = false;
};

const char* kOrderMarks =
    "select string_agg(orderno || '=' || coalesce(sendtime, '-'), ' ' order by orderno) from po_h";
// Claimed ('XX') or not, a payment is not stamped.
const char* kPaymentMarks =
    "select string_agg(paymentno || '=' || case when sendflag = 'XX' then '' else coalesce(sendflag, '-') end, ' ' "
    "order by paymentno) from PaymentLog";

TEST(ReconnectDuringYield, EndsTheExportThroughItsErrorPath) {
    struct Case {
        const char* what;
        std::function<bool()> run;
        const char* tag;              // the error-log entry it ends with
        const char* marks;            // nothing is marked sent behind the error
    } cases[] = {
        {"automatic order export", [] { return GenPOFile(); }, "fmKestro_GenPOFile", kOrderMarks},
        {"orders of a date", [] { return GenPOFile("2024/01/29"); }, "fmKestro_GenPOFile", kOrderMarks},
        {"orders-only re-export", [] { return reExportDay("2024/01/29", "", true, false).allDone(); },
         "fmKestro_GenPOFile", kOrderMarks},
        {"payment file", [] { return GenPayFile(); }, "fmKestro_GenPayFile", kPaymentMarks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        ASSERT_TRUE(w.connected);
        const std::string before = w.hqx.scalar(c.marks);

        EXPECT_FALSE(c.run());

        EXPECT_EQ(w.reconnecting.reconnects, 1);
        EXPECT_NE(w.pf.err().find("處理程序: (" + std::string(c.tag) + ")"), std::string::npos) << w.pf.err();
        EXPECT_EQ(w.hqx.scalar(c.marks), before);
        // The new connection is the session's and works.
        ASSERT_TRUE(MainConn() && MainConn()->isOpen());
        EXPECT_NO_THROW(MainConn()->query("select 1"));
    }
}

// The pass looks the head office up again after every yield, so a reconnect
// between store-days costs it nothing.
TEST(ReconnectDuringYield, ThePassCarriesOnWithTheNewConnection) {
    ProgramFolder pf;
    PgDatabase hqx{"HQX"};
    PgDatabase store{PgDatabase::uniqueName("rc")};
    loadStoreDay(hqx, store);
    pf.setParam("OrderDir", pf.path());
    setenv("XDG_CONFIG_HOME", pf.file("config").c_str(), 1);
    setClock([] { return at(2016, 5, 7, 5, 0, 0); });
    ASSERT_TRUE(ConnectServer("HQX", MainConn()));
    ASSERT_TRUE(CreateTable_ERPLog());
    AddField_MatIO();
    ReconnectingOperator reconnecting;
    setOperator(&reconnecting);

    PassResult r = ServiceWorking();

    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(reconnecting.reconnects, 1);
    EXPECT_EQ(r.exported, 1);
    EXPECT_EQ(r.failed, 0);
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
        hqx.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'HQX' "
                 "AND pid <> pg_backend_pid();");
    }
};

TEST(HeadOfficeGone, TheDayInProgressIsRetriedAndSentOnce) {
    StoreDayWorld w("gone");
    const PgDatabase& hqx = w.hqx;
    const std::string& data = w.data;
    setClock([] { return at(2016, 5, 7, 5, 0, 0); });
    ASSERT_TRUE(ConnectServer("HQX", MainConn()));
    ASSERT_TRUE(CreateTable_ERPLog());
    AddField_MatIO();
    HeadOfficeGoneOperator gone(hqx);
    setOperator(&gone);

    PassResult first = ServiceWorking();
    EXPECT_TRUE(gone.done);
    EXPECT_EQ(first.exported, 0);
    EXPECT_EQ(first.failed + first.skipped, 1);
    EXPECT_NE(hqx.scalar("select coalesce(remark, '') from erplog where storeid = 'A001'"), "OK");

    setClock([] { return at(2016, 5, 7, 5, 10, 0); });
    PassResult second = ServiceWorking();
    EXPECT_EQ(second.exported, 1);
    EXPECT_EQ(hqx.scalar("select remark from erplog where storeid = 'A001'"), "OK");
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.path().extension() == ".zip") entries += zipEntries(e.path().string()).size();
    EXPECT_EQ(entries, 10u);  // the ten files of the day, once
    for (const auto& e : fs::directory_iterator(data)) EXPECT_TRUE(e.is_directory()) << e.path();
}

}  // namespace
}  // namespace kestro::test
