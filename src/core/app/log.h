#pragma once
// The four writers: operation log, error log, on-screen log, status bar.
// None of them lets an error escape to its caller.
#include <exception>
#include <string>

#include "core/util/error.h"

namespace kestro {

// Appends "YYYY-MM-DD HH:MM:SS => " + text + CR LF to the file (LogFile when empty).
void WriteLog(const std::string& text, const std::string& file = "");

// The six-line error-log entry, as written to ErrFile.
std::string errorEntry(const std::string& tag, const Error& err);

// Appends one error-log entry for the error being handled.
void LogError(const std::string& tag, const Error& err);
// LogError, plus a beep and the entry in the operator's error box: first a
// line saying in plain words what to check (errorAdvice), then lines 2-6.
void ShowError(const std::string& tag, const Error& err);

// What an operator should check for this error, in one Chinese sentence.
std::string errorAdvice(const std::string& tag, const Error& err);

// Entries written to the error log by this process so far.
unsigned long errorEntriesWritten();

// When the log is above env().logMaxBytes (or would be, with extra bytes
// more), it becomes path + ".1", replacing the older one kept there.
void rotateLog(const std::string& path, long long extra = 0);

// The operation-log line an export's error path leaves: "ERR Near : " + the
// statement it built last.
void logErrNear(const std::string& sql);

// A row of the on-screen log, and the message alone to the operation log.
void WriteFGLog(const std::string& type, const std::string& message);

// A status-bar message with its flash and two beeps.
void DispElaMsg(const std::string& message);

// The operator's export buttons while the service runs: "請先暫停服務" in an
// OK-only box, and true (refused). False when the service is stopped.
bool refuseWhileServiceRuns(bool serviceRunning);

// The LOG folder of a folder (the current folder's "LOG" when folder is empty).
std::string logFolder(const std::string& folder);
// folder's LOG folder, made when it is missing. False when it cannot be made.
bool makeLogFolder(const std::string& folder);
// The per-store log of a day ("YYYY/MM/DD"): under dataDir's LOG folder, or
// under the program folder when that folder is missing. Always an absolute
// path. Throws 13 when day is no date.
std::string storeLogFile(const std::string& dataDir, const std::string& storeId, const std::string& day);

// Any exception as the engine's error (number 5 for foreign ones).
Error asError(const std::exception& e);

// Runs one step that traps its own failure: an error is written under the
// tag (with a box when show is set) and false comes back.
template <typename F>
bool trap(const std::string& tag, F&& fn, bool show = false) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        if (show)
            ShowError(tag, asError(e));
        else
            LogError(tag, asError(e));
    }
    return false;
}

}  // namespace kestro
