// invoices: the invoice range and void files of chosen stores and dates, or
// with --workbook the invoice list workbook, as the operator's "轉出發票" runs it.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
#include "cli/head_office.h"
#include "core/export/invoice/invoice.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

// The fifth field of each Option is true, so parse refuses a line without --from, --to or --stores
// before check runs.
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

    // Both dates are checked before any work. run parses them again to get the YYYY/MM/DD text,
    // and their order is not compared here.
    void check(const Args& args) const override {
        parseDateArg(args.value("--from"));
        parseDateArg(args.value("--to"));
    }

protected:
    int run(Session& session, const Args& args) override {
        InvoiceRequest request;
        request.dateB = parseDateArg(args.value("--from"));
        request.dateE = parseDateArg(args.value("--to"));
        // A trailing or doubled comma names no store.
        for (const std::string& s : split(args.value("--stores"), ","))
            if (!trim(s).empty()) request.stores.push_back(trim(s));
        // The default is range and void files; --workbook changes only the form and uses the same
        // dates and stores.
        request.form = args.has("--workbook") ? InvoiceRequest::Form::Workbook : InvoiceRequest::Form::RangeFiles;
        const Report r = exportInvoices(session, request);
        // Each file path goes to standard output on a line of its own, ahead of the summary.
        for (const std::string& f : r.files) std::printf("%s\n", f.c_str());
        return printReport(session, r, "invoices", {{"files", "file(s) written"}});
    }
};

}  // namespace

std::unique_ptr<Command> makeInvoicesCommand() { return std::make_unique<InvoicesCommand>(); }

}  // namespace kestro::cli
