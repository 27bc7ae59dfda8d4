#pragma once
// Platform helpers: sleeping, the computer and user names, the single-instance
// lock, the per-user settings store.
#include <memory>
#include <string>
#include <vector>

#include "core/app/session.h"

namespace kestro {

// Sleeps the calling thread for the whole milliseconds of seconds × 1000.
void Wait(double seconds);

std::string computerName();
std::string userName();

// Holds an exclusive lock on a file in the program folder while it lives.
class InstanceLock {
public:
    // Empty when another process already holds the lock. Throws when the
    // lock file cannot be opened (a link or a pipe at its name, no rights).
    static std::unique_ptr<InstanceLock> acquire(const std::string& progDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Per-user settings: an INI file per application under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), kestro/<app>.ini.
std::string userSettingsFile(const std::string& app);
std::string getSetting(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& fallback = "");
void saveSetting(const std::string& app, const std::string& section, const std::string& key, const std::string& value);

// XOR cipher of the settings page's password: applied twice with the same
// key it gives the text back. Works on bytes: the result may hold NUL or
// line ends, so whoever stores it must encode it.
std::string Encrypt(const std::string& text, const std::string& key);

// The daily-time check: "0530" becomes "05:30". Empty gives emptyAllowed.
bool CheckTime(std::string& time, std::string& message, bool emptyAllowed);

// A command line as an INI holds it, split without a shell: blanks part the
// arguments, double quotes keep blanks inside one ("" within quotes is a
// quote). Empty, with the reason in problem, when a quote is left open.
std::vector<std::string> splitCommandLine(const std::string& line, std::string* problem = nullptr);

// How a program run without a shell ended.
struct ProgramRun {
    bool started = false;
    std::string whyNot;     // why it could not be started
    int exitCode = -1;      // when it exited
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // stopped at the time limit
    std::string output;     // its standard output and error, the first bytes only
};

// Where a program is looked for when its environment has no PATH.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Runs argv[0] with environment ("NAME=value" each) as its whole
// environment and input on its standard input; argv[0] without a slash is
// looked for on that environment's PATH (kDefaultPath without one). It has
// a process group of its own. When it, or anything it started (detached in
// a session of its own too), still runs at the time limit, all of them are
// stopped and timedOut is set; exitCode and signal are the program's own.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::string& input, double timeLimitSeconds, size_t maxOutput = 4096);

}  // namespace kestro
