#pragma once
// The four writers: operation log, error log, on-screen log, status bar.
// None of them lets an error escape to its caller.
#include <exception>
#include <string>

#include "core/util/error.h"

namespace kestro {

class Session;

// Appends "YYYY-MM-DD HH:MM:SS => " + text + CR LF to the file (LogFile when empty).
void WriteLog(Session& session, const std::string& text, const std::string& file = "");

// Lines for the operation log written together: each as WriteLog writes it,
// stamped when added, appended when 64 KiB gather, on flush() and when it
// goes. A big day's thousands of warnings cost a few appends, not one each.
class LogBuffer {
public:
    explicit LogBuffer(Session& session) : session_(session) {}
    ~LogBuffer() { flush(); }
    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;
    void add(const std::string& text);
    void flush();

private:
    Session& session_;
    std::string bytes_;
};

// Writes what the session gathered in its log block (a pass's worker: one
// store-day's lines) to the operation log as one block.
void flushLogBlock(Session& session);

// The six-line error-log entry, as written to ErrFile. Any exception: one
// that is no Error of ours is number 5.
std::string errorEntry(Session& session, const std::string& tag, const std::exception& err);

// Appends one error-log entry for the error being handled. `where` (a store
// and date, say) goes before the error's own words.
void LogError(Session& session, const std::string& tag, const std::exception& err, const std::string& where = "");
// LogError, plus a beep and the entry in the operator's error box: first a
// line saying in plain words what to check (errorAdvice), then lines 2-6.
void ShowError(Session& session, const std::string& tag, const std::exception& err);

// What an operator should check for this error, in one Chinese sentence.
std::string errorAdvice(Session& session, const std::string& tag, const std::exception& err);

// Entries written to the error log by this session so far.
unsigned long errorEntriesWritten(Session& session);

// When the log is above session.env.logMaxBytes (or would be, with extra bytes
// more), it becomes path + ".1", replacing the older one kept there.
void rotateLog(Session& session, const std::string& path, long long extra = 0);

// The operation-log line an export's error path leaves: "ERR Near : " + the
// statement it built last.
void logErrNear(Session& session, const std::string& sql);

// A row of the on-screen log, and the message alone to the operation log.
void WriteFGLog(Session& session, const std::string& type, const std::string& message);

// A status-bar message with its flash and two beeps.
void DispElaMsg(Session& session, const std::string& message);

// The LOG folder of a folder (the current folder's "LOG" when folder is empty).
std::string logFolder(Session& session, const std::string& folder);
// folder's LOG folder, made when it is missing. False when it cannot be made.
bool makeLogFolder(Session& session, const std::string& folder);
// The per-store log of a day ("YYYY/MM/DD"): under dataDir's LOG folder, or
// under the program folder when that folder is missing. Always an absolute
// path. Throws 13 when day is no date.
std::string storeLogFile(Session& session, const std::string& dataDir, const std::string& storeId,
                         const std::string& day);

// True the first time this session meets the key on the day of its clock:
// a refusal that every order cycle meets is said once a day, not every few minutes.
bool firstToday(Session& session, const std::string& key);

// Any exception as the engine's error (number 5 for foreign ones).
Error asError(const std::exception& e);

// Runs one step that traps its own failure: an error is written under the
// tag (with a box when show is set) and false comes back.
template <typename F>
bool trap(Session& session, const std::string& tag, F&& fn, bool show = false) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        if (show)
            ShowError(session, tag, e);
        else
            LogError(session, tag, e);
    }
    return false;
}

}  // namespace kestro
