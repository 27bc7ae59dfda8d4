// orders: the customer order export, automatic (new or changed orders) or
// every order of one order date.
#include <cstdio>

#include "cli/command.h"
#include "cli/common.h"
#include "core/export/orders/orders.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"

namespace kestro::cli {

namespace {

class OrdersCommand : public Command {
public:
    std::string name() const override { return "orders"; }
    std::string usage() const override { return "[--date DATE]"; }
    std::string description() const override {
        return "customer order export: new or changed orders shipping from yesterday on; "
               "--date: every order of that order date";
    }

    int execute(const std::vector<std::string>& args) override {
        std::string date;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--date") {
                if (i + 1 >= args.size()) throw UsageError{"--date needs a DATE"};
                date = parseDateArg(args[++i]);
            } else if (!args[i].empty() && args[i][0] == '-') {
                throw UsageError{"unknown option " + args[i]};
            } else {
                throw UsageError{"unexpected argument " + args[i]};
            }
        }
        if (!checkProvider() || !connectHeadOffice()) return 1;

        setZipName(newZipName());
        size_t names = ItemErr().rows().size();
        POExportStats st;
        bool ok = date.empty() ? GenPOFile(&st) : GenPOFile(date, &st);
        // The list dies with the process; the desktop program keeps it in its window.
        if (ItemErr().rows().size() > names) SaveItemErr();

        std::printf("orders %s: %d store(s), %d order(s) written, %d unchanged order(s) skipped\n",
                    date.empty() ? "(automatic)" : date.c_str(), st.stores, st.orders, st.skipped);
        if (!ok) {
            fail("the order export ended early or a file could not be archived (see Kestro.ERR and Kestro.LOG); "
                 "orders left unmarked go out with the next run");
            return 1;
        }
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeOrdersCommand() { return std::make_unique<OrdersCommand>(); }

}  // namespace kestro::cli
