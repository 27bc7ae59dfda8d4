// export-day: re-export one business date, for one store or all stores, or
// only the customer orders of that order date.
#include <cstdio>

#include "cli/command.h"
#include "cli/common.h"
#include "core/export/orders/reexport.h"
#include "core/items/itemcodes.h"

namespace kestro::cli {

namespace {

class ExportDay : public Command {
public:
    std::string name() const override { return "export-day"; }
    std::string usage() const override { return "DATE [--store ID] [--orders-only]"; }
    std::string description() const override {
        return "re-export a date (one store or all); --orders-only: customer orders of that order date";
    }

    int execute(const std::vector<std::string>& args) override {
        std::string date, store;
        bool ordersOnly = false;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--store") {
                if (i + 1 >= args.size()) throw UsageError{"--store needs a store ID"};
                store = args[++i];
            } else if (args[i] == "--orders-only") {
                ordersOnly = true;
            } else if (!args[i].empty() && args[i][0] == '-') {
                throw UsageError{"unknown option " + args[i]};
            } else if (date.empty()) {
                date = parseDateArg(args[i]);
            } else {
                throw UsageError{"one DATE only"};
            }
        }
        if (date.empty()) throw UsageError{"DATE is missing"};
        if (ordersOnly && !store.empty()) throw UsageError{"--orders-only exports every store; drop --store"};
        if (!checkProvider() || !connectHeadOffice()) return 1;

        size_t names = ItemErr().rows().size();
        ReExportResult r = reExportDay(date, store, ordersOnly, false);
        // GenTxnFile saves the list itself; the order export leaves it to the window.
        if (ordersOnly && ItemErr().rows().size() > names) SaveItemErr();
        if (ordersOnly) {
            std::printf("export-day %s --orders-only: %d store(s), %d order(s) written\n", date.c_str(),
                        r.orders.stores, r.orders.orders);
            if (!r.allDone()) {
                fail("the order export ended early or a file could not be archived (see Kestro.ERR and "
                     "Kestro.LOG)");
                return 1;
            }
            return 0;
        }
        if (r.outcome == ReExportResult::Outcome::StoppedEarly) {
            fail("the re-export stopped early: a store without a catalog name (compno) or an error (see the logs)");
            return 1;
        }
        std::printf("export-day %s: %d store-day(s) exported, %d failed, %d store(s) unreachable\n", date.c_str(),
                    r.generated, r.failed, r.unreachable);
        if (!r.allDone()) {
            fail("not every store-day was exported (see Kestro.LOG and Kestro.ERR)");
            return 1;
        }
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeExportDay() { return std::make_unique<ExportDay>(); }

}  // namespace kestro::cli
