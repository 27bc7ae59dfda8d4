/*
 * Writes the operation log, the error log, the on-screen log and the status bar, and picks the
 * operator's advice for an error. Every file write ends in appendLog, which either gathers the
 * bytes in the session's log block or, under one process-wide mutex, rotates the file and then
 * appends to it. Failures while logging are turned into error-log entries through LogError, which
 * swallows its own failures. The session's log block, error count and said-once-today map are the
 * shared state. flushLogBlock detaches the block before writing it, so that the write reaches the
 * file instead of going back into the block.
 */
#include "core/app/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/app/env.h"
#include "core/app/operator.h"
#include "core/util/codec.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/app/session.h"

namespace kestro {

namespace {

// The entry is six lines: a description that spans lines (drivers send such)
// is folded into one.
std::string oneLine(const std::string& text) {
    // Each CR or LF becomes at most one blank, and none at the start. For example, "a\r\nb\n"
    // gives "a b".
    std::string r;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (!r.empty() && r.back() != ' ') r += ' ';
            continue;
        }
        r += c;
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// An exception that is not an Error is reported as kErrInvalidCall.
long numberOf(const std::exception& e) {
    const auto* x = dynamic_cast<const Error*>(&e);
    return x ? x->number() : kErrInvalidCall;
}

std::string entryBody(const std::string& tag, const std::exception& err, const std::string& where = "") {
    const long n = numberOf(err);
    std::string code = std::to_string(n);
    // A non-negative code gets a leading blank so that it lines up with a negative one: 13 gives "
    // 13" and -1 stays "-1".
    if (n >= 0) code = " " + code;
    const std::string text = where.empty() ? std::string(err.what()) : where + ": " + err.what();
    return "處理程序: (" + tag + ")\r\n" + "執行錯誤, 代碼: " + code + "\r\n" + "訊息: \r\n" + "     " + oneLine(text) +
           "\r\n" + "\r\n";
}

// Only the text is lowered, so `what` must already be in lower case. Bytes outside ASCII are
// compared as they stand.
bool contains(const std::string& text, const char* what) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(what) != std::string::npos;
}

// The stamp and the text are converted together, so the whole line is in the log's code page.
std::string logLine(Session& session, const std::string& text) {
    return toAnsi(formatDate(session.now(), "YYYY-MM-DD HH:MM:SS") + " => " + text + "\r\n");
}

// A pass's workers write to the same logs: a rotation and its append stay together.
std::mutex appending;

void appendLog(Session& session, const std::string& path, const std::string& bytes) {
    // A worker's operation-log lines wait for the end of its store-day.
    if (session.logBlock != nullptr && path == session.env.LogFile) {
        *session.logBlock += bytes;
        return;
    }
    // Held across the rotation and the append, so one worker cannot rename the file between
    // another's size check and its write.
    std::lock_guard<std::mutex> hold(appending);
    try {
        // The line's own size is counted, so the file rotates before an append would take it past
        // the limit.
        rotateLog(session, path, static_cast<long long>(bytes.size()));
    } catch (const std::exception& e) {
        // A log that cannot be rotated still takes the line, and says once a
        // day why it grows past LogMaxKB (in the operation log, unrotated).
        if (firstToday(session, "rotate " + path)) {
            try {
                // Written with appendBytes directly rather than through appendLog: the mutex is
                // already held and is not recursive.
                appendBytes(session.env.LogFile, logLine(session, "記錄檔無法更替(" + asError(e).description() +
                                                                      "),超過LogMaxKB仍繼續寫入: " + path));
            } catch (...) {
            }
        }
    }
    // A failing append throws to the caller. Every caller in this file catches it.
    appendBytes(path, bytes);
}

}  // namespace

void rotateLog(Session& session, const std::string& path, long long extra) {
    if (fileKind(path) != FileKind::File) return;  // a missing file is not an error; a link is refused by the append
    struct stat st {};
    // An empty file is never rotated, so one line longer than the limit still goes into a fresh
    // file.
    if (::lstat(path.c_str(), &st) != 0 || st.st_size == 0) return;
    // With a limit of 1000 bytes, a size of 900 and 150 bytes extra, 1050 is over the limit and
    // the file is renamed. With 100 bytes extra, 1000 is not over, so the line is appended.
    if (st.st_size + extra <= session.env.logMaxBytes) return;
    // One older file is kept: an operator can still read the last hours before it.
    renameFile(path, path + ".1");
}

