// A mark whose answer is lost leaves its batch in the journal, and the next
// run asks the books with the key the journal kept. Whatever the key holds
// (blanks around it, quotes, Chinese, characters CP950 lacks, emoji, nothing),
// the journal must keep it exactly as the books do: every marked record ends
// up in an archive once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "core/util/text.h"
#include "support/clirun.h"
#include "support/handoff_world.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Keys that the journal and the books could hold differently.
const std::pair<const char*, const char*> kKeys[] = {
    {"blanks around it", " K1 "}, {"a quote", "O'K"}, {"Chinese", "台北一"},
    {"outside CP950", "Ä01"},     {"an emoji", "😀1"}, {"empty", ""},
};

// The store A001 of the store-day fixture renamed to the key: as it stands
// in the store list and m_check, where the pass reads it; as the statements
// (which trim it) find it in every other head-office table.
void renameStore(const PgDatabase& hqx, const std::string& key) {
    const std::string k = QuotExact(key), trimmed = QuotExact(trim(key));
    hqx.exec(
        "DO $$ DECLARE t record; BEGIN "
        "FOR t IN SELECT table_name FROM information_schema.columns "
        "WHERE lower(column_name) = 'storeid' AND table_schema = 'public' LOOP "
        "EXECUTE format('UPDATE %I SET storeid = %L WHERE storeid = %L', t.table_name, " +
        trimmed +
        ", 'A001'); "
        "END LOOP; END $$;"
        "UPDATE store SET storeid = " +
        k + " WHERE storeid = " + trimmed +
        ";"
        "UPDATE m_check SET storeid = " +
        k + " WHERE storeid = " + trimmed +
        ";"
        "UPDATE xxcode SET code = " +
        trimmed + " WHERE code = 'A001';");
}

TEST(ExactKeys, ADayMarkedAsTheLinkDropsIsArchivedOnceWhateverItsStore) {
    for (const auto& [what, key] : kKeys) {
        SCOPED_TRACE(what);
        StoreDayWorld w("keys");
        renameStore(w.hqx, key);
        CliRun lost = runWithFault(w.pf.path(), {"pass"}, "answer-lost.day", 120);
        EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(w.pf.path(), {"pass"}, 120);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        Archived a = archivedBelow(w.data);
        EXPECT_EQ(a.count.size(), 10u);
        for (const auto& [name, n] : a.count) EXPECT_EQ(n, 1) << name;
        EXPECT_EQ(w.hqx.scalar("select remark from erplog where opdate = '2016-05-06'"), "OK");
        expectNothingLoose(w.data);
    }
}

// A chain whose three orders were sent before, under the key as their
// sendtime, and changed since.
struct ChangedOrders : OrdersAndPayments {
    explicit ChangedOrders(const std::string& key) {
        hqx.exec("UPDATE po_h SET sendflag = '2000-01-01', sendtime = " + QuotExact(key) +
                 ", upddate = now() WHERE rno > 900;"
                 "DELETE FROM PaymentLog;");
    }
};

TEST(ExactKeys, OrdersMarkedAsTheLinkDropsAreArchivedOnceWhateverTheirSendTime) {
    for (const auto& [what, key] : kKeys) {
        SCOPED_TRACE(what);
        ChangedOrders w(key);
        ASSERT_TRUE(w.started);
        CliRun lost = runWithFault(w.pf.path(), {"orders"}, "answer-lost.orders", 120);
        EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(w.pf.path(), {"orders"}, 120);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        std::map<std::string, int> headers;
        for (const auto& [line, n] : recordsIn(archivedBelow(w.data), "OR/"))
            if (line.rfind("H||", 0) == 0) headers[line.substr(0, line.find("||", 8))] += n;
        EXPECT_EQ(headers, (std::map<std::string, int>{{"H||S101||N-1", 1}, {"H||S101||N-2", 1}, {"H||S102||N-3", 1}}));
        // Each marked once more, after the key it had.
        EXPECT_EQ(w.hqx.scalar("select count(*) from po_h where rno > 900 and sendflag < '2001-01-01'"), "0");
        expectNothingLoose(w.data);
    }
}

TEST(ExactKeys, PaymentsStampedAsTheLinkDropsAreArchivedOnceWhateverTheirAccount) {
    for (const auto& [what, key] : kKeys) {
        SCOPED_TRACE(what);
        OrdersAndPayments w;
        ASSERT_TRUE(w.started);
        const std::string k = QuotExact(key);
        w.hqx.exec(
            "DELETE FROM PaymentLog;"
            "INSERT INTO PaymentLog (SendFlag, AcctNo, StoreID, PaymentNo, OPDate, OrderNo, Amt, BankNo, Remark) "
            "VALUES ('', " +
            k +
            ", 'B01', 'P001', '2024-01-30', 'B01-0001', 500, '012', ''),"
            "('', " +
            k + ", 'B02', 'P002', '2024-01-30', 'B02-0001', 300, '012', '');");
        CliRun lost = runWithFault(w.pf.path(), {"payments"}, "answer-lost.payments", 120);
        EXPECT_EQ(lost.status, 1) << lost.out << lost.err;
        for (int i = 0; i < 2; ++i) {
            CliRun r = runCli(w.pf.path(), {"payments"}, 120);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        std::map<std::string, int> payments;
        for (const auto& [line, n] : recordsIn(archivedBelow(w.data), "SQ/")) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^[^|]*\\|\\|(P[0-9]+)\\|\\|"))) payments[m[1]] += n;
        }
        EXPECT_EQ(payments, (std::map<std::string, int>{{"P001", 1}, {"P002", 1}}));
        EXPECT_EQ(w.hqx.scalar("select count(*) from PaymentLog where sendflag in ('', 'XX')"), "0");
        // The folder is named by the account without the blanks around it.
        const std::string folder = trim(key).empty() ? "9999" : trim(key);
        EXPECT_TRUE(fs::is_directory(w.data + "/SQ/" + folder)) << folder;
        expectNothingLoose(w.data);
    }
}

}  // namespace
}  // namespace kestro::test
