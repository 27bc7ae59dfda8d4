#pragma once
// The process-wide environment: program folder, INI and log paths, and the
// few global settings the shared routines read.
#include <string>

namespace kestro {

class Session;

struct Env {
    std::string progDir;  // the program folder, without a trailing separator
    std::string baseName = "Kestro";
    std::string IniFile;
    std::string LogFile;
    std::string ErrFile;
    std::string CustName;
    std::string Calendar = "YYYY/MM/DD";
    std::string DateSep = "/";
    std::string DateQuote = "'";
    // Kestro.LOG and Kestro.ERR are rotated above this size (INI key LogMaxKB).
    long long logMaxBytes = 1000LL * 1024;
};

// The size at which a log is rotated when LogMaxKB is not set.
constexpr long long kMaxLogBytes = 1000LL * 1024;

// Fixes IniFile/LogFile/ErrFile, rotates oversized logs, reports an INI file that
// cannot serve as settings (see iniProblem) and reads the global settings. With an empty folder the paths lie in ../DAT and ../LOG of the
// program folder.
void InitGlobal(Session& session, const std::string& iniName = "IDPARAM.INI", const std::string& folder = "");

// The start-up steps after the single-instance check: the program folder
// becomes the current directory, its LOG folder is created, and InitGlobal
// runs with Kestro.INI. Failures are logged under "sub_Main" and start-up goes on.
void startUp(Session& session, const std::string& progDir);

// The program folder: the folder of the running executable.
std::string executableFolder();

// Makes the folder the current directory; false when it cannot.
bool enterFolder(const std::string& dir);

}  // namespace kestro

namespace kestro {
// DBDateDisp with the program's Calendar and DateSep.
std::string DBDateDisp(Session& session, std::string_view value, std::string_view style = "");
}  // namespace kestro
