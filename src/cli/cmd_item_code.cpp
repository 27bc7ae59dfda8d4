// item-code: set the ERP code of every menuitem row of one name, as the
// operator's "修改代碼" does; the command line is the confirmation.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
#include "cli/head_office.h"
#include "core/items/maintenance.h"

namespace kestro::cli {

namespace {

class ItemCodeCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "item-code"; }
    std::string description() const override { return "set the ERP code of every menuitem row of that name"; }
    std::vector<Operand> operands() const override { return {{"NAME"}, {"CODE"}}; }

protected:
    int run(Session& session, const Args& args) override {
        return printReport(session, updateItemCode(session, args.value("NAME"), args.value("CODE")), "item-code",
                           {{"rows", "row(s) updated"}});
    }
};

}  // namespace

std::unique_ptr<Command> makeItemCodeCommand() { return std::make_unique<ItemCodeCommand>(); }

}  // namespace kestro::cli
