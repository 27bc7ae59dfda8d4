#include "core/app/session.h"
#include "core/app/system.h"
#include "core/app/operator.h"

#include "core/util/error.h"
#include "core/util/fileio.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/app/ini.h"
#include "core/app/log.h"
#include "core/util/codec.h"
#include "core/util/numbers.h"

namespace kestro {

void Operator::wait(double seconds) { Wait(seconds); }

void Wait(double seconds) {
    long long ms = static_cast<long long>(seconds * 1000);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string computerName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return std::string(buf);
}

std::string userName() {
    if (const char* login = ::getlogin(); login && *login) return login;
    if (struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    return {};
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& progDir) {
    std::string path = progDir + "/Kestro.lock";
    // A link or a pipe at its name is refused (thrown), not taken for a lock held.
    ownFolder(progDir);
    int fd = openAppend(path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

std::string userSettingsFile(const std::string& app) {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".";
    return base + "/kestro/" + app + ".ini";
}

std::string getSetting(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& fallback) {
    std::string v = ReadIni(userSettingsFile(app), section, key);
    return v.empty() ? fallback : v;
}

void saveSetting(const std::string& app, const std::string& section, const std::string& key, const std::string& value) {
    std::string file = userSettingsFile(app);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    WriteIni(file, section, key, value);
}

std::string Encrypt(const std::string& text, const std::string& key) {
    if (key.empty()) return text;
    std::string bytes = text;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    return bytes;
}

bool CheckTime(std::string& time, std::string& message, bool emptyAllowed) {
    if (time.empty()) return emptyAllowed;
    bool digits = time.size() == 4;
    for (char c : time) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) {
        message = "請輸入四碼數字";
        return false;
    }
    int hours = static_cast<int>(val(time.substr(0, 2)));
    int minutes = static_cast<int>(val(time.substr(2, 2)));
    if (hours < 0 || hours > 23) {
        message = "小時要在0-23之間";
        return false;
    }
    if (minutes < 0 || minutes > 59) {
        message = "分鐘要在0-59之間";
        return false;
    }
    time = time.substr(0, 2) + ":" + time.substr(2, 2);
    return true;
}

std::vector<std::string> splitCommandLine(const std::string& line, std::string* problem) {
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                cur += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (quoted) {
        if (problem) *problem = "a double quote is not closed";
        return {};
    }
    if (inArg) args.push_back(cur);
    return args;
}

namespace {

// Both ends closed on exec; the child's ends are dup2'ed into place.
bool makePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// SIGPIPE blocked on this thread while it writes to a child that may have
// gone: the write fails with EPIPE instead, and a pending one is taken back.
class NoSigpipe {
public:
    NoSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~NoSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t old_;
};

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input, double timeLimitSeconds,
                      size_t maxOutput) {
    ProgramRun run;
    if (argv.empty() || argv[0].empty()) {
        run.whyNot = "no program named";
        return run;
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (!makePipe(in) || !makePipe(out)) {
        run.whyNot = std::string("cannot make a pipe: ") + std::strerror(errno);
        closeFd(in[0]), closeFd(in[1]), closeFd(out[0]), closeFd(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that the time limit stops what it started too;
    // the signals this program blocks or ignores are the child's defaults.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in[0]);
    closeFd(out[1]);
    if (rc != 0) {
        run.whyNot = argv[0] + ": " + std::strerror(rc);
        closeFd(in[1]);
        closeFd(out[0]);
        return run;
    }
    run.started = true;
    NoSigpipe quiet;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    if (input.empty()) closeFd(in[1]);
    size_t written = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(timeLimitSeconds * 1000));
    while (out[0] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        const int n = ::poll(fds, in[1] >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[0].revents) {
            char buf[4096];
            const ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got > 0) {
                run.output.append(
                    buf, std::min(static_cast<size_t>(got), maxOutput - std::min(maxOutput, run.output.size())));
            } else if (got == 0 || errno != EINTR) {
                closeFd(out[0]);
            }
        }
        if (in[1] >= 0 && fds[1].revents) {
            const ssize_t put = ::write(in[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A program that does not read its input may close it: what it said still counts.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(in[1]);
        }
    }
    closeFd(in[1]);
    closeFd(out[0]);
    // It may close its output and go on: the time limit holds for its end too.
    int status = 0;
    for (;;) {
        if (run.timedOut) ::kill(-pid, SIGKILL);
        const pid_t done = ::waitpid(pid, &status, run.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) run.timedOut = true;
        if (done == 0 && !run.timedOut) Wait(0.02);
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace kestro
