// export-day: re-export one business date, for one store or all stores, or
// only the customer orders of that order date.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
#include "cli/head_office.h"
#include "core/export/orders/reexport.h"
#include "core/items/itemcodes.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

// A HeadOfficeCommand, so HQX is connected before run. check runs first and refuses bad lines
// without touching the database.
class ExportDayCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "export-day"; }
    std::string description() const override {
        return "re-export a date (one store or all); --orders-only: customer orders of that order date";
    }

    std::vector<Operand> operands() const override { return {{"DATE"}}; }
    std::vector<Option> options() const override {
        return {{"--store", "ID", "only this store", "a store ID"},
                {"--orders-only", "", "customer orders of that order date"}};
    }

    // Checks in order: the date, then a blank store, then the clash between --orders-only and
    // --store. The first one that fails is the one reported.
    void check(const Args& args) const override {
        parseDateArg(args.value("DATE"));
        // An empty store would select every store.
        if (args.has("--store") && trim(args.value("--store")).empty())
            throw UsageError{"--store needs a store ID, not an empty text"};
        if (args.has("--orders-only") && args.has("--store"))
            throw UsageError{"--orders-only exports every store; drop --store"};
    }

protected:
    int run(Session& session, const Args& args) override {
        ReExportRequest request;
        // The date is parsed again here to get its YYYY/MM/DD form, which goes into both the
        // request and the report title.
        request.date = parseDateArg(args.value("DATE"));
        // This is empty when --store is absent, and that selects every store. check has already
        // refused a blank one.
        request.storeId = args.value("--store");
        const bool ordersOnly = args.has("--orders-only");
        request.what = ordersOnly ? ReExportRequest::What::OrdersOnly : ReExportRequest::What::Days;
        // The count of the list before the export is taken so that it is saved only when the
        // export added entries.
        size_t names = ItemErr(session).size();
        const Report r = reExportDay(session, request);
        // GenTxnFile saves the list itself; the order export leaves it to the window.
        if (ordersOnly && ItemErr(session).size() > names) SaveItemErr(session);
        // The orders-only report has its own labels and skips the check for a missing business
        // date below.
        if (ordersOnly)
            return printReport(session, r, "export-day " + request.date + " --orders-only",
                               {{"stores", "store(s)"}, {"orders", "order(s) written"}});
        const int status = printReport(
            session, r, "export-day " + request.date,
            {{"store-days", "store-day(s) exported"}, {kFailed, "failed"}, {kUnreachable, "store(s) unreachable"}});
        // Even when printReport says the run went well, zero selected days means the date has no
        // ERPLog rows. Given only --store, the message names that store and the exit status is 1.
        if (r.ok() && r.count("selected") == 0) {
            fail("ERPLog has no business date " + request.date +
                 (request.storeId.empty() ? "" : " for store " + request.storeId) + "; nothing was exported");
            return 1;
        }
        return status;
    }
};

}  // namespace

std::unique_ptr<Command> makeExportDayCommand() { return std::make_unique<ExportDayCommand>(); }

}  // namespace kestro::cli
