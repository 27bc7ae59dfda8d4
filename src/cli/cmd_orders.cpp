// orders: the customer order export, automatic (new or changed orders) or
// every order of one order date.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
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

    std::vector<Option> options() const override { return {{"--date", "DATE", "every order of that order date"}}; }

    void check(const Args& args) const override {
        if (args.has("--date")) parseDateArg(args.value("--date"));
    }

protected:
    int run(Session& session, const Args& args) override {
        const std::string date = args.has("--date") ? parseDateArg(args.value("--date")) : std::string();
        size_t names = ItemErr(session).size();
        Report r = GenPOFile(
            session,
            {newZipName(session), date.empty() ? OrderRequest::Mode::Automatic : OrderRequest::Mode::OrderDate, date});
        // The list dies with the process; the desktop program keeps it in its window.
        if (ItemErr(session).size() > names) SaveItemErr(session);
        return printReport(
            session, r, "orders " + (date.empty() ? std::string("(automatic)") : date),
            {{"stores", "store(s)"}, {"orders", "order(s) written"}, {"skipped", "unchanged order(s) skipped"}});
    }
};

}  // namespace

std::unique_ptr<Command> makeOrdersCommand() { return std::make_unique<OrdersCommand>(); }

}  // namespace kestro::cli
