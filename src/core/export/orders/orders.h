#pragma once
// Customer order export and deposit payment file. Both run on MainConn and
// hand their files off under ZipName, which the caller sets.
#include <string>

namespace kestro {

// What one customer order run did, for the caller's summary.
struct POExportStats {
    int stores = 0;   // stores whose orders were read
    int orders = 0;   // orders written
    int skipped = 0;  // unchanged since their last export (automatic mode only)
};

// Automatic mode: orders shipping from yesterday on that are new or changed
// since their last export. True when the run reached its end without a
// trapped error and every file was handed off.
bool GenPOFile(POExportStats* stats = nullptr);
// Every order of that order date, marked ones included. A date that does not
// read as one selects nothing.
bool GenPOFile(const std::string& orderDate, POExportStats* stats = nullptr);

struct PayFileStats {
    int accounts = 0;  // account folders written to
    int files = 0;     // files handed off
    int payments = 0;  // payment records written
};

// Deposit payments not yet sent, one file per bank account and store. True
// when the run ended normally: every claimed payment written, handed off and
// stamped, or nothing to send. False leaves the claimed payments for the next run.
bool GenPayFile(PayFileStats* stats = nullptr);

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
PayCommandResult genPayFileCommand(bool serviceRunning);

}  // namespace kestro
