// import-items: apply a name,code file (UTF-8 or CP950, first line a header) to the
// ERP codes of menuitem, as the operator's "匯入單品代碼" does.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
#include "cli/head_office.h"
#include "core/items/maintenance.h"

namespace kestro::cli {

namespace {

class ImportItemsCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "import-items"; }
    std::string description() const override { return "apply a name,code file to menuitem"; }
    std::vector<Operand> operands() const override { return {{"FILE", true, true}}; }

protected:
    int run(Session& session, const Args& args) override {
        const Report r = importItemsCommand(session, args.value("FILE"));
        if (!r.notes.empty())
            std::printf("import-items: %s read as %s\n", args.value("FILE").c_str(), r.notes.front().c_str());
        const int status =
            printReport(session, r, "import-items", {{"lines", "line(s) read"}, {"names", "menuitem row(s) changed"}});
        // Listed after the summary: a name not found is no failure of the command.
        for (const std::string& name : r.unmatched) std::printf("  not in menuitem: %s\n", name.c_str());
        if (r.stop != Report::Stop::None) fail("the lines before the one that stopped it are applied (see Kestro.ERR)");
        return status;
    }
};

}  // namespace

std::unique_ptr<Command> makeImportItemsCommand() { return std::make_unique<ImportItemsCommand>(); }

}  // namespace kestro::cli
