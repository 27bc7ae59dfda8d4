/*
 * Reaches files through a Place: a descriptor on the parent folder plus the last name, with every
 * later call made relative to that descriptor. Folders registered with ownFolder are held to
 * stricter rules. Every name below such a root must be a real folder, resolved by openat2 or,
 * failing that, a name-by-name walk. Their files are opened without following a final link, and
 * anything but a regular file is refused. Failures become Error values whose numbers tell missing,
 * disk full and refused apart. On this base sit the atomic replace, the temporary-name scheme with
 * its stale-file sweep, and the flushes.
 */
#include "core/util/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "core/util/error.h"
#include "core/util/fault.h"

namespace kestro {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor this one held before taking over the other's, so neither is leaked nor
// closed twice.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

namespace {

// Guards roots: ownFolder adds to it while ownedRoot reads it, possibly from several threads.
std::mutex rootsMutex;
std::vector<std::string> roots;  // absolute, normal, without a trailing separator
// Starts true. It is cleared for the rest of the process once the kernel or a filter rejects
// openat2, after which every openBeneath walks name by name.
std::atomic<bool> openat2Usable{true};

std::string errText(int err) { return std::strerror(err); }

// Works on the text as given: "a/b" gives "a", "/x" gives "/", "x" gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path made absolute against the current folder, "." and ".." taken
// out by their names alone, no separator at its end.
std::string absoluteNormal(const std::string& path) {
    // Works by names only, without consulting the disk, so "link/.." drops "link" whatever it
    // points to. With cwd /srv, "a/./b/../c/" gives "/srv/a/c", and ".." above the top stays at
    // "/".
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char buf[4096];
        if (::getcwd(buf, sizeof buf)) full = std::string(buf) + "/" + full;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // The `<=` bound lets the last part after the final slash be read; a trailing slash yields an
    // empty part, which is skipped.
    while (pos <= full.size()) {
        size_t slash = full.find('/', pos);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The deepest owned folder holding abs, and the part of abs below it.
bool ownedRoot(const std::string& abs, std::string& root, std::string& rest) {
    // The longest matching root wins. With roots "/data" and "/data/out", the path
    // "/data/out/x.txt" gives root "/data/out" and rest "x.txt". The path must be strictly longer
    // with '/' next, so "/database" is not under "/data" and a root is not inside itself.
    std::lock_guard<std::mutex> lock(rootsMutex);
    bool found = false;
    for (const std::string& r : roots) {
        if (found && r.size() <= root.size()) continue;
        if (abs.size() > r.size() && abs.compare(0, r.size(), r) == 0 && (r == "/" || abs[r.size()] == '/')) {
            root = r;
            rest = abs.substr(r == "/" ? 1 : r.size() + 1);
            found = true;
        }
    }
    return found;
}

// Empty for a regular file or any kind not tested; each caller supplies its own words for that
// case.
std::string kindWord(mode_t mode) {
    if (S_ISLNK(mode)) return "is a symbolic link";
    if (S_ISFIFO(mode)) return "is a pipe (FIFO)";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISDIR(mode)) return "is a folder";
    return {};
}

}  // namespace

// Uses lstat, so a link is reported as a link, not as its target. It returns the empty text when
// nothing is there, and the regular-file label for any kind not tested above.
std::string whatIsAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return "連結";
    if (S_ISFIFO(st.st_mode)) return "管道(FIFO)";
    if (S_ISSOCK(st.st_mode)) return "通訊端";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "裝置";
    if (S_ISDIR(st.st_mode)) return "資料夾";
    return "檔案";
}

namespace {

// Every refusal carries kErrPathFileAccess, with the path first and "; refused" last.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw Error(kErrPathFileAccess, path + " " + why + "; refused");
}

// Opens one folder below dir by name, never through a link.
Fd openChildFolder(int dir, const std::string& name, const std::string& shown) {
    // O_DIRECTORY with O_NOFOLLOW makes both a link and a non-folder fail the open. The unfollowed
    // fstatat then tells which: missing gives kErrPathNotFound, a link or other kind is refused by
    // name, and anything else reports the open's saved errno.
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    const int err = errno;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) throw Error(kErrPathNotFound, "Path not found: " + shown);
        throw Error(kErrPathFileAccess, "Cannot open folder " + shown + ": " + errText(err));
    }
    if (!S_ISDIR(st.st_mode)) {
        std::string what = kindWord(st.st_mode);
        refuse(shown, what.empty() ? "is a file, not a folder" : what + ", not a folder");
    }
    throw Error(kErrPathFileAccess, "Cannot open folder " + shown + ": " + errText(err));
}

