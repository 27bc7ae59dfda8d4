#pragma once
// Invoice export for chosen stores and an invoice date range: per store and
// POS terminal a fixed-width range file and void file, or, with the
// electronic-invoice switch, one invoice list per store turned into a
// workbook.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/report.h"
#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

struct InvoiceRequest {
    std::string dateB, dateE;         // the range as typed (trimmed here)
    std::vector<std::string> stores;  // store codes in the order chosen
    // Range and void files per POS, or one invoice list per store turned
    // into a workbook (the electronic-invoice switch).
    enum class Form { RangeFiles, Workbook } form = Form::RangeFiles;
};

// The operator's "轉出發票". The report lists the files written; invoices
// left out for want of a POS id are failures (store, numbers); stopped when a
// store ended the command (its reason shown and logged).
Report exportInvoices(Session& session, const InvoiceRequest& request);

// The NT amount of a range, rounded to a whole number. No value when the
// query failed (shown under fmKestro_GetNTAmt): a range must not go out with
// a made-up amount.
std::optional<double> GetNTAmt(Session& session, Connection& store, const std::string& first, const std::string& last);

// The NT amounts of many ranges (first and last invoice number each), as
// GetNTAmt gives them, in a statement per `chunk` ranges. No value when a
// batch failed (logged): the caller asks range by range, so a failure is
// reported for its own range.
std::optional<std::vector<double>> GetNTAmts(Session& session, Connection& store,
                                             const std::vector<std::pair<std::string, std::string>>& ranges,
                                             size_t chunk = 200);
// The statement for ranges[first, last), for tests and the log.
std::string ntAmtsSql(const std::vector<std::pair<std::string, std::string>>& ranges, size_t first, size_t last);

// InvMonth "YYYYMM" in the ROC form: year − 1911 with at least yearDigits
// digits, then the month. No value for anything but six digits of a year
// after 1911.
std::optional<std::string> rocInvMonth(const std::string& invMonth, int yearDigits);

}  // namespace kestro
