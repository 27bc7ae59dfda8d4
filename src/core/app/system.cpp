#include "core/app/session.h"
#include "core/app/system.h"
#include "core/app/operator.h"

#include "core/util/error.h"
#include "core/util/fileio.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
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

}  // namespace kestro