// The folder rest below root, every name on the way a real folder.
Fd openBeneath(const std::string& root, const std::string& rest) {
    // The root itself is opened following links, exactly as registered; only the names below it
    // are held to real folders. An empty rest means the root is the folder.
    int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        const int err = errno;
        throw Error(err == ENOENT ? kErrPathNotFound : kErrPathFileAccess,
                    "Cannot open folder " + root + ": " + errText(err));
    }
    Fd current(rootFd);
    if (rest.empty()) return current;
    // One call resolves the whole rest, refusing links and any escape above the root. The failures
    // tested here switch openat2 off process-wide; any other failure still falls through to the
    // walk.
    if (openat2Usable.load()) {
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, current.get(), rest.c_str(), &how, sizeof how);
        if (fd >= 0) return Fd(static_cast<int>(fd));
        // An old kernel, or a filter that forbids the call: the walk below.
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG) openat2Usable = false;
        // Otherwise the walk names the culprit.
    }
    // Each name is opened from the previous descriptor, and the assignment closes the one before.
    // With root "/data" and rest "a/b", messages show "/data/a", then "/data/a/b".
    std::string shown = root;
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t slash = rest.find('/', pos);
        if (slash == std::string::npos) slash = rest.size();
        const std::string name = rest.substr(pos, slash - pos);
        shown += "/" + name;
        current = openChildFolder(current.get(), name, shown);
        pos = slash + 1;
    }
    return current;
}

// Inside an owned root a final link is examined itself; elsewhere it is followed to its target.
int statAt(const Place& p, struct stat& st) {
    return ::fstatat(p.dir.get(), p.name.c_str(), &st, p.owned ? AT_SYMLINK_NOFOLLOW : 0);
}

// Descriptor of a file just opened: a regular file, or refused.
void requireRegular(int fd, const std::string& path) {
    // Closes the descriptor before throwing, since the caller receives none on failure. The
    // openers' O_NONBLOCK keeps a pipe from stalling the open before this check.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + errText(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        std::string what = kindWord(st.st_mode);
        refuse(path, (what.empty() ? "is not a regular file" : what) + ", not a file");
    }
}

// Why openat failed, in words that name what is there.
[[noreturn]] void openFailed(const Place& p, int err, const char* verb) {
    // ELOOP comes from O_NOFOLLOW on a link, ENXIO from a pipe or socket with no reader, EISDIR
    // from a folder; the unfollowed stat names which. A regular file with such an error gets the
    // generic message.
    if (err == ELOOP || err == ENXIO || err == EISDIR) {
        struct stat st {};
        if (::fstatat(p.dir.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::string what = kindWord(st.st_mode);
            if (!what.empty()) refuse(p.path, what + ", not a file");
        }
    }
    if (err == ENOENT) throw Error(kErrFileNotFound, "File not found: " + p.path);
    if (err == ENOSPC) throw Error(kErrDiskFull, std::string("Cannot ") + verb + " " + p.path + ": " + errText(err));
    throw Error(kErrPathFileAccess, std::string("Cannot ") + verb + " " + p.path + ": " + errText(err));
}

}  // namespace

// Entries are normalised, so "out" and "./out/" register one root. Roots are never removed.
void ownFolder(const std::string& folder) {
    if (folder.empty()) return;
    const std::string abs = absoluteNormal(folder);
    std::lock_guard<std::mutex> lock(rootsMutex);
    if (std::find(roots.begin(), roots.end(), abs) == roots.end()) roots.push_back(abs);
}

// True only for a path strictly below a root, not for the root itself.
bool isOwnedPath(const std::string& path) {
    std::string root, rest;
    return ownedRoot(absoluteNormal(path), root, rest);
}

// Passing true forces the name-by-name walk; false lets openat2 be tried again.
void resolveWithoutOpenat2(bool on) { openat2Usable = !on; }

