#pragma once
// Deposit payment file. It runs on the session's head office and hands its files off under
// the session's zipName, which the caller sets.
#include <string>

#include "core/app/session.h"

namespace kestro {

struct PayFileStats {
    int accounts = 0;  // account folders written to
    int files = 0;     // files handed off
    int payments = 0;  // payment records written
    int refused = 0;   // accounts or account-stores whose folder or file name would leave the data folder
};

// Deposit payments not yet sent, one file per bank account and store. True
// when the run ended normally: every claimed payment written, handed off and
// stamped, or nothing to send. False leaves the claimed payments for the next
// run; refused ones (see PayFileStats) are set back to unsent and the others go on.
bool GenPayFile(Session& session, PayFileStats* stats = nullptr);

struct PayCommandResult {
    enum class Outcome {
        Done,            // sent (or nothing to send)
        ServiceRunning,  // refused: "請先暫停服務"
        NotDone,         // the run ended early; the payments go with the next run
    };
    Outcome outcome = Outcome::Done;
    PayFileStats stats;
};

// The operator's "轉出訂金付款檔": refused while the service runs, else a
// fresh archive name and GenPayFile.
PayCommandResult genPayFileCommand(Session& session, bool serviceRunning);

}  // namespace kestro
