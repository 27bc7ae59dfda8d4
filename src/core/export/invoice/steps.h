#pragma once
// Steps both invoice variants share: the request checks, opening a store,
// its INVHEAD1 parameter, file names from database values, whole-file writes.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"
#include "core/db/connection.h"
#include "core/db/lock.h"

namespace kestro::inv {

// What a run of either form did, as it goes.
struct Outcome {
    bool finished = false;           // every store done, the closing message shown
    std::string reason;              // otherwise why: the message shown or logged last
    std::vector<std::string> files;  // what was written, in order (range/void files, or workbooks)
    // Invoices left out for want of a POS id: store → their numbers.
    std::vector<std::pair<std::string, std::vector<std::string>>> leftOut;
    size_t leftOutCount() const;
    // What leftOut says in one line: "N 張 ... A001: 1, 2; A002: 3".
    std::string leftOutText() const;
};

// The two forms.
Outcome exportRangeFiles(Session& session, const std::string& dateB, const std::string& dateE,
                         const std::vector<std::string>& stores);
Outcome ExportInv2(Session& session, const std::string& dateB, const std::string& dateE,
                   const std::vector<std::string>& stores);

// The date and store checks. A refusal is shown on the status bar, put into
// reason, and gives false.
bool checkRequest(Session& session, const std::string& b, const std::string& e, const std::vector<std::string>& stores,
                  std::string& reason);

// What a run holds from its opening to its end: the data folder, the dates
// trimmed, the head office and its lock.
struct Opened {
    std::string folder, b, e;
    ConnPtr main;
    std::optional<HeadOfficeLock> lock;
};

// The opening steps of both variants: the data folder, the request checks,
// the head office and its lock, held for the whole run (two installations
// would write the same files). False, as checkRequest, for a refused
// request; throws when the head office cannot be reached or is locked.
bool openRun(Session& session, const std::string& dateB, const std::string& dateE,
             const std::vector<std::string>& stores, Opened& run, std::string& reason);

// The store's catalog from table store, and storeConn (re)opened on it. A
// failure is shown with its message, put into reason, and gives false.
bool openStore(Session& session, Connection& main, const std::string& storeId, ConnPtr& storeConn, std::string& reason);

// ParamValue of the INVHEAD1 row of xxparam; no value when there is no row.
std::optional<std::string> invHead1(Connection& store);

// Replaces the file with these lines (CP950, CR LF each). The old file goes
// first, so a failure leaves no file rather than an earlier run's or a torn
// one. Throws.
void replaceFile(const std::string& path, const std::vector<std::string>& lines);

// The closing box of a run that went through every store: "發票檔已轉出!!"
// when files were written, and which stores had no invoices in the range.
// notes: lines ("\r\n" first) said after the outcome, such as a workbook
// left as it was.
// leftOut: what Outcome::leftOutText says, said first.
void announceOutcome(Session& session, const std::vector<std::string>& files,
                     const std::vector<std::string>& storesWithout, const std::string& notes = "",
                     const std::string& leftOut = "");

// The box of a run stopped at a store (no InvHead1): the reason, and what
// the stores before it wrote.
void announceStop(Session& session, const std::string& reason, size_t filesWritten);

}  // namespace kestro::inv