// p.path keeps the caller's text for messages, while the folder and name come from the normalised
// form. "/" has no last name and is rejected as a bad file name.
Place place(const std::string& path) {
    Place p;
    p.path = path;
    const std::string abs = absoluteNormal(path);
    if (abs == "/") throw Error(kErrBadFileName, "Bad file name: " + path);
    const size_t slash = abs.rfind('/');
    p.name = abs.substr(slash + 1);
    const std::string parent = slash == 0 ? "/" : abs.substr(0, slash);
    std::string root, rest;
    p.owned = ownedRoot(abs, root, rest);
    // With root "/data" and the path "/data/a/b.txt", rest is "a/b.txt". The folder "a" is opened
    // beneath the root and the name is "b.txt"; a file directly under the root gets the root
    // itself.
    if (p.owned) {
        const size_t cut = rest.rfind('/');
        p.dir = openBeneath(root, cut == std::string::npos ? std::string() : rest.substr(0, cut));
    } else {
        // Only searched, never listed: a folder the user may pass but not read serves.
        int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Other callers need this folder to exist: a missing one reports kErrPathNotFound, which
        // several of them treat as the file being absent.
        if (fd < 0) {
            const int err = errno;
            throw Error(err == ENOENT ? kErrPathNotFound : kErrPathFileAccess,
                        "Cannot open folder " + parent + ": " + errText(err));
        }
        p.dir = Fd(fd);
    }
    return p;
}

void syncPlaceFolder(const Place& p) {
    // The place's own descriptor may be a path-only one, which cannot be flushed.
    Fd folder(::openat(p.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The errno reported comes from whichever of the reopen or the fsync failed.
    if (!folder || ::fsync(folder.get()) != 0) {
        const int err = errno;
        throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                    "Cannot flush the folder of " + p.path + ": " + std::strerror(err));
    }
}

// The empty text means nothing is there (or it cannot be examined) or a regular file is, which
// callers take as leave to write.
std::string notAFile(const Place& p) {
    struct stat st {};
    if (statAt(p, st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {};
    std::string what = kindWord(st.st_mode);
    return what.empty() ? "is not a regular file" : what;
}

// Never throws an Error. A missing parent folder counts as Missing, while refusals and other
// errors count as Other. A link at the end is Other inside an owned root but is followed
// elsewhere.
FileKind fileKind(const std::string& path) {
    try {
        Place p = place(path);
        struct stat st {};
        if (statAt(p, st) != 0) return errno == ENOENT ? FileKind::Missing : FileKind::Other;
        if (S_ISREG(st.st_mode)) return FileKind::File;
        if (S_ISDIR(st.st_mode)) return FileKind::Folder;
        return FileKind::Other;
    } catch (const Error& e) {
        return e.number() == kErrPathNotFound ? FileKind::Missing : FileKind::Other;
    }
}

// O_EXCL makes EEXIST mean anything at all is already there. notAFile then names it, and its empty
// answer means a regular file turned up between the caller's check and this open. The descriptor
// belongs to the caller.
int openAppend(const std::string& path, bool exclusive) {
    Place p = place(path);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    if (p.owned || exclusive) flags |= O_NOFOLLOW;
    if (exclusive) flags |= O_EXCL;
    int fd = ::openat(p.dir.get(), p.name.c_str(), flags, 0644);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST) {
            const std::string why = notAFile(p);
            refuse(path, (why.empty() ? "appeared while it was being written" : why) + ", not a new file");
        }
        openFailed(p, err, "open");
    }
    requireRegular(fd, path);
    return fd;
}

// The fault is checked before any byte goes out, so an injected full disk leaves the file
// untouched.
void writeAll(int fd, const std::string& path, const std::string& bytes) {
    checkWriteFault(path);
    writeBytes(fd, path, bytes);
}

void checkWriteFault(const std::string& path) {
    if (failurePoint("write")) throw Error(kErrDiskFull, "Cannot write " + path + ": " + std::strerror(ENOSPC));
}

// A short write continues from where it stopped, and an interrupted one is retried. ENOSPC becomes
// kErrDiskFull so callers can tell a full disk apart.
void writeBytes(int fd, const std::string& path, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            int err = errno;
            throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                        "Cannot write " + path + ": " + std::strerror(err));
        }
        off += static_cast<size_t>(w);
    }
}

// Opens, writes and closes on each call. The close is checked because a write error may only show
// there, and the descriptor is released first so the destructor does not close it again.
void appendBytes(const std::string& path, const std::string& bytes) {
    Fd fd(openAppend(path));
    writeAll(fd.get(), path, bytes);
    if (::close(fd.release()) != 0) throw Error(kErrPathFileAccess, "Cannot close " + path);
}