void flushLogBlock(Session& session) {
    if (session.logBlock == nullptr || session.logBlock->empty()) return;
    std::string bytes;
    // The swap leaves the block empty before the write, and nulling the pointer makes appendLog
    // write to the file instead of gathering again. The pointer is put back afterwards, even when
    // the write failed.
    bytes.swap(*session.logBlock);
    std::string* block = session.logBlock;
    session.logBlock = nullptr;
    try {
        appendLog(session, session.env.LogFile, bytes);
    } catch (const std::exception& e) {
        LogError(session, "WriteLog:" + session.env.LogFile, e);
    }
    session.logBlock = block;
}

unsigned long errorEntriesWritten(Session& session) { return session.errorEntries; }

// The checks run in order, and the first match decides the advice. Disk full comes before name
// taken, then permission, then missing path, then a broken link, a connection failure, any other
// database error, and finally the number-only cases.
std::string errorAdvice(Session& session, const std::string& tag, const std::exception& err) {
    const long n = numberOf(err);
    const std::string d = err.what();
    const auto* db = dynamic_cast<const DbError*>(&err);
    // The advice follows what the error says happened, not a guess from its number.
    if (n == kErrDiskFull || contains(d, "no space")) return "磁碟空間已滿:請清出資料檔路徑所在磁碟的空間,再重新轉檔。";
    if (contains(d, "file exists") || contains(d, "not a folder") || contains(d, "not a directory") ||
        contains(d, "not a file") || contains(d, "symbolic link") || contains(d, "is a pipe") ||
        contains(d, "already holds another") || contains(d, "不是資料夾") || contains(d, "是連結") ||
        contains(d, "是管道"))
        return "名稱被佔用:錯誤訊息中的路徑上已有同名的檔案、資料夾或連結,請移除或改名後再重新轉檔。";
    if (n == kErrPermissionDenied || contains(d, "permission denied") || contains(d, "operation not permitted") ||
        contains(d, "read-only file system"))
        return "沒有寫入權限:請檢查資料檔路徑及程式資料夾的寫入權限。";
    if (n == kErrPathNotFound || n == kErrFileNotFound || n == kErrBadFileName || contains(d, "no such file"))
        return "找不到資料夾或檔案:請檢查設定頁的資料檔路徑。";
    if (dynamic_cast<const BrokenConnection*>(&err))
        return "與資料庫的連線中斷:轉檔結果以總部的記錄為準,下次轉檔時會自動確認;請檢查網路與資料庫主機。";
    // A negative error number counts as a database error even when the exception is not a DbError.
    const bool database = db || n < 0;
    // SQLSTATE class "08" is the connection-exception class. So "08006" gives the connection
    // advice, while "23505" falls through to the general database advice.
    if ((db && db->sqlState().rfind("08", 0) == 0) || contains(tag, "connect") || contains(d, "connect") ||
        contains(d, "server closed"))
        return "無法連線到資料庫:請檢查總部(HQX)或分店的資料庫主機是否開啟,以及主機名稱、連接埠、帳號與密碼。";
    if (database) return "資料庫讀寫失敗:請檢查總部(HQX)或分店的資料庫是否正常。";
    if (n == kErrPathFileAccess) return "無法存取檔案:請檢查錯誤訊息中的路徑。";
    if (n == kErrTypeMismatch) return "資料格式不正確:請檢查日期或數值。";
    return "處理時發生錯誤,詳細內容已寫入 " + session.env.baseName + ".ERR。";
}

// emplace leaves an existing entry untouched. A key met earlier today returns false. A key last
// met on an earlier day returns true and takes today's date.
bool firstToday(Session& session, const std::string& key) {
    const std::string today = formatDate(session.now(), "YYYYMMDD");
    auto [it, inserted] = session.saidOn.emplace(key, today);
    if (inserted) return true;
    if (it->second == today) return false;
    it->second = today;
    return true;
}

Error asError(const std::exception& e) {
    // Returned by value as an Error. Foreign exceptions keep their what() text under
    // kErrInvalidCall.
    if (auto k = dynamic_cast<const Error*>(&e)) return *k;
    return Error(kErrInvalidCall, e.what());
}

