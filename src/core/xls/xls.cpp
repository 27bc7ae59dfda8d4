#include "core/xls/xls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/error.h"
#include "core/util/fileio.h"
#include "core/xls/internal.h"

namespace kestro::xls {

namespace {

[[noreturn]] void fileError(const std::string& what, const std::string& path, int err) {
    long number = err == ENOSPC || err == EDQUOT ? kErrDiskFull : kErrPathFileAccess;
    throw Error(number, what + " " + path + ": " + std::strerror(err));
}

}  // namespace

std::string workbookBytes(const std::vector<Sheet>& sheets) {
    std::string stream = detail::buildWorkbookStream(sheets);
    // Excel wants the Workbook stream in regular sectors, so a small one is
    // padded past the 4096-byte mini stream cutoff; readers stop at EOF.
    if (stream.size() < 4096) stream.resize(4096, '\0');
    return detail::buildCompound(stream);
}

void writeWorkbook(const std::string& path, const std::vector<Sheet>& sheets) {
    std::string bytes = workbookBytes(sheets);
    try {
        // A workbook written again keeps the permissions someone gave it; what
        // stands at the name is looked at, never followed.
        mode_t mode = 0644;
        {
            const Place p = place(path);
            struct stat st {};
            if (::fstatat(p.dir.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                mode = st.st_mode & 07777;
        }
        replaceFileAtomically(path, bytes, mode);
    } catch (const Error& e) {
        // Its callers were promised 75 or 61: a missing folder is no different to them.
        if (e.number() == kErrPathNotFound) throw Error(kErrPathFileAccess, e.description());
        throw;
    }
}

std::vector<Sheet> readWorkbook(const std::string& path) {
    // Not blocking on a FIFO; whether the file is a workbook at all, and not
    // too big, is known before it is read whole.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw Error(err == ENOENT ? kErrFileNotFound : kErrPathFileAccess,
                    "Cannot open " + path + ": " + std::strerror(err));
    }
    std::string bytes;
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) fileError("Cannot read", path, errno);
        if (!S_ISREG(st.st_mode)) throw Error(kErrPathFileAccess, path + " cannot be read: it is not a regular file");
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fileError("Cannot read", path, errno);
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() >= 8 && bytes.size() - static_cast<size_t>(n) < 8) {
                // The header is in: a file without the signature is refused with
                // the reader's own reason, a big one before it is read.
                if (bytes.compare(0, 8, detail::kCompoundSignature, 8) != 0)
                    detail::readCompoundStream(bytes.substr(0, 8));
                if (st.st_size > kMaxWorkbookBytes)
                    throw Error(kErrTypeMismatch, "larger than " + std::to_string(kMaxWorkbookBytes / (1024 * 1024)) +
                                                      " MB, more than a workbook of ours holds");
            }
            if (bytes.size() > static_cast<size_t>(kMaxWorkbookBytes))
                throw Error(kErrTypeMismatch, "larger than " + std::to_string(kMaxWorkbookBytes / (1024 * 1024)) +
                                                  " MB, more than a workbook of ours holds");
        }
    } catch (const Error& e) {
        ::close(fd);
        if (e.number() == kErrTypeMismatch) throw Error(e.number(), path + " cannot be read: " + e.description());
        throw;
    }
    ::close(fd);
    try {
        return detail::parseWorkbookStream(detail::readCompoundStream(bytes));
    } catch (const Error& e) {
        throw Error(e.number(), path + " cannot be read: " + e.description());
    }
}

}  // namespace kestro::xls
