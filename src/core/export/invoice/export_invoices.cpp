// The operator's "轉出發票": range and void files per POS
// (range_files.cpp), or the invoice list workbook (invoice_list.cpp and
// csvtoxls.cpp), and what the command reports.
#include "core/app/report.h"
#include "core/export/invoice/invoice.h"
#include "core/export/invoice/steps.h"

namespace kestro {

namespace {

Report reportOf(const inv::Outcome& o) {
    Report r;
    r.command = "invoices";
    r.files = o.files;
    r.add("files", static_cast<long>(o.files.size()));
    for (const auto& [store, numbers] : o.leftOut)
        for (const auto& n : numbers) r.failed.push_back({store, "", "invoice " + n + " has no POS id: left out"});
    if (!o.finished) r.stopAt(Report::Stop::Error, o.reason);
    return r;
}

}  // namespace

Report exportInvoices(Session& session, const InvoiceRequest& request) {
    if (request.form == InvoiceRequest::Form::Workbook)
        return reportOf(inv::ExportInv2(session, request.dateB, request.dateE, request.stores));
    return reportOf(inv::exportRangeFiles(session, request.dateB, request.dateE, request.stores));
}

}  // namespace kestro
