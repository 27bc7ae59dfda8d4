#include "core/app/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

Error asError(const std::exception& e) {
    if (auto k = dynamic_cast<const Error*>(&e)) return *k;
    return Error(kErrInvalidCall, e.what());
}

void WriteLog(const std::string& text, const std::string& file) {
    const std::string& path = file.empty() ? env().LogFile : file;
    try {
        std::string line = formatDate(now(), "YYYY-MM-DD HH:MM:SS") + " => " + text + "\r\n";
        appendBytes(path, toAnsi(line));
    } catch (const std::exception& e) {
        LogError("WriteLog:" + path, asError(e));
    }
}

std::string errorEntry(const std::string& tag, const Error& err) {
    return "**記錄時間 - " + formatDate(now(), "YY/MM/DD, HH:MM:SS") + " \r\n" + entryBody(tag, err);
}

void LogError(const std::string& tag, const Error& err) {
    try {
        appendBytes(env().ErrFile, toAnsi(errorEntry(tag, err)));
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
        op().errorBox(entryBody(tag, err));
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

}  // namespace kestro
