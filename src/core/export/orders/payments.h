#pragma once
// Deposit payment file. It runs on the session's head office.
#include <set>
#include <string>

#include "core/app/report.h"
#include "core/app/session.h"

namespace kestro {

// Deposit payments not yet sent, one file per bank account and store, into
// the archive zipName of each account's folder. The report counts accounts,
// payments and files; a refused account or store (its name would leave the
// data folder, its number is another's) is set back to unsent and the
// others go on; stopped when the run ended early, its claimed payments left
// for the next run.
Report GenPayFile(Session& session, const std::string& zipName);

// The operator's "轉出訂金付款檔": a fresh archive name and GenPayFile.
Report genPayFileCommand(Session& session);

// Whether a file of the data folder is named as a payment run names its
// files: "SQ" + a store number of the books (storeNumbers: upper-cased,
// trailing blanks off) or the shared "S510", + YYMMDD + ".txt". The data
// folder is shared: any other name is someone else's.
bool paymentFileName(const std::string& name, const std::set<std::string>& storeNumbers);

// What the window says of a payment run: what it wrote, or why it stopped.
std::string paymentSummary(Session& session, const Report& report);

}  // namespace kestro
