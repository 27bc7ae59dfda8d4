// orders: the customer order export, automatic (new or changed orders) or
// every order of one order date.
#include <cstdio>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/app/session.h"
#include "core/export/orders/orders.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"

namespace kestro::cli {

namespace {

class OrdersCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "orders"; }
    std::string description() const override {
        return "customer order export: new or changed orders shipping from yesterday on; "
               "--date: every order of that order date";
    }

    std::vector<Option> options() const override {
        return {{"--date", "DATE", "every order of that order date"}};
    }

    void check(const Args& args) const override {
        if (args.has("--date")) parseDateArg(args.value("--date"));
    }

protected:
    int run(Session& session, const Args& args) override {
        const std::string date = args.has("--date") ? parseDateArg(args.value("--date")) : std::string();

        session.zipName = newZipName(session);
        size_t names = ItemErr(session).rows().size();
        POExportStats st;
        bool ok = date.empty() ? GenPOFile(session, &st) : GenPOFile(session, date, &st);
        // The list dies with the process; the desktop program keeps it in its window.
        if (ItemErr(session).rows().size() > names) SaveItemErr(session);

        std::printf("orders %s: %d store(s), %d order(s) written, %d unchanged order(s) skipped\n",
                    date.empty() ? "(automatic)" : date.c_str(), st.stores, st.orders, st.skipped);
        if (st.refused > 0) {
            fail(std::to_string(st.refused) +
                 " store(s) refused: their store number cannot be part of a file name (see Kestro.LOG); their "
                 "orders stay unmarked");
            return 1;
        }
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
