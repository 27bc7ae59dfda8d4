#include "core/app/session.h"
#include "core/app/system.h"
#include "core/app/operator.h"

#include "core/util/error.h"
#include "core/util/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// The first executable file called name in the folders of path (an empty
// one is the current folder, as for execvp); name itself when it holds a
// slash. Empty, with the errno value in error, when there is none.
std::string findProgram(const std::string& name, const std::string& path, int& error) {
    if (name.find('/') != std::string::npos) return name;
    error = ENOENT;
    for (size_t start = 0;;) {
        const size_t end = path.find(':', start);
        const std::string folder = path.substr(start, end == std::string::npos ? end : end - start);
        const std::string file = (folder.empty() ? "." : folder) + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(file.c_str(), X_OK) == 0) return file;
            error = EACCES;
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// Everything the watcher needs, made before the fork: after it, in a copy
// of a process with other threads, only async-signal-safe calls are made.
struct Launch {
    const char* path;
    char* const* argv;
    char* const* envp;
    int in, out, report;  // the program's input and output, the report to us
    timespec deadline;    // CLOCK_MONOTONIC
    pid_t parent;
    int maxFd;
};

// What the watcher reports once the program and all it started are gone.
struct Outcome {
    int execError;  // errno of a program that could not be started
    int status;     // the program's wait status
    int timedOut;
};

volatile sig_atomic_t hangup = 0;
void onHangup(int) { hangup = 1; }
void onChild(int) {}

void setAll(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &sa, nullptr);
}

void setOne(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// The time left until the deadline; false when it has come.
bool timeLeft(const timespec& deadline, timespec& left) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    if (ns <= 0) return false;
    left.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    left.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return true;
}

