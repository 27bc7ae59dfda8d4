#include "core/util/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/util/error.h"
#include "core/util/fault.h"

namespace kestro {

int openAppend(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        int err = errno;
        throw Error(err == ENOENT ? kErrPathNotFound : kErrPathFileAccess,
                    "Cannot open " + path + ": " + std::strerror(err));
    }
    return fd;
}

void writeAll(int fd, const std::string& path, const std::string& bytes) {
    checkWriteFault(path);
    writeBytes(fd, path, bytes);
}

void checkWriteFault(const std::string& path) {
    if (failurePoint("write")) throw Error(kErrDiskFull, "Cannot write " + path + ": " + std::strerror(ENOSPC));
}

void writeBytes(int fd, const std::string& path, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w <= 0) {
            int err = errno;
            throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                        "Cannot write " + path + ": " + std::strerror(err));
        }
        off += static_cast<size_t>(w);
    }
}

void appendBytes(const std::string& path, const std::string& bytes) {
    int fd = openAppend(path);
    try {
        writeAll(fd, path, bytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw Error(kErrPathFileAccess, "Cannot close " + path);
}

void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Error(kErrPathFileAccess, "Cannot delete " + path + ": " + std::strerror(errno));
}

std::string pathPartProblem(std::string_view value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (value.find_first_of("/\\") != std::string_view::npos) return "holds a path separator";
    if (value.find("..") != std::string_view::npos) return "holds \"..\"";
    return {};
}

void checkPathPart(const std::string& what, std::string_view value) {
    std::string problem = pathPartProblem(value);
    if (problem.empty()) return;
    // Shown with its control characters spelt out, so the log stays one line.
    std::string shown;
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    throw Error(kErrBadFileName, "Bad file name: " + what + " '" + shown + "' " + problem);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string AddDirSep(const std::string& path, std::string_view sep) {
    if (path.empty()) return path;
    if (path.size() >= sep.size() && path.compare(path.size() - sep.size(), sep.size(), sep) == 0)
        return path;
    return path + std::string(sep);
}

void syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(kErrPathFileAccess, "Cannot open " + path + ": " + std::strerror(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0)
        throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess, "Cannot flush " + path + ": " + std::strerror(err));
}

void syncFolder(const std::string& path) { syncFile(path.empty() ? std::string(".") : path); }

namespace {
constexpr std::string_view kTempMark = ".tmp";
constexpr size_t kTempRandom = 6;
constexpr std::string_view kTempLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

int createTempBeside(const std::string& path, std::string& tmp, mode_t mode) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kTempLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = path + std::string(kTempMark);
        for (size_t i = 0; i < kTempRandom; ++i) tmp += kTempLetters[pick(random)];
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            throw Error(kErrPathFileAccess, "Cannot create " + tmp + ": " + std::strerror(errno));
        }
    }
    throw Error(kErrPathFileAccess, "Cannot create a temporary file beside " + path);
}

bool isTempName(std::string_view name) {
    if (name.size() <= kTempMark.size() + kTempRandom) return false;
    const std::string_view tail = name.substr(name.size() - kTempRandom);
    if (name.substr(name.size() - kTempRandom - kTempMark.size(), kTempMark.size()) != kTempMark) return false;
    return tail.find_first_not_of(kTempLetters) == std::string_view::npos;
}

std::vector<std::string> removeStaleTemps(const std::string& folder, long long before) {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return removed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!isTempName(name)) continue;
        const std::string path = AddDirSep(folder) + name;
        struct stat st {};
        // A link is removed itself, never followed.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (static_cast<long long>(st.st_mtime) >= before) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(name);
    }
    ::closedir(dir);
    return removed;
}

void replaceFileAtomically(const std::string& path, const std::string& bytes) {
    std::string tmp;
    int fd = createTempBeside(path, tmp);
    try {
        writeAll(fd, tmp, bytes);
        if (::fsync(fd) != 0) throw Error(kErrDiskFull, "Cannot flush " + tmp + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw Error(kErrPathFileAccess, "Cannot replace " + path + ": " + std::strerror(err));
    }
    size_t slash = path.rfind('/');
    syncFolder(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace kestro
