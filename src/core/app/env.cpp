#include "core/app/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "core/app/ini.h"
#include "core/app/log.h"
#include "core/app/session.h"
#include "core/util/error.h"

namespace fs = std::filesystem;

namespace kestro {

std::string executableFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return fs::current_path().string();
    buf[n] = '\0';
    return fs::path(buf).parent_path().string();
}

bool enterFolder(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

void InitGlobal(Session& session, const std::string& iniName, const std::string& folder) {
    Env& e = session.env;
    auto step = [&session](auto&& fn) { trap(session, "InitGlobal", fn, true); };
    step([&] {
        if (!e.progDir.empty() && !enterFolder(e.progDir))
            throw Error(kErrPathNotFound, "Path not found: " + e.progDir);
    });
    step([&] {
        if (!folder.empty()) {
            e.IniFile = folder + "/" + iniName;
            e.LogFile = folder + "/" + e.baseName + ".LOG";
            e.ErrFile = folder + "/" + e.baseName + ".ERR";
        } else {
            e.IniFile = e.progDir + "/../DAT/" + iniName;
            e.LogFile = e.progDir + "/../LOG/" + e.baseName + ".LOG";
            e.ErrFile = e.progDir + "/../LOG/" + e.baseName + ".ERR";
        }
    });
    step([&] {
        std::string problem = iniProblem(e.IniFile);
        if (!problem.empty()) throw Error(kErrPathFileAccess, e.IniFile + " " + problem);
    });
    step([&] {
        e.CustName = ReadIni(e.IniFile, "PARAM", "CustName");
        e.Calendar = ReadIni(e.IniFile, "PARAM", "Calendar");
        if (e.Calendar.empty()) e.Calendar = "YYYY/MM/DD";
        e.DateSep = ReadIni(e.IniFile, "PARAM", "DateSep");
        if (e.DateSep.empty()) e.DateSep = "/";
        e.logMaxBytes = kMaxLogBytes;
        const std::string kb = ReadIni(e.IniFile, "PARAM", "LogMaxKB");
        if (!kb.empty() && kb.find_first_not_of("0123456789") == std::string::npos && kb.size() < 9 &&
            std::stoll(kb) > 0)
            e.logMaxBytes = std::stoll(kb) * 1024;
    });
    step([&] { rotateLog(session, e.LogFile); });
    step([&] { rotateLog(session, e.ErrFile); });
    e.DateQuote = "'";
}

void startUp(Session& session, const std::string& progDir) {
    Env& e = session.env;
    // Once, before the folder becomes current: a relative path would
    // otherwise be read again from inside itself.
    std::error_code absErr;
    fs::path absolute = fs::absolute(progDir, absErr);
    e.progDir = absErr ? progDir : absolute.lexically_normal().string();
    while (e.progDir.size() > 1 && e.progDir.back() == '/') e.progDir.pop_back();
    // Until InitGlobal has run, errors still land in the program folder.
    e.ErrFile = e.progDir + "/" + e.baseName + ".ERR";
    e.LogFile = e.progDir + "/" + e.baseName + ".LOG";
    auto step = [&session](auto&& fn) { trap(session, "sub_Main", fn, true); };
    step([&] {
        if (!enterFolder(e.progDir)) throw Error(kErrPathNotFound, "Path not found: " + e.progDir);
    });
    step([&] {
        if (!makeLogFolder(session, e.progDir))
            throw Error(kErrPathFileAccess, "Path/File access error: " + logFolder(session, e.progDir));
    });
    step([&] { InitGlobal(session, e.baseName + ".INI", e.progDir); });
}

std::string readParam(Session& session, const std::string& key) { return ReadIni(session.env.IniFile, "PARAM", key); }

void writeParam(Session& session, const std::string& key, const std::string& value) {
    WriteIni(session.env.IniFile, "PARAM", key, value);
}

}  // namespace kestro

#include "core/util/datetime.h"

namespace kestro {
std::string DBDateDisp(Session& session, std::string_view value, std::string_view style) {
    try {
        return DBDateDisp(value, style, session.env.Calendar, session.env.DateSep);
    } catch (const std::exception& e) {
        ShowError(session, "DBDateDisp", asError(e));
        return {};
    }
}
}  // namespace kestro
