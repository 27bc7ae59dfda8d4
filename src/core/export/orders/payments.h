#pragma once
// Deposit payment file. It runs on the session's head office.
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

// What the window says of a payment run: what it wrote, or why it stopped.
std::string paymentSummary(Session& session, const Report& report);

}  // namespace kestro