int openRead(const std::string& path) {
    Place p = place(path);
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // Only inside an owned root is a final link refused.
    if (p.owned) flags |= O_NOFOLLOW;
    int fd = ::openat(p.dir.get(), p.name.c_str(), flags);
    if (fd < 0) openFailed(p, errno, "read");
    requireRegular(fd, path);
    return fd;
}

// Returns false only for a missing file or folder; every other failure throws. The size is checked
// before reading and again as bytes arrive, since the file may grow: with maxBytes 10, a 12-byte
// file throws before anything is read.
bool readFileIfPresent(const std::string& path, size_t maxBytes, std::string& bytes) {
    int raw = -1;
    try {
        raw = openRead(path);
    } catch (const Error& e) {
        if (e.number() == kErrFileNotFound || e.number() == kErrPathNotFound) return false;
        throw;
    }
    Fd fd(raw);
    struct stat st {};
    ::fstat(fd.get(), &st);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        throw Error(kErrPathFileAccess, path + " is " + std::to_string(st.st_size) + " bytes, more than the " +
                                            std::to_string(maxBytes) + " such a file may have; not read");
    bytes.clear();
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + errText(errno));
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        // Grown while read: the bound holds all the same.
        if (bytes.size() > maxBytes)
            throw Error(kErrPathFileAccess, path + " is more than the " + std::to_string(maxBytes) +
                                                " bytes such a file may have; not read");
    }
    return true;
}

// A missing folder is reported here as a missing file.
std::string readFile(const std::string& path, size_t maxBytes) {
    std::string bytes;
    if (!readFileIfPresent(path, maxBytes, bytes)) throw Error(kErrFileNotFound, "File not found: " + path);
    return bytes;
}

// Removing what is already gone succeeds quietly, including a file lost to a race before the
// unlink. Outside owned roots any non-folder entry is unlinked, a link itself rather than its
// target; unlinkat without AT_REMOVEDIR cannot take a folder.
void removeFile(const std::string& path) {
    Place p;
    try {
        p = place(path);
    } catch (const Error& e) {
        if (e.number() == kErrPathNotFound) return;  // its folder is gone, so is the file
        throw;
    }
    struct stat st {};
    if (::fstatat(p.dir.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw Error(kErrPathFileAccess, "Cannot delete " + path + ": " + errText(errno));
    }
    if (p.owned && !S_ISREG(st.st_mode)) {
        std::string what = kindWord(st.st_mode);
        refuse(path, (what.empty() ? "is not a regular file" : what) + ", not a file; not deleted");
    }
    if (::unlinkat(p.dir.get(), p.name.c_str(), 0) != 0 && errno != ENOENT)
        throw Error(kErrPathFileAccess, "Cannot delete " + path + ": " + errText(errno));
}

// Creates only the last name, so its parent must exist or place throws kErrPathNotFound. An
// existing real folder is accepted; a link to one is refused because the stat does not follow it.
void makeFolder(const std::string& path, mode_t mode) {
    Place p = place(path);
    if (::mkdirat(p.dir.get(), p.name.c_str(), mode) == 0) return;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::fstatat(p.dir.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        std::string what = kindWord(st.st_mode);
        refuse(path, (what.empty() ? "is a file" : what) + ", not a folder");
    }
    throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                "Cannot create folder " + path + ": " + errText(err));
}

// Any failure, including a folder that is not empty or is missing, gives false rather than an
// Error.
bool removeEmptyFolder(const std::string& path) {
    try {
        Place p = place(path);
        return ::unlinkat(p.dir.get(), p.name.c_str(), AT_REMOVEDIR) == 0;
    } catch (const Error&) {
        return false;
    }
}

