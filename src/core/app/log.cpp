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

std::string entryBody(const std::string& tag, const Error& err) {
    std::string code = std::to_string(err.number());
    if (err.number() >= 0) code = " " + code;
    return "處理程序: (" + tag + ")\r\n" + "執行錯誤, 代碼: " + code + "\r\n" + "訊息: \r\n" +
           "     " + oneLine(err.description()) + "\r\n" + "\r\n";
}

std::atomic<unsigned long> entriesWritten{0};

bool contains(const std::string& text, const char* what) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(what) != std::string::npos;
}

void appendLog(const std::string& path, const std::string& bytes) {
    try {
        rotateLog(path, static_cast<long long>(bytes.size()));
    } catch (...) {
        // A log that cannot be rotated still takes the line.
    }
    appendBytes(path, bytes);
}

}  // namespace

void rotateLog(const std::string& path, long long extra) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return;  // a missing file is not an error
    if (st.st_size + extra <= env().logMaxBytes) return;
    // One older file is kept: an operator can still read the last hours before it.
    if (std::rename(path.c_str(), (path + ".1").c_str()) != 0)
        throw Error(kErrPathFileAccess, "Path/File access error: " + path);
}

unsigned long errorEntriesWritten() { return entriesWritten.load(); }

std::string errorAdvice(const std::string& tag, const Error& err) {
    const long n = err.number();
    const std::string d = err.description();
    if (n == kErrDiskFull || contains(d, "no space"))
        return "磁碟空間已滿:請清出資料檔路徑所在磁碟的空間,再重新轉檔。";
    if (n == kErrPermissionDenied || n == kErrPathFileAccess || contains(d, "permission denied"))
        return "無法寫入檔案:請檢查資料檔路徑及程式資料夾的寫入權限。";
    if (n == kErrPathNotFound || n == kErrFileNotFound || n == kErrBadFileName)
        return "找不到資料夾或檔案:請檢查設定頁的資料檔路徑。";
    const bool database = !err.sqlState().empty() || !err.sql().empty() || n < 0;
    if (err.sqlState().rfind("08", 0) == 0 || contains(tag, "connect") || contains(d, "connect") ||
        contains(d, "server closed"))
        return "無法連線到資料庫:請檢查總部(HQX)或分店的資料庫主機是否開啟,以及主機名稱、連接埠、帳號與密碼。";
    if (database) return "資料庫讀寫失敗:請檢查總部(HQX)或分店的資料庫是否正常。";
    if (n == kErrTypeMismatch) return "資料格式不正確:請檢查日期或數值。";
    return "處理時發生錯誤,詳細內容已寫入 " + env().baseName + ".ERR。";
}

Error asError(const std::exception& e) {
    if (auto k = dynamic_cast<const Error*>(&e)) return *k;
    return Error(kErrInvalidCall, e.what());
}

void WriteLog(const std::string& text, const std::string& file) {
    const std::string& path = file.empty() ? env().LogFile : file;
    try {
        std::string line = formatDate(now(), "YYYY-MM-DD HH:MM:SS") + " => " + text + "\r\n";
        appendLog(path, toAnsi(line));
    } catch (const std::exception& e) {
        LogError("WriteLog:" + path, asError(e));
    }
}

std::string errorEntry(const std::string& tag, const Error& err) {
    return "**記錄時間 - " + formatDate(now(), "YY/MM/DD, HH:MM:SS") + " \r\n" + entryBody(tag, err);
}

void LogError(const std::string& tag, const Error& err) {
    try {
        appendLog(env().ErrFile, toAnsi(errorEntry(tag, err)));
        ++entriesWritten;
    } catch (...) {
        // A broken error log costs the entry, nothing else.
    }
}

void ShowError(const std::string& tag, const Error& err) {
    try {
        op().beep();
    } catch (...) {
    }
    LogError(tag, err);
    try {
        op().errorBox(errorAdvice(tag, err) + "\r\n\r\n" + entryBody(tag, err));
    } catch (...) {
    }
}

bool refuseWhileServiceRuns(bool serviceRunning) {
    if (!serviceRunning) return false;
    op().confirm("請先暫停服務", "", true);
    return true;
}

void logErrNear(const std::string& sql) { WriteLog("ERR Near : " + sql); }

void WriteFGLog(const std::string& type, const std::string& message) {
    trap("fmKestro_WriteFGLog",
         [&] { op().logRow(formatDate(now(), "YYYY/MM/DD HH:mm:SS"), type, message); });
    WriteLog(message);
}

void DispElaMsg(const std::string& message) {
    trap(
        "DispElaMsg",
        [&] {
            op().status(message, true);
            op().yield();
            op().beep();
            op().beep();
        },
        true);
}

std::string logFolder(const std::string& folder) { return AddDirSep(folder) + "LOG"; }

bool makeLogFolder(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path log = logFolder(folder);
    return std::filesystem::is_directory(log, ec) || std::filesystem::create_directory(log, ec);
}

std::string storeLogFile(const std::string& dataDir, const std::string& storeId, const std::string& day) {
    std::string folder = logFolder(dataDir);
    if (!DirExists(folder)) folder = env().progDir;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (!ec) folder = absolute.lexically_normal().string();
    auto d = parseDate(day);
    if (!d) throw Error(kErrTypeMismatch, "Type mismatch: " + day + " is not a date");
    const std::string ymd = formatDate(*d, "YYYYMMDD");
    return folder + "/" + ymd + "/" + storeId + "_" + ymd + ".txt";
}

}  // namespace kestro
