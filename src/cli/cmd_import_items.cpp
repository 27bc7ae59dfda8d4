// import-items: apply a name,code file (UTF-8 or CP950, first line a header) to the
// ERP codes of menuitem, as the operator's "匯入單品代碼" does.
#include <cstdio>

#include "cli/command.h"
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
        const ImportSummary sum = importItemsCommand(session, args.value("FILE"), false);
        if (!sum.complete) {
            fail("處理失敗: " + sum.reason + " (lines before it are applied; see Kestro.ERR)");
            return 1;
        }
        std::printf("import-items: %s read as %s\n", args.value("FILE").c_str(), sum.readAs.c_str());
        std::printf("lines read: %ld\nnames updated (menuitem rows changed): %ld\nnames not found in menuitem: %zu\n",
                    sum.linesRead, sum.namesUpdated, sum.notFound.size());
        for (const std::string& name : sum.notFound) std::printf("  %s\n", name.c_str());
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeImportItemsCommand() { return std::make_unique<ImportItemsCommand>(); }

}  // namespace kestro::cli