// If either end is owned, the source must be a regular file and the destination a regular file or
// nothing. renameat then swaps in the source, replacing any existing destination in one step.
void renameFile(const std::string& from, const std::string& to) {
    Place a = place(from), b = place(to);
    struct stat st {};
    if (::fstatat(a.dir.get(), a.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw Error(errno == ENOENT ? kErrFileNotFound : kErrPathFileAccess,
                    "Cannot rename " + from + ": " + errText(errno));
    if ((a.owned || b.owned) && !S_ISREG(st.st_mode)) {
        std::string what = kindWord(st.st_mode);
        refuse(from, (what.empty() ? "is not a regular file" : what) + ", not a file; not renamed");
    }
    if (b.owned) {
        const std::string why = notAFile(b);
        if (!why.empty()) refuse(to, why + ", not a file; not replaced");
    }
    if (::renameat(a.dir.get(), a.name.c_str(), b.dir.get(), b.name.c_str()) != 0)
        throw Error(kErrPathFileAccess, "Cannot rename " + from + " to " + to + ": " + errText(errno));
}

std::vector<std::string> listFolder(const std::string& path) {
    Place p = place(path);
    // Opened with openChildFolder whatever the ownership, so a link in place of the folder is
    // refused.
    Fd dir = openChildFolder(p.dir.get(), p.name, path);
    std::vector<std::string> names;
    DIR* d = ::fdopendir(dir.get());
    if (!d) throw Error(kErrPathFileAccess, "Cannot list " + path + ": " + errText(errno));
    // The DIR stream now owns the descriptor, and closedir closes it.
    dir.release();
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // Names come back without "." and "..", sorted bytewise, so the order is the same on every
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// Checks one name component, reporting the first problem in this order: control character,
// separator, "..". "a..b" fails although it is no parent reference, and the empty value passes.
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
    // A value "x", newline, "y" is shown as x\x0Ay.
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

// An empty path is false without touching the disk.
bool FileExists(const std::string& path) { return !path.empty() && fileKind(path) == FileKind::File; }

bool DirExists(const std::string& path) { return !path.empty() && fileKind(path) == FileKind::Folder; }

// The empty path stays empty; "a" with "/" becomes "a/", and "a/" stays as it is.
std::string AddDirSep(const std::string& path, std::string_view sep) {
    if (path.empty()) return path;
    if (path.size() >= sep.size() && path.compare(path.size() - sep.size(), sep.size(), sep) == 0) return path;
    return path + std::string(sep);
}

// Goes through openRead, so the path must name a regular file.
void syncFile(const std::string& path) {
    Fd fd(openRead(path));
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                    "Cannot flush " + path + ": " + std::strerror(err));
    }
}

void syncFolder(const std::string& path) {
    const std::string folder = path.empty() ? std::string(".") : path;
    const std::string abs = absoluteNormal(folder);
    Fd fd;
    // place rejects "/", so the root folder is opened directly.
    if (abs == "/") {
        fd = Fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        Place p = place(folder);
        // An owned folder must be a real folder, not a link; elsewhere a link to a folder is
        // followed.
        fd = p.owned ? openChildFolder(p.dir.get(), p.name, folder)
                     : Fd(::openat(p.dir.get(), p.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!fd) throw Error(kErrPathFileAccess, "Cannot open folder " + folder + ": " + errText(errno));
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                    "Cannot flush " + folder + ": " + std::strerror(err));
    }
}

namespace {
// Ours beyond doubt in a folder other programs write to, and hidden from
// whoever collects the folder's files.
constexpr std::string_view kTempPrefix = ".kestro-tmp-";
// Six characters drawn from the 62 in kTempLetters.
constexpr size_t kTempRandom = 6;
constexpr std::string_view kTempLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Requires the mark followed by exactly kTempRandom letters from the set, with at least one
// character before the mark: with mark ".tmp", "x.tmpAb12Cd" matches but ".tmpAb12Cd" does not.
bool randomTail(std::string_view name, std::string_view mark) {
    if (name.size() <= mark.size() + kTempRandom) return false;
    if (name.substr(name.size() - kTempRandom - mark.size(), mark.size()) != mark) return false;
    return name.substr(name.size() - kTempRandom).find_first_not_of(kTempLetters) == std::string_view::npos;
}
}  // namespace

// The engine is per thread and seeded from random_device, so threads share no generator state.
// "r.csv" gives something like ".kestro-tmp-r.csv.Q7xk2P".
std::string tempName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kTempLetters.size() - 1);
    std::string tmp = std::string(kTempPrefix) + name + ".";
    for (size_t i = 0; i < kTempRandom; ++i) tmp += kTempLetters[pick(random)];
    return tmp;
}