// The parent of a process as /proc/<name>/stat tells it, or -1.
pid_t parentOf(int proc, const char* name) {
    char file[64];
    size_t n = 0;
    while (name[n] && n < 40) file[n] = name[n], ++n;
    for (const char* p = "/stat"; *p; ++p) file[n++] = *p;
    file[n] = '\0';
    const int fd = ::openat(proc, file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    ssize_t i = got - 1;
    while (i >= 0 && buf[i] != ')') --i;
    if (i < 0 || i + 4 >= got) return -1;
    pid_t ppid = 0;
    for (i += 4; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) ppid = ppid * 10 + (buf[i] - '0');
    return ppid;
}

// Kills this process's children, and the groups they lead: those whose
// parents died came to us, as we are their subreaper. Each is unreaped
// while we kill it, so its number, and its group's, is still its own.
void killChildren() {
    const pid_t self = ::getpid();
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    alignas(dirent64) char buf[4096];
    ssize_t got;
    while ((got = ::getdents64(proc, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buf + at);
            at += d->d_reclen;
            pid_t pid = 0;
            const char* c = d->d_name;
            for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
            if (*c != '\0' || pid <= 0 || parentOf(proc, d->d_name) != self) continue;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
    }
    ::close(proc);
}

// Reaps whatever has ended; false once no child is left.
bool reap(pid_t program, bool& ended, int& status, bool* any = nullptr) {
    for (;;) {
        int st = 0;
        const pid_t done = ::waitpid(-1, &st, WNOHANG);
        if (done == program) ended = true, status = st;
        if (done > 0) {
            if (any) *any = true;
            continue;
        }
        return !(done < 0 && errno == ECHILD);
    }
}

// Stops the program and every descendant, level by level as each comes to
// us, until none is left.
void stopAll(pid_t program, bool& ended, int& status) {
    if (!ended) ::kill(-program, SIGKILL);
    for (;;) {
        killChildren();
        bool any = false;
        if (!reap(program, ended, status, &any)) return;
        if (!any) {
            const timespec pause{0, 2000000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

void tell(int fd, const Outcome& o) {
    const char* p = reinterpret_cast<const char*>(&o);
    for (size_t put = 0; put < sizeof o;) {
        const ssize_t n = ::write(fd, p + put, sizeof o - put);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) put += static_cast<size_t>(n);
    }
}

// The watcher, between us and the program: a subreaper, so that what the
// program starts and leaves behind, in a session of its own too, comes to
// it and is stopped at the limit. It dies with us (SIGHUP from the
// kernel), stopping everything first; the service's own signals are for us.
[[noreturn]] void watch(const Launch& l) {
    setAll(SIG_DFL);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT}) setOne(s, SIG_IGN);
    setOne(SIGCHLD, onChild);
    setOne(SIGHUP, onHangup);
    sigset_t waiting, none;
    sigemptyset(&none);
    sigemptyset(&waiting);
    sigaddset(&waiting, SIGCHLD);
    sigaddset(&waiting, SIGHUP);
    ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // Sent when the thread that forked us ends: runProgram waits for us, so only with the process.
    ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
    if (::getppid() != l.parent) ::_exit(1);

    // The program's ends as 0, 1 and 2, the report as 3; nothing else of ours stays open.
    const int in = ::fcntl(l.in, F_DUPFD, 3), out = ::fcntl(l.out, F_DUPFD, 3),
              report = ::fcntl(l.report, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || report < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        (report != 3 && ::dup2(report, 3) < 0) || ::fcntl(3, F_SETFD, FD_CLOEXEC) < 0)
        ::_exit(1);
    if (::close_range(4, ~0U, 0) != 0)
        for (int fd = 4; fd < l.maxFd; ++fd) ::close(fd);

    Outcome o{0, 0, 0};
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        o.execError = errno;
        tell(3, o);
        ::_exit(1);
    }
    // We are alone in this process: no fork handler has anything to keep sound.
    const pid_t pid = ::_Fork();
    if (pid == 0) {
        // A group of its own; the signals we block or ignore are its defaults.
        ::setpgid(0, 0);
        setAll(SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(l.path, l.argv, l.envp);
        const int e = errno;
        [[maybe_unused]] const ssize_t put = ::write(failed[1], &e, sizeof e);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(failed[1]);
    ::close(0), ::close(1), ::close(2);
    if (pid < 0) {
        o.execError = forkError;
        tell(3, o);
        ::_exit(1);
    }
    // The pipe closes on exec; a number on it is why exec failed.
    int e = 0;
    ssize_t got;
    while ((got = ::read(failed[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(failed[0]);
    if (got == static_cast<ssize_t>(sizeof e)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        o.execError = e;
        tell(3, o);
        ::_exit(0);
    }

    bool ended = false;
    while (reap(pid, ended, o.status)) {
        const bool orphaned = hangup && ::getppid() != l.parent;
        hangup = 0;
        timespec left{};
        if (orphaned || !timeLeft(l.deadline, left)) {
            // It, or something it left behind, still runs.
            o.timedOut = !orphaned;
            stopAll(pid, ended, o.status);
            break;
        }
        // SIGCHLD or SIGHUP, blocked elsewhere, end the wait.
        ::ppoll(nullptr, 0, &left, &none);
    }
    tell(3, o);
    ::_exit(0);
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::string& input, double timeLimitSeconds, size_t maxOutput) {
    ProgramRun run;
    if (argv.empty() || argv[0].empty()) {
        run.whyNot = "no program named";
        return run;
    }
    // Looked for on the PATH it is given, which is the PATH it will see.
    std::string path = kDefaultPath;
    for (const std::string& v : environment)
        if (v.rfind("PATH=", 0) == 0) {
            path = v.substr(5);
            break;
        }
    int error = 0;
    const std::string program = findProgram(argv[0], path, error);
    if (program.empty()) {
        run.whyNot = argv[0] + ": " + std::strerror(error);
        return run;
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : environment) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
    if (!makePipe(in) || !makePipe(out) || !makePipe(report)) {
        run.whyNot = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &report[0], &report[1]}) closeFd(*fd);
        return run;
    }
    Launch launch{program.c_str(), args.data(), envp.data(), in[0], out[1], report[1], {}, ::getpid(), 0};
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    launch.maxFd = maxFd > 0 && maxFd < (1 << 20) ? static_cast<int>(maxFd) : (1 << 20);
    ::clock_gettime(CLOCK_MONOTONIC, &launch.deadline);
    const long long limitNs = static_cast<long long>(std::clamp(timeLimitSeconds, 0.0, 1e9) * 1e9);
    launch.deadline.tv_sec += static_cast<time_t>(limitNs / 1000000000LL);
    launch.deadline.tv_nsec += static_cast<long>(limitNs % 1000000000LL);
    if (launch.deadline.tv_nsec >= 1000000000L) ++launch.deadline.tv_sec, launch.deadline.tv_nsec -= 1000000000L;

    // Every signal held until the watcher has set its own handlers: ours are not for it.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // fork, not _Fork: the handlers of glibc, the libraries and the sanitizers keep the copy sound.
    const pid_t watcher = ::fork();
    if (watcher == 0) watch(launch);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(report[1]);
    if (watcher < 0) {
        run.whyNot = argv[0] + ": " + std::strerror(forkError);
        for (int* fd : {&in[1], &out[0], &report[0]}) closeFd(*fd);
        return run;
    }
    auto keep = [&](const char* buf, ssize_t got) {
        run.output.append(buf, std::min(static_cast<size_t>(got), maxOutput - std::min(maxOutput, run.output.size())));
    };
    Outcome outcome{0, 0, 0};
    size_t told = 0;
    {
        NoSigpipe quiet;
        ::fcntl(in[1], F_SETFL, O_NONBLOCK);
        if (input.empty()) closeFd(in[1]);
        size_t written = 0;
        // The watcher reports once the program and all it started have ended, or were stopped.
        while (report[0] >= 0) {
            pollfd fds[3] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}, {report[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno != EINTR) Wait(0.01);
                continue;
            }
            if (fds[0].revents) {
                char buf[4096];
                const ssize_t got = ::read(out[0], buf, sizeof buf);
                if (got > 0) {
                    keep(buf, got);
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
            if (fds[2].revents) {
                const ssize_t got = ::read(report[0], reinterpret_cast<char*>(&outcome) + told, sizeof outcome - told);
                if (got > 0) told += static_cast<size_t>(got);
                if (got == 0 || (got < 0 && errno != EINTR) || told == sizeof outcome) closeFd(report[0]);
            }
        }
        closeFd(in[1]);
    }
    // What is left in the pipe; whoever else may hold it open is not waited for.
    if (out[0] >= 0) {
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t got;
        while ((got = ::read(out[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0) keep(buf, got);
        closeFd(out[0]);
    }
    while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (told < sizeof outcome) {
        run.whyNot = argv[0] + ": the process that watched it ended early";
        return run;
    }
    if (outcome.execError != 0) {
        run.whyNot = argv[0] + ": " + std::strerror(outcome.execError);
        return run;
    }
    run.started = true;
    run.timedOut = outcome.timedOut != 0;
    if (WIFEXITED(outcome.status)) run.exitCode = WEXITSTATUS(outcome.status);
    if (WIFSIGNALED(outcome.status)) run.signal = WTERMSIG(outcome.status);
    return run;
}

}  // namespace kestro