void WriteLog(Session& session, const std::string& text, const std::string& file) {
    const std::string& path = file.empty() ? session.env.LogFile : file;
    try {
        appendLog(session, path, logLine(session, text));
    } catch (const std::exception& e) {
        LogError(session, "WriteLog:" + path, e);
    }
}

// If the stamp cannot be built, the line is lost and the failure is logged. The buffer is written
// once it holds 64 KiB.
void LogBuffer::add(const std::string& text) {
    try {
        bytes_ += logLine(session_, text);
    } catch (const std::exception& e) {
        LogError(session_, "WriteLog:" + session_.env.LogFile, e);
    }
    if (bytes_.size() >= 64 * 1024) flush();
}

void LogBuffer::flush() {
    if (bytes_.empty()) return;
    std::string bytes;
    // The buffer is emptied before the append. Bytes whose append fails are dropped, not retried.
    bytes.swap(bytes_);
    try {
        // In a pass's worker, appendLog sends these bytes into the session's log block, not into
        // the file.
        appendLog(session_, session_.env.LogFile, bytes);
    } catch (const std::exception& e) {
        LogError(session_, "WriteLog:" + session_.env.LogFile, e);
    }
}

// The same entry LogError writes, without `where` and not converted with toAnsi.
std::string errorEntry(Session& session, const std::string& tag, const std::exception& err) {
    return "**記錄時間 - " + formatDate(session.now(), "YY/MM/DD, HH:MM:SS") + " \r\n" + entryBody(tag, err);
}

void LogError(Session& session, const std::string& tag, const std::exception& err, const std::string& where) {
    try {
        const std::string entry =
            "**記錄時間 - " + formatDate(session.now(), "YY/MM/DD, HH:MM:SS") + " \r\n" + entryBody(tag, err, where);
        appendLog(session, session.env.ErrFile, toAnsi(entry));
        // Counted only after the append succeeded.
        ++session.errorEntries;
    } catch (...) {
        // A broken error log costs the entry, nothing else.
    }
}

void ShowError(Session& session, const std::string& tag, const std::exception& err) {
    // Each operator call has its own guard, so a failing beep or box still lets the entry be
    // written.
    try {
        session.op().beep();
    } catch (...) {
    }
    LogError(session, tag, err);
    try {
        // The box shows the advice followed by the entry without its time line.
        session.op().errorBox(errorAdvice(session, tag, err) + "\r\n\r\n" + entryBody(tag, err));
    } catch (...) {
    }
}

void logErrNear(Session& session, const std::string& sql) { WriteLog(session, "ERR Near : " + sql); }

void WriteFGLog(Session& session, const std::string& type, const std::string& message) {
    // A failing logRow is logged under the tag, and the operation-log line is still written.
    trap(session, "fmKestro_WriteFGLog",
         [&] { session.op().logRow(formatDate(session.now(), "YYYY/MM/DD HH:mm:SS"), type, message); });
    WriteLog(session, message);
}

void DispElaMsg(Session& session, const std::string& message) {
    // show is set, so a failure opens an error box, and ShowError beeps once more.
    trap(
        session, "DispElaMsg",
        [&] {
            session.op().status(message, true);
            session.op().yield();
            session.op().beep();
            session.op().beep();
        },
        true);
}

std::string logFolder(Session& session, const std::string& folder) { return AddDirSep(folder) + "LOG"; }

// Only an Error from makeFolder is turned into false. Any other exception reaches the caller.
bool makeLogFolder(Session& session, const std::string& folder) {
    try {
        makeFolder(logFolder(session, folder));
        return true;
    } catch (const Error&) {
        return false;
    }
}

std::string storeLogFile(Session& session, const std::string& dataDir, const std::string& storeId,
                         const std::string& day) {
    std::string folder = logFolder(session, dataDir);
    // The LOG folder is not created here. When it is missing, the program folder is used instead.
    if (!DirExists(folder)) folder = session.env.progDir;
    std::error_code ec;
    // If the path cannot be made absolute, the folder is kept as it is.
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (!ec) folder = absolute.lexically_normal().string();
    auto d = parseDate(day);
    if (!d) throw Error(kErrTypeMismatch, "Type mismatch: " + day + " is not a date");
    const std::string ymd = formatDate(*d, "YYYYMMDD");
    // Built as folder/ymd/storeId_ymd.txt, where ymd is the day as YYYYMMDD.
    return folder + "/" + ymd + "/" + storeId + "_" + ymd + ".txt";
}

}  // namespace kestro
