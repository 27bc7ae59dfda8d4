// invoices: the invoice range and void files of chosen stores and dates, or
// with --workbook the invoice list workbook, as the operator's "轉出發票" runs it.
#include <cstdio>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/export/invoice/invoice.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

class InvoicesCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "invoices"; }
    std::string description() const override {
        return "invoice range and void files per store and POS, or with --workbook the invoice list workbook";
    }
    std::vector<Option> options() const override {
        return {{"--from", "DATE", "first invoice date (OPDate)", "a date", true},
                {"--to", "DATE", "last invoice date", "a date", true},
                {"--stores", "ID[,ID...]", "the stores, in this order", "store IDs", true},
                {"--workbook", "", "the invoice list workbook (electronic-invoice layout) instead", "", false}};
    }

    void check(const Args& args) const override {
        parseDateArg(args.value("--from"));
        parseDateArg(args.value("--to"));
    }

protected:
    int run(Session& session, const Args& args) override {
        // A trailing or doubled comma names no store.
        std::vector<std::string> stores;
        for (const std::string& s : split(args.value("--stores"), ","))
            if (!trim(s).empty()) stores.push_back(trim(s));
        // No service timer runs in this process.
        InvExportResult r = exportInvoices(session, parseDateArg(args.value("--from")), parseDateArg(args.value("--to")),
                                           stores, args.has("--workbook"), false);
        for (const std::string& f : r.files) std::printf("%s\n", f.c_str());
        std::printf("invoices: %zu file(s) written\n", r.files.size());
        if (!r.leftOut.empty()) {
            std::string list;
            for (const auto& [store, numbers] : r.leftOut)
                for (const auto& n : numbers) list += (list.empty() ? "" : ", ") + store + " " + n;
            fail(std::to_string(r.leftOutCount()) + " invoice(s) without a POS id were left out (see Kestro.ERR): " + list);
        }
        if (!r.finished) {
            fail("the invoice export did not finish: " + r.reason);
            return 1;
        }
        return r.leftOut.empty() ? 0 : 1;
    }
};

}  // namespace

std::unique_ptr<Command> makeInvoicesCommand() { return std::make_unique<InvoicesCommand>(); }

}  // namespace kestro::cli
