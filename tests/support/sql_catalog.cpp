/*
 * Builds a catalogue of the SQL texts the engine's builders produce for one dialect. Each entry
 * gives the builder's name, a label for the case, the database it runs on (head office or store)
 * and its use: schema, read or change. sqlCatalogue gives a private Session the dialect, then
 * calls the group functions in a fixed order, and each appends through a Builder. The arguments
 * include an apostrophe, CJK text, empty strings and LIKE wildcards, so the quoting in every text
 * can be checked.
 */
#include "support/sql_catalog.h"

#include <memory>

#include "core/app/session.h"
#include "core/db/batch.h"
#include "core/db/bookkeeping.h"
#include "core/db/codes.h"
#include "core/db/connect.h"
#include "core/db/lock.h"
#include "core/db/stores.h"
#include "core/export/invoice/invoice.h"
#include "core/export/invoice/invoice_sql.h"
#include "core/export/orders/orders_sql.h"
#include "core/export/service/pass.h"
#include "core/export/service/status.h"
#include "core/export/staging/handoff.h"
#include "core/export/txn/txn_sql.h"
#include "core/items/items_sql.h"
#include "core/items/maintenance.h"

namespace kestro::test {

// PostgreSQL is chosen from the ODBC driver string; SQL Server from the provider name alone.
Dialect postgresDialect() { return *dialectFor("MSDASQL", "DRIVER={PostgreSQL Unicode};"); }
Dialect sqlServerDialect() { return *dialectFor("SQLOLEDB", ""); }

// The one builder name in the catalogue whose text is a Dialect field rather than a function's
// result.
const std::vector<std::string>& catalogueFieldNames() {
    static const std::vector<std::string> names{"NewRNoSQL"};
    return names;
}

namespace {

using On = CatalogStatement::On;
using Use = CatalogStatement::Use;

// The arguments: the fixtures' store and day, and texts that test the quoting.
const char* const kStore = "S01";
// The apostrophe checks that quotes in literals are doubled or escaped.
const char* const kQuoted = "O'Hara";
const char* const kCjk = "紅茶拿鐵(大)";
const char* const kDay = "2024/05/06";

// Holds a reference to the caller's vector; every add appends to it, so entries keep the order in
// which they were built.
struct Builder {
    std::vector<CatalogStatement>& out;
    void add(const std::string& builder, const std::string& label, On on, Use use, const std::string& sql) {
        out.push_back({builder, label, on, use, sql});
    }
    void batch(const std::string& builder, const std::string& label, const BatchQuery& q,
               const std::vector<std::string>& args) {
        // The whole argument list goes into a single batch, from index 0 to its size, run on the
        // head office as a read.
        add(builder, label, On::HeadOffice, Use::Read, batchSql(args, 0, args.size(), q));
    }
};

void schema(Builder& b, bool pg) {
    b.add("erpLogCreateSql", "", On::HeadOffice, Use::Schema, erpLogCreateSql(pg));
    for (const auto& sql : erpLogIndexSql()) b.add("erpLogIndexSql", "", On::HeadOffice, Use::Schema, sql);
    b.add("erpItemCreateSql", "", On::HeadOffice, Use::Schema, erpItemCreateSql(pg));
    for (const auto& sql : erpItemIndexSql()) b.add("erpItemIndexSql", "", On::HeadOffice, Use::Schema, sql);
    // PostgreSQL's one statement stands beside each of SQL Server's four.
    const auto widen = updateDbSql(pg);
    const char* forms[] = {"varchar NULL", "varchar NOT NULL", "nvarchar NULL", "nvarchar NOT NULL"};
    for (size_t i = 0; i < std::size(forms); ++i)
        b.add("updateDbSql", forms[i], On::HeadOffice, Use::Schema, widen[std::min(i, widen.size() - 1)]);
    // The pair gives the SendFlag statement and then the SendTime one.
    auto [flag, time] = matIoFieldSql(pg);
    b.add("matIoFieldSql", "SendFlag", On::HeadOffice, Use::Schema, flag);
    b.add("matIoFieldSql", "SendTime", On::HeadOffice, Use::Schema, time);
}

void database(Session& session, Builder& b, const Dialect& d, bool pg) {
    // QuotDate quotes the day in the form of the session's dialect, which sqlCatalogue sets first.
    const std::string day = QuotDate(session, kDay);
    b.add("headOfficeTryLockSql", "", On::HeadOffice, Use::Read, headOfficeTryLockSql(pg));
    b.add("headOfficeUnlockSql", "", On::HeadOffice, Use::Read, headOfficeUnlockSql(pg));
    b.add("markBarrierSql", "", On::HeadOffice, Use::Read, markBarrierSql(pg));
    b.add("markShareSql", "", On::HeadOffice, Use::Read, markShareSql(pg));
    b.add("erpLogProbeSql", "", On::HeadOffice, Use::Read, erpLogProbeSql());
    b.add("tableProbeSql", "StoreRight", On::HeadOffice, Use::Read, tableProbeSql("StoreRight"));
    ERPLogRecord rec;
    rec.StoreID = kQuoted;
    rec.OPDate = kDay;
    rec.LastDate = "2024/05/07 05:00:01";
    rec.ExportCount = 2;
    rec.RecCount = 30;
    rec.CheckAmt = 1234.5;
    // The empty LastTxnTime is the case named by the label's "NULL time".
    rec.LastTxnTime = "";
    rec.Remark = kCjk;
    b.add("erpLogInsertSql", "quote, CJK, NULL time", On::HeadOffice, Use::Change, erpLogInsertSql(session, rec));
    b.add("NewRNoSQL", "", On::HeadOffice, Use::Read, d.NewRNoSQL);
    b.add("erpLogResultSql", "OK", On::HeadOffice, Use::Change, erpLogResultSql(session, true, day, kStore));
    b.add("erpLogResultSql", "failed, quote", On::HeadOffice, Use::Change,
          erpLogResultSql(session, false, day, kQuoted));
    // Two code types, each looked up with the quoted store.
    for (const char* type : {"StoreNo", "ShipTerm"})
        b.add("codeDscpSql", type, On::HeadOffice, Use::Read, codeDscpSql(type, kQuoted, pg));
    b.add("storeNumberOwnerSql", "", On::HeadOffice, Use::Read, storeNumberOwnerSql("A'01", pg));
    b.batch("storeNumberOwnerBatch", "", storeNumberOwnerBatch(pg), {kStore, kQuoted});
    b.batch("codeDscpBatch", "StoreNo", codeDscpBatch("StoreNo", d), {kStore, kQuoted});
    b.batch("codeDscpBatch", "UserName", codeDscpBatch("UserName", d), {kCjk});
    // A BatchQuery given inline; its third argument is empty, so the batch must also carry an
    // empty value.
    b.batch("batchSql", "three arguments", {"t.itemcode", "menuitem t", "t.itemname = v.k", "", ""},
            {kCjk, kQuoted, ""});
    b.add("zonesSql", "", On::HeadOffice, Use::Read, zonesSql());
    b.add("zoneStoresSql", "", On::HeadOffice, Use::Read, zoneStoresSql("A'"));
    b.add("storeNamesSql", "", On::HeadOffice, Use::Read, storeNamesSql());
    b.add("storeRightSql", "", On::HeadOffice, Use::Read, storeRightSql(kStore, "KESTRO", kQuoted));
    b.add("storeCatalogSql", "", On::HeadOffice, Use::Read, storeCatalogSql(kQuoted));
    b.add("storeIdsSql", "", On::HeadOffice, Use::Read, storeIdsSql());
}

void service(Session& session, Builder& b, const Dialect& d) {
    const std::string day = QuotDate(session, kDay);
    // Each text is built once with no BeginDate and once with one, under labels that say which.
    for (const char* begin : {"", "2024/05/01"}) {
        const std::string label = *begin ? "from BeginDate" : "no BeginDate";
        // One due condition is shared by the three status texts of each case.
        const std::string due = dueCondition(session, begin);
        b.add("dueDaysSql", label, On::HeadOffice, Use::Read, dueDaysSql(session, kQuoted, begin));
        // With no BeginDate the builder gets "" rather than a quoted empty date.
        b.add("missingDaysSql", label, On::HeadOffice, Use::Read,
              missingDaysSql(*begin ? QuotDate(session, begin) : ""));
        b.add("storeStatusSql", label, On::HeadOffice, Use::Read, storeStatusSql(due));
        b.add("storeDaysSql", label, On::HeadOffice, Use::Read, storeDaysSql(due));
        b.add("statusGridSql", label, On::HeadOffice, Use::Read, statusGridSql(due, day));
    }
    b.add("passStoreListSql", "", On::HeadOffice, Use::Read, passStoreListSql());
    // Whether the dialect is PostgreSQL is taken from DBType, as sqlCatalogue does.
    b.add("storeNumbersSql", "", On::HeadOffice, Use::Read, storeNumbersSql(d.DBType == "PG_SQL"));
    b.add("storeNoDescriptionsSql", "", On::HeadOffice, Use::Read, storeNoDescriptionsSql(d.DBType == "PG_SQL"));
    b.add("storedDaysSql", "", On::HeadOffice, Use::Read, storedDaysSql());
    b.add("erpLogRowSql", "", On::HeadOffice, Use::Read, erpLogRowSql(day, kQuoted));
    b.add("dayMarkedSql", "", On::HeadOffice, Use::Read, dayMarkedSql(day, kStore));
    b.add("orderMarkedSql", "", On::HeadOffice, Use::Read, orderMarkedSql("17"));
    b.add("paymentsClaimedSql", "one account", On::HeadOffice, Use::Read,
          paymentsClaimedSql(paymentAccountCond("0123-45", false)));
    b.add("paymentsClaimedSql", "with the empty ones", On::HeadOffice, Use::Read,
          paymentsClaimedSql(paymentAccountCond("9999", true)));
}

void orders(Session& session, Builder& b) {
    const std::string day = QuotDate(session, kDay);
    // Automatic export and export by order date have their own WHERE, and both are built.
    for (bool automatic : {true, false}) {
        const std::string where = ordersWhere(automatic, day);
        const std::string label = automatic ? "automatic" : "order date";
        b.add("orderStoresSql", label, On::HeadOffice, Use::Read, orderStoresSql(where));
        b.add("storeOrdersSql", label, On::HeadOffice, Use::Read, storeOrdersSql(where, kQuoted));
    }
    b.batch("orderLinesBatch", "", orderLinesBatch(), {"S01-0001", kQuoted});
    b.batch("shipTermBatch", "", shipTermBatch(), {"5", kCjk});
    b.add("shipTermSql", "", On::HeadOffice, Use::Read, shipTermSql(kQuoted));
    b.add("orderItemCodeSql", "", On::HeadOffice, Use::Read, orderItemCodeSql(kCjk));
    // A quoted timestamp, a comma-separated list of archive names and an order key.
    b.add("orderMarkSql", "", On::HeadOffice, Use::Change,
          orderMarkSql(QuotDate(session, "2024/05/06 10:20:30"), "202405061020,202405061021", "17"));

    // The apostrophe inside the account number tests quoting in the account condition.
    const std::string account = paymentAccountCond("0123'45", false);
    const std::string withEmpty = paymentAccountCond("9999", true);
    b.add("paymentClaimSql", "", On::HeadOffice, Use::Change, paymentClaimSql());
    b.add("paymentAccountsSql", "", On::HeadOffice, Use::Read, paymentAccountsSql());
    // The condition is passed as raw SQL text, path-like value included.
    b.add("paymentUnclaimSql", "account", On::HeadOffice, Use::Change, paymentUnclaimSql(" and acctno = 'A/../x'"));
    b.add("paymentUnclaimSql", "store and account", On::HeadOffice, Use::Change,
          paymentUnclaimSql(" and storeid = 'S01'" + withEmpty));
    b.add("paymentStoresSql", "", On::HeadOffice, Use::Read, paymentStoresSql(account));
    b.batch("paymentRowsBatch", "", paymentRowsBatch(withEmpty), {kStore, "S02"});
    b.add("paymentStampSql", "", On::HeadOffice, Use::Change, paymentStampSql("'24-05-06 10:20'", account));

    b.add("storeKnownSql", "", On::HeadOffice, Use::Read, storeKnownSql(kQuoted));
    // An empty store yields the condition for every store, kStore that for one.
    for (const char* store : {"", kStore}) {
        const std::string cond = reExportStoreCond(store);
        const std::string label = *store ? "one store" : "every store";
        b.add("reExportResetSql", label, On::HeadOffice, Use::Change, reExportResetSql(day, cond));
        b.add("reExportDaysSql", label, On::HeadOffice, Use::Read, reExportDaysSql(day, cond));
    }
}

void transactions(Session& session, Builder& b) {
    using namespace txn;
    const std::string day = QuotDate(session, kDay);
    b.add("porqSql", "", On::HeadOffice, Use::Read, porqSql(kQuoted, day));
    b.add("pormSql", "", On::HeadOffice, Use::Read, pormSql(kStore, QuotDate(session, "2024/05/07 00:00:00")));
    b.add("pokfSql", "", On::HeadOffice, Use::Read, pokfSql(kStore, day));
    b.add("pokmSql", "", On::HeadOffice, Use::Read, pokmSql(kStore, day));
    // From here the transaction texts run on a store catalog, not on the head office.
    b.add("checksAndItemsSql", "", On::Store, Use::Read, checksAndItemsSql(day));
    b.add("txItemNamesSql", "", On::Store, Use::Read, txItemNamesSql(day));
    b.add("txOrderRemarksSql", "", On::Store, Use::Read, txOrderRemarksSql(day));
    b.add("poisSql", "", On::Store, Use::Read, poisSql(day));
    b.add("poxcSql", "", On::Store, Use::Read, poxcSql(day));
    b.add("poioGroupsSql", "", On::Store, Use::Read, poioGroupsSql(day));
    b.add("poioRowsSql", "one group", On::Store, Use::Read, poioRowsSql({{"S02", "P1"}}, day));
    // Two groups, the second made of the quoted store and CJK text.
    b.add("poioRowsSql", "quote and CJK", On::Store, Use::Read, poioRowsSql({{"S02", "P1"}, {kQuoted, kCjk}}, day));
    b.add("portSql", "", On::Store, Use::Read, portSql(day));
    b.add("pokwSql", "", On::Store, Use::Read, pokwSql(day));
    b.add("orderHeaderSql", "", On::HeadOffice, Use::Read, orderHeaderSql(kQuoted));
    b.add("orderPaySql", "", On::HeadOffice, Use::Read, orderPaySql(kQuoted));
    b.batch("txOrdersBatch", "", txOrdersBatch(), {"S01-0001", kQuoted});
}

void items(Session& session, Builder& b) {
    b.add("itemCodeSql", "", On::HeadOffice, Use::Read, itemCodeSql(kCjk));
    b.add("materialCodeSql", "", On::HeadOffice, Use::Read, materialCodeSql(kQuoted));
    b.add("materialUnitSql", "", On::HeadOffice, Use::Read, materialUnitSql("公斤"));
    b.add("itemRemarkSql", "", On::HeadOffice, Use::Read, itemRemarkSql(kCjk));
    b.batch("itemCodesBatch", "", itemCodesBatch(), {kCjk, kQuoted});
    b.batch("itemRemarksBatch", "", itemRemarksBatch(), {kCjk});
    b.batch("materialUnitsBatch", "", materialUnitsBatch(), {"公斤", "包"});
    b.batch("materialsBatch", "", materialsBatch(), {kQuoted});
    b.add("itemCodeImportSql", "", On::HeadOffice, Use::Change, itemCodeImportSql("A-01", kCjk));
    b.add("itemCodesOfNameSql", "", On::HeadOffice, Use::Read, itemCodesOfNameSql(kQuoted));
    b.add("itemRowsSql", "", On::HeadOffice, Use::Read, itemRowsSql(kCjk));
    b.add("itemCodeSetSql", "", On::HeadOffice, Use::Change, itemCodeSetSql("B'02", kCjk));
    // Filters: empty, CJK, an apostrophe, and LIKE wildcards with a trailing backslash.
    for (const char* filter : {"", "牛肉", "O'Neil", "50%_off\\"})
        b.add("selectItemSql", filter, On::HeadOffice, Use::Read, selectItemSql(session, filter));
    // kQuoted appears twice with different codes, which is the case the "a name twice" label
    // names.
    const std::vector<std::pair<std::string, std::string>> lines = {{kQuoted, "X1"}, {kCjk, "X2"}, {kQuoted, "X3"}};
    b.add("importUpdateSql", "a name twice", On::HeadOffice, Use::Change, importUpdateSql(dialect(session), lines));
    b.add("importNotFoundSql", "", On::HeadOffice, Use::Read, importNotFoundSql(lines));
}

void invoices(Session& session, Builder& b) {
    using namespace inv;
    // The range covers the whole of May 2024.
    const std::string from = QuotDate(session, "2024/05/01"), to = QuotDate(session, "2024/05/31");
    b.add("invoicePosIdsSql", "", On::Store, Use::Read, invoicePosIdsSql(from, to));
    // The POS id keeps its blanks around an apostrophe.
    b.add("posInvoicesSql", "blanks kept", On::Store, Use::Read, posInvoicesSql(from, to, " P'1 "));
    // true is built under the label "NULL" and false under "empty".
    b.add("invoicesWithoutPosSql", "NULL", On::Store, Use::Read, invoicesWithoutPosSql(from, to, true));
    b.add("invoicesWithoutPosSql", "empty", On::Store, Use::Read, invoicesWithoutPosSql(from, to, false));
    b.add("ntAmountSql", "", On::Store, Use::Read, ntAmountSql("AB12345678", "AB12345699"));
    const std::vector<std::pair<std::string, std::string>> ranges = {{"AB12345678", "AB12345699"}, {"CD'1", "CD'9"}};
    // Both ranges in one text: the slice runs from 0 to ranges.size().
    b.add("ntAmtsSql", "two ranges", On::Store, Use::Read, ntAmtsSql(ranges, 0, ranges.size()));
    b.add("invHead1Sql", "", On::Store, Use::Read, invHead1Sql());
    b.add("invoiceListSql", "", On::Store, Use::Read, invoiceListSql(from, to));
}

}  // namespace

std::vector<CatalogStatement> sqlCatalogue(const Dialect& d) {
    // A private session, so no caller's state changes; the dialect is set before any builder reads
    // it through QuotDate or dialect(session).
    Session session;  // the catalogue's own: its dialect is d
    dialect(session) = d;
    const bool pg = d.DBType == "PG_SQL";
    std::vector<CatalogStatement> out;
    Builder b{out};
    // The call order here fixes the order of the returned entries.
    schema(b, pg);
    database(session, b, d, pg);
    service(session, b, d);
    orders(session, b);
    transactions(session, b);
    items(session, b);
    invoices(session, b);
    return out;
}

}  // namespace kestro::test