int createTempBeside(const std::string& path, std::string& tmp, mode_t mode) {
    Place p = place(path);
    // The folder part is the caller's own text before the last name, so "out/r.csv" reports tmp as
    // "out/.kestro-tmp-r.csv.XXXXXX".
    const std::string folder = path.substr(0, path.size() - std::min(path.size(), p.name.size()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = tempName(p.name);
        tmp = folder + name;
        // O_EXCL with O_NOFOLLOW never opens an existing entry, and a clash retries with a new
        // name up to 100 times. The caller owns the descriptor and the file, and must rename or
        // remove it.
        int fd = ::openat(p.dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            const int err = errno;
            throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                        "Cannot create " + tmp + ": " + std::strerror(err));
        }
    }
    throw Error(kErrPathFileAccess, "Cannot create a temporary file beside " + path);
}

bool isTempName(std::string_view name) {
    // At least one character of the original name must sit between the prefix and the final "."
    // plus six letters.
    return name.size() > kTempPrefix.size() + 1 + kTempRandom && name.substr(0, kTempPrefix.size()) == kTempPrefix &&
           randomTail(name, ".");
}

// Recognises names ending in ".tmp" and six letters, with no prefix required.
bool isOldTempName(std::string_view name) { return randomTail(name, ".tmp"); }

long long runStartMoment() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    // Nanoseconds since the epoch, the same unit removeStaleTemps uses for file modification
    // times.
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

std::vector<std::string> removeStaleTemps(const std::string& folder, long long before,
                                          const std::function<bool(std::string_view)>& alsoOurs) {
    std::vector<std::string> removed;
    try {
        Place p = place(folder.empty() ? std::string(".") : folder);
        Fd dir = p.owned ? openChildFolder(p.dir.get(), p.name, folder)
                         : Fd(::openat(p.dir.get(), p.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return removed;
        // The duplicate is handed to the stream, whose closedir closes it, while dir stays open
        // for the stat and unlink calls below.
        DIR* d = ::fdopendir(::dup(dir.get()));
        if (!d) return removed;
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
        ::closedir(d);
        // All names are gathered before anything is unlinked, so removal never runs while the
        // folder is being read.
        for (const std::string& name : names) {
            if (!isTempName(name) && !(alsoOurs && alsoOurs(name))) continue;
            struct stat st {};
            // Only a file of ours: a link or a pipe of that name stays.
            if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            // Only files last modified strictly before the given moment go; a temporary written
            // since then, perhaps by a run still in progress, stays.
            if (static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec >= before) continue;
            if (::unlinkat(dir.get(), name.c_str(), 0) == 0) removed.push_back(name);
        }
    } catch (const Error&) {
        // A folder that cannot be resolved has nothing of ours to sweep.
    }
    // After an error this holds whatever was removed before it.
    return removed;
}

// Readers see either the whole old content or the whole new one. The temporary file is created in
// the target's own folder, so the rename never crosses file systems. An existing target that is
// not a regular file is refused before anything is written.
void replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    Place p = place(path);
    if (const std::string why = notAFile(p); !why.empty()) refuse(path, why + ", not a file; not replaced");
    std::string tmpName;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        tmpName = tempName(p.name);
        raw = ::openat(p.dir.get(), tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (raw < 0 && errno != EEXIST) {
            const int err = errno;
            throw Error(err == ENOSPC ? kErrDiskFull : kErrPathFileAccess,
                        "Cannot create a temporary file beside " + path + ": " + errText(err));
        }
    }
    if (raw < 0) throw Error(kErrPathFileAccess, "Cannot create a temporary file beside " + path);
    Fd fd(raw);
    const std::string tmp = path.substr(0, path.size() - p.name.size()) + tmpName;
    try {
        ::fchmod(fd.get(), mode);
        writeAll(fd.get(), tmp, bytes);
        if (::fsync(fd.get()) != 0) throw Error(kErrDiskFull, "Cannot flush " + tmp + ": " + std::strerror(errno));
        if (::close(fd.release()) != 0) throw Error(kErrPathFileAccess, "Cannot close " + tmp);
        // Each step must succeed in order: write, flush, close, rename. Any failure unlinks the
        // temporary file and leaves the target untouched.
        if (::renameat(p.dir.get(), tmpName.c_str(), p.dir.get(), p.name.c_str()) != 0)
            throw Error(kErrPathFileAccess, "Cannot replace " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::unlinkat(p.dir.get(), tmpName.c_str(), 0);
        throw;
    }
    // Flushes the folder so the rename itself survives a crash, not just the new bytes.
    syncFolder(folderOf(path));
}

}  // namespace kestro
