// export-day: re-export one business date, for one store or all stores, or
// only the customer orders of that order date.
#include <cstdio>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/export/orders/reexport.h"
#include "core/items/itemcodes.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

class ExportDayCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "export-day"; }
    std::string description() const override {
        return "re-export a date (one store or all); --orders-only: customer orders of that order date";
    }

    std::vector<Operand> operands() const override { return {{"DATE"}}; }
    std::vector<Option> options() const override {
        return {{"--store", "ID", "only this store", "a store ID"}, {"--orders-only", "", "customer orders of that order date"}};
    }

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
        const std::string date = parseDateArg(args.value("DATE"));
        const std::string store = args.value("--store");
        const bool ordersOnly = args.has("--orders-only");

        size_t names = ItemErr(session).rows().size();
        ReExportResult r = reExportDay(session, date, store, ordersOnly, false);
        // GenTxnFile saves the list itself; the order export leaves it to the window.
        if (ordersOnly && ItemErr(session).rows().size() > names) SaveItemErr(session);
        if (ordersOnly) {
            std::printf("export-day %s --orders-only: %d store(s), %d order(s) written\n", date.c_str(),
                        r.orders.stores, r.orders.orders);
            if (r.orders.refused > 0) {
                fail(std::to_string(r.orders.refused) +
                     " store(s) refused: their store number cannot be part of a file name (see Kestro.LOG); their "
                     "orders stay unmarked");
                return 1;
            }
            if (!r.allDone()) {
                fail("the order export ended early or a file could not be archived (see Kestro.ERR and "
                     "Kestro.LOG)");
                return 1;
            }
            return 0;
        }
        if (r.outcome == ReExportResult::Outcome::UnknownStore) {
            fail("store '" + store + "' is not in table store; nothing was exported");
            return 1;
        }
        if (r.outcome == ReExportResult::Outcome::StoppedEarly) {
            fail("the re-export stopped early: a store without a catalog name (compno) or an error (see the logs)");
            return 1;
        }
        std::printf("export-day %s: %d store-day(s) exported, %d failed, %d store(s) unreachable\n", date.c_str(),
                    r.generated, r.failed, r.unreachable);
        if (r.days == 0) {
            fail("ERPLog has no business date " + date + (store.empty() ? "" : " for store " + store) +
                 "; nothing was exported");
            return 1;
        }
        if (!r.allDone()) {
            fail("not every store-day was exported (see Kestro.LOG and Kestro.ERR)");
            return 1;
        }
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeExportDayCommand() { return std::make_unique<ExportDayCommand>(); }

}  // namespace kestro::cli
