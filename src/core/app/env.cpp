/*
 * Prepares the session's environment. startUp makes the program folder absolute, points the logs
 * at it, enters it and creates its LOG folder, then hands over to InitGlobal. InitGlobal fixes the
 * INI and log paths, reads the settings once, copies the global values and rotates both logs. Each
 * step runs through trap under "sub_Main" or "InitGlobal".
 */
#include "core/app/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "core/app/ini.h"
#include "core/app/log.h"
#include "core/app/settings.h"
#include "core/app/session.h"
#include "core/util/error.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace fs = std::filesystem;

namespace kestro {

std::string executableFolder() {
    char buf[PATH_MAX];
    // readlink does not end the text with NUL, hence the size minus one and buf[n]. On failure the
    // current directory is used instead.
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
        // An empty progDir leaves the current directory as it is.
        if (!e.progDir.empty() && !enterFolder(e.progDir))
            throw Error(kErrPathNotFound, "Path not found: " + e.progDir);
    });
    step([&] {
        if (!folder.empty()) {
            e.IniFile = folder + "/" + iniName;
            e.LogFile = folder + "/" + e.baseName + ".LOG";
            e.ErrFile = folder + "/" + e.baseName + ".ERR";
        } else {
            // Without a folder, progDir /srv/k/bin gives the INI file
            // /srv/k/bin/../DAT/IDPARAM.INI.
            e.IniFile = e.progDir + "/../DAT/" + iniName;
            e.LogFile = e.progDir + "/../LOG/" + e.baseName + ".LOG";
            e.ErrFile = e.progDir + "/../LOG/" + e.baseName + ".ERR";
        }
    });
    // Read once for the whole command.
    const Settings& s = reloadSettings(session);
    step([&] {
        if (!s.problem().empty()) throw Error(kErrPathFileAccess, e.IniFile + " " + s.problem());
    });
    std::string logMaxProblem;
    step([&] {
        e.CustName = s.text("CustName");
        e.Calendar = s.text("Calendar");
        e.DateSep = s.text("DateSep");
        // LogMaxKB 500 gives 512000 bytes. A problem is kept and logged only after rotation.
        e.logMaxBytes = s.number("LogMaxKB", 1, 1000000, &logMaxProblem) * 1024LL;
    });
    // Rotation runs after logMaxBytes is set, so the configured limit is the one applied.
    step([&] { rotateLog(session, e.LogFile); });
    step([&] { rotateLog(session, e.ErrFile); });
    // Said, as every other setting that cannot be used is.
    if (!logMaxProblem.empty())
        WriteLog(session, "LogMaxKB=" + trim(s.raw("LogMaxKB")) + " " + logMaxProblem + ",改用 " +
                              s.fallback("LogMaxKB") + " KB");
    e.DateQuote = "'";
}

void startUp(Session& session, const std::string& progDir) {
    Env& e = session.env;
    // Once, before the folder becomes current: a relative path would
    // otherwise be read again from inside itself.
    std::error_code absErr;
    fs::path absolute = fs::absolute(progDir, absErr);
    // When absolute fails, the path stays as given. lexically_normal turns "/cwd/./k/../kestro/"
    // into "/cwd/kestro/", and the loop then drops the trailing slash but keeps a lone "/".
    e.progDir = absErr ? progDir : absolute.lexically_normal().string();
    while (e.progDir.size() > 1 && e.progDir.back() == '/') e.progDir.pop_back();
    // Kestro.INI, the logs, ItemErr.csv and the LOG folder are resolved below
    // it without following links.
    ownFolder(e.progDir);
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
    // The program folder is passed as the folder, so Kestro.INI and the logs stay inside it rather
    // than in ../DAT and ../LOG.
    step([&] { InitGlobal(session, e.baseName + ".INI", e.progDir); });
}

}  // namespace kestro

#include "core/util/datetime.h"

namespace kestro {
std::string DBDateDisp(Session& session, std::string_view value, std::string_view style) {
    try {
        return DBDateDisp(value, style, session.env.Calendar, session.env.DateSep);
    } catch (const std::exception& e) {
        ShowError(session, "DBDateDisp", e);
        return {};
    }
}
}  // namespace kestro
