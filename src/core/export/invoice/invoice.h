#pragma once
// Invoice export for chosen stores and an invoice date range: per store and
// POS terminal a fixed-width range file and void file, or, with the
// electronic-invoice switch, one invoice list per store turned into a
// workbook.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

struct InvExportResult {
    bool finished = false;           // every store done, the closing message shown
    std::string reason;              // otherwise why: the message shown or logged last
    std::vector<std::string> files;  // what was written, in order (range/void files, or workbooks)
    // Invoices left out for want of a POS id: store → their numbers. A run
    // that left any out did not do all its work, finished or not.
    std::vector<std::pair<std::string, std::vector<std::string>>> leftOut;
    size_t leftOutCount() const {
        size_t n = 0;
        for (const auto& [store, numbers] : leftOut) n += numbers.size();
        return n;
    }
    // What leftOut says in one line: "N 張 ... A001: 1, 2; A002: 3".
    std::string leftOutText() const;
};

// The operator's "轉出發票". dateB/dateE: the range as typed (trimmed here);
// stores: store codes in the order chosen; useInvE: the workbook variant;
// serviceRunning: whether the service timer runs (the command refuses).
InvExportResult exportInvoices(Session& session, const std::string& dateB, const std::string& dateE,
                               const std::vector<std::string>& stores, bool useInvE, bool serviceRunning = false);

// The workbook variant, one invoice list and workbook per store.
InvExportResult ExportInv2(Session& session, const std::string& dateB, const std::string& dateE, const std::vector<std::string>& stores);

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
