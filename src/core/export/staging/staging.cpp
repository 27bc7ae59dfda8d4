#include "core/export/staging/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/util/codec.h"
#include "core/app/session.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

namespace {

std::string& zipNameRef() { return session().zipName; }

// Adds the file to the archive (created when missing); an entry of the same
// name is replaced. libzip writes the new archive beside the old one and
// renames it, so a failure never leaves a torn archive.
void addToZip(const std::string& source, const std::string& archive) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string msg = "Cannot open archive " + archive + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw Error(kErrPathFileAccess, msg);
    }
    auto fail = [&](const std::string& what) {
        std::string msg = what + " " + archive + ": " + zip_strerror(za);
        zip_discard(za);
        throw Error(kErrPathFileAccess, msg);
    };
    zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
    if (!src) fail("Cannot read " + source + " for");
    std::string entry = GetFileName(source);
    if (zip_file_add(za, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) < 0) {
        zip_source_free(src);
        fail("Cannot add " + entry + " to");
    }
    if (zip_close(za) != 0) fail("Cannot write");
}

}  // namespace

void appendLine(const std::string& text, const std::string& path) { appendBytes(path, toAnsi(text + "\r\n")); }

void WriteTEXT(const std::string& text, const std::string& path) {
    try {
        appendLine(text, path);
    } catch (const std::exception& e) {
        ShowError("WriteTEXT", asError(e));
    }
}

const std::string& ZipName() { return zipNameRef(); }
void setZipName(const std::string& name) { zipNameRef() = name; }
std::string newZipName() { return formatDate(now(), "YYMMDDHHmmSS") + ".zip"; }

AppendFile::AppendFile(const std::string& path) : path_(path), fd_(openAppend(path)) {}

AppendFile::~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
}

void AppendFile::writeLine(const std::string& text) {
    if (fd_ < 0) throw Error(kErrInvalidCall, "File is not open: " + path_);
    writeAll(fd_, path_, toAnsi(text + "\r\n"));
}

void AppendFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Error(kErrPathFileAccess, "Cannot close " + path_);
}

bool MoveFile(const std::string& path, const std::string& kind) {
    if (!FileExists(path)) return true;
    try {
        std::string folder = GetPath(path);
        std::string dest = (folder.empty() ? std::string(".") : folder) + "/" + kind;
        if (!DirExists(dest)) {
            if (::mkdir(dest.c_str(), 0755) != 0)
                throw Error(errno == ENOENT ? kErrPathNotFound : kErrPathFileAccess,
                            "Cannot create folder " + dest + ": " + std::strerror(errno));
            op().yield();
        }
        if (ZipName().empty()) throw Error(kErrInvalidCall, "No archive name set for " + path);
        std::string archive = dest + "/" + ZipName();
        addToZip(path, archive);
        WriteLog(path + "壓縮為" + archive + "完成");
        op().yield();
        if (::unlink(path.c_str()) != 0)
            throw Error(kErrPathFileAccess, "Cannot delete " + path + ": " + std::strerror(errno));
        return true;
    } catch (const std::exception& e) {
        ShowError("fmKestro_MoveFile", asError(e));
        return false;
    }
}

std::string dataFolder(const std::string& orderDir) {
    std::string dir = AddDirSep(orderDir, "/");
    if (DirExists(dir)) return dir;
    return AddDirSep(env().progDir, "/");
}

std::string ZeroPad(std::string_view value, size_t width) {
    std::string ansi = toAnsi(value);
    if (ansi.size() > width) return fromAnsi(ansi.substr(0, width));
    return std::string(width - ansi.size(), '0') + fromAnsi(ansi);
}

}  // namespace kestro
