/*
 * Reads and writes zip archives with libzip through a function source, so that every access to an
 * archive goes through its folder's descriptor and its bare name, never through a path.
 * openArchive resolves the place, opens an existing archive without following a link and refuses
 * anything but a regular file, then hands an ArchiveSource to libzip. callback serves libzip's
 * reads from that descriptor and its writes to a new file beside the archive, which commitWrite
 * syncs and renames over the archive. Once the function source exists, libzip owns the
 * ArchiveSource, which deletes itself at ZIP_SOURCE_FREE. zipEntry reports every failure as false;
 * addToZip throws.
 */
#include "core/export/staging/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/util/error.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// An archive as libzip sees it: read from the descriptor of the archive as
// it is (none when it is new), written to a file of our own beside it that
// replaces it at the commit.
struct ArchiveSource {
    Place at;
    Fd in;
    // Taken by fstat at open and never updated: reads stop there and STAT reports it, so a new
    // archive reads as 0 bytes.
    zip_uint64_t size = 0;
    zip_uint64_t offset = 0;
    Fd out;
    std::string outName;
    zip_error_t error;
};

// Keeps the error for libzip to fetch with ZIP_SOURCE_ERROR and returns the -1 that libzip expects
// from a failed command.
zip_int64_t fail(ArchiveSource& s, int zipError, int sysError = 0) {
    zip_error_set(&s.error, zipError, sysError);
    return -1;
}

// Up to 100 names are tried: O_EXCL makes a name already taken fail with EEXIST and the next is
// tried, and O_NOFOLLOW refuses a link there. Any other error ends the attempt at once, and 100
// taken names are reported as EEXIST.
zip_int64_t beginWrite(ArchiveSource& s) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        s.outName = tempName(s.at.name);
        int fd = ::openat(s.at.dir.get(), s.outName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            s.out = Fd(fd);
            return 0;
        }
        if (errno != EEXIST) return fail(s, ZIP_ER_TMPOPEN, errno);
    }
    return fail(s, ZIP_ER_TMPOPEN, EEXIST);
}

zip_int64_t commitWrite(ArchiveSource& s) {
    // The bytes reach the disk before the rename, so the name never points at a file whose
    // contents may still be lost.
    if (::fsync(s.out.get()) != 0) return fail(s, ZIP_ER_WRITE, errno);
    s.out = Fd();
    // A link or a pipe put at the archive's name meanwhile is not replaced.
    if (!notAFile(s.at).empty()) {
        ::unlinkat(s.at.dir.get(), s.outName.c_str(), 0);
        return fail(s, ZIP_ER_RENAME, EEXIST);
    }
    // On a failed rename the new file is removed, so no stray file is left beside the archive.
    if (::renameat(s.at.dir.get(), s.outName.c_str(), s.at.dir.get(), s.at.name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(s.at.dir.get(), s.outName.c_str(), 0);
        return fail(s, ZIP_ER_RENAME, err);
    }
    // Syncing the folder makes the rename itself durable. When it fails the new archive is already
    // in place, yet libzip is told the write failed.
    try {
        syncPlaceFolder(s.at);
    } catch (const Error&) {
        return fail(s, ZIP_ER_WRITE, errno);
    }
    return 0;
}

// The one entry point libzip calls for every command on the source. userdata is the ArchiveSource
// made by openArchive.
zip_int64_t callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& s = *static_cast<ArchiveSource*>(userdata);
    switch (cmd) {
        // Offering the write commands makes the source writable. ACCEPT_EMPTY returning 1 lets a
        // source of 0 bytes open as an empty archive, which is how a new one starts.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        case ZIP_SOURCE_OPEN: s.offset = 0; return 0;
        // With no input (a new archive), or at the end, 0 means end of data. pread at the tracked
        // offset leaves the descriptor's own position unused. Example: size 1000, offset 900, len
        // 4096 reads 100 bytes.
        case ZIP_SOURCE_READ: {
            if (!s.in || s.offset >= s.size) return 0;
            const zip_uint64_t want = std::min<zip_uint64_t>(len, s.size - s.offset);
            ssize_t n;
            do n = ::pread(s.in.get(), data, want, static_cast<off_t>(s.offset));
            while (n < 0 && errno == EINTR);
            if (n < 0) return fail(s, ZIP_ER_READ, errno);
            s.offset += static_cast<zip_uint64_t>(n);
            return n;
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = s.size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_SEEK: {
            // The libzip helper turns the seek arguments into an absolute position and rejects one
            // outside 0..size.
            zip_int64_t at = zip_source_seek_compute_offset(s.offset, s.size, data, len, &s.error);
            if (at < 0) return -1;
            s.offset = static_cast<zip_uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(s.offset);
        case ZIP_SOURCE_ACCEPT_EMPTY: return 1;
        case ZIP_SOURCE_BEGIN_WRITE: return beginWrite(s);
        // write may take fewer bytes than asked, so it loops. A return of 0 is reported as ENOSPC
        // rather than retried, so the loop cannot spin.
        case ZIP_SOURCE_WRITE: {
            const char* p = static_cast<const char*>(data);
            zip_uint64_t done = 0;
            while (done < len) {
                ssize_t w = ::write(s.out.get(), p + done, len - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return fail(s, ZIP_ER_WRITE, w < 0 ? errno : ENOSPC);
                done += static_cast<zip_uint64_t>(w);
            }
            return static_cast<zip_int64_t>(len);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s.error);
            if (!args) return -1;
            if (::lseek(s.out.get(), static_cast<off_t>(args->offset), args->whence) < 0)
                return fail(s, ZIP_ER_SEEK, errno);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            off_t at = ::lseek(s.out.get(), 0, SEEK_CUR);
            if (at < 0) return fail(s, ZIP_ER_TELL, errno);
            return at;
        }
        case ZIP_SOURCE_COMMIT_WRITE: return commitWrite(s);
        // Drops and deletes the new file. Nothing is done when no write was begun.
        case ZIP_SOURCE_ROLLBACK_WRITE:
            if (s.out) {
                s.out = Fd();
                ::unlinkat(s.at.dir.get(), s.outName.c_str(), 0);
            }
            return 0;
        // Only a regular file at the name is unlinked; a link or anything else put there is left
        // alone. It reports success either way.
        case ZIP_SOURCE_REMOVE:
            if (notAFile(s.at).empty()) ::unlinkat(s.at.dir.get(), s.at.name.c_str(), 0);
            return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, len);
        // The last command libzip sends: the source deletes itself here, so nothing may touch s
        // afterwards.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&s.error);
            delete &s;
            return 0;
        default: return fail(s, ZIP_ER_OPNOTSUPP);
    }
}

std::string zipMessage(zip_error_t* e) {
    const char* text = zip_error_strerror(e);
    return text ? text : "unknown zip error";
}

// The archive opened for reading and, with create, for writing; null when
// it is not there and create is not set. Throws.
zip_t* openArchive(const std::string& archive, bool create) {
    // Until libzip holds the source, every exit from this function that returns null or throws
    // frees it here.
    auto* s = new ArchiveSource;
    zip_error_init(&s->error);
    try {
        s->at = place(archive);
        // O_NONBLOCK keeps a pipe or device at the name from hanging the open; the fstat below
        // then refuses it.
        int fd = ::openat(s->at.dir.get(), s->at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            s->in = Fd(fd);
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
                throw Error(kErrPathFileAccess, archive + " is not a regular file; refused");
            s->size = static_cast<zip_uint64_t>(st.st_size);
        } else {
            // ENOENT without create gives null and no error. With create, in stays empty and size
            // stays 0, so libzip sees a new, empty archive. For any other error, notAFile says
            // what stands at the name.
            const int err = errno;
            if (err == ENOENT && !create) {
                zip_error_fini(&s->error);
                delete s;
                return nullptr;
            }
            if (err != ENOENT) {
                const std::string why = notAFile(s->at);
                throw Error(kErrPathFileAccess,
                            "Cannot open archive " + archive + ": " +
                                (why.empty() ? std::string(std::strerror(err)) : why + "; refused"));
            }
        }
    } catch (...) {
        zip_error_fini(&s->error);
        delete s;
        throw;
    }
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_function_create(callback, s, &err);
    // s is still ours here, so it is freed here.
    if (!src) {
        zip_error_fini(&s->error);
        delete s;
        std::string msg = "Cannot open archive " + archive + ": " + zipMessage(&err);
        zip_error_fini(&err);
        throw Error(kErrPathFileAccess, msg);
    }
    zip_t* za = zip_open_from_source(src, create ? ZIP_CREATE : ZIP_RDONLY, &err);
    if (!za) {
        // Freeing the source sends ZIP_SOURCE_FREE, which deletes s, so s is not deleted here a
        // second time.
        zip_source_free(src);
        std::string msg = "Cannot open archive " + archive + ": " + zipMessage(&err);
        zip_error_fini(&err);
        throw Error(kErrPathFileAccess, msg);
    }
    zip_error_fini(&err);
    return za;
}

}  // namespace

// An archive that cannot be opened reads as not found. bytes is resized before the read and may
// hold part of an entry even when false is returned.
bool zipEntry(const std::string& archive, const std::string& name, std::string& bytes) {
    zip_t* za = nullptr;
    try {
        za = openArchive(archive, false);
    } catch (const Error&) {
        return false;
    }
    if (!za) return false;
    bool found = false;
    zip_stat_t st;
    // An entry is read only when its size is known, and counts as found only when all of its bytes
    // were read.
    if (zip_stat(za, name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        if (zip_file_t* f = zip_fopen(za, name.c_str(), 0)) {
            bytes.assign(st.size, '\0');
            found = zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
            zip_fclose(f);
        }
    }
    zip_discard(za);
    return found;
}

// The source is opened before the archive, so a missing source throws before the archive is
// touched. failed discards the archive, so nothing is written, and throws with libzip's message.
void addToZip(const std::string& source, const std::string& archive) {
    Fd text(openRead(source));
    zip_t* za = openArchive(archive, true);
    auto failed = [&](const std::string& what) {
        std::string msg = what + " " + archive + ": " + zip_strerror(za);
        zip_discard(za);
        throw Error(kErrPathFileAccess, msg);
    };
    FILE* f = ::fdopen(text.get(), "rb");
    if (!f) failed("Cannot read " + source + " for");
    // The FILE now owns the descriptor, so the Fd lets go of it. If fdopen failed, the Fd still
    // owns the descriptor and closes it.
    text.release();
    zip_source_t* src = zip_source_filep(za, f, 0, -1);
    if (!src) {
        std::fclose(f);
        failed("Cannot read " + source + " for");
    }
    const std::string entry = GetFileName(source);
    // ZIP_FL_OVERWRITE replaces an entry of the same name. When the add fails, src is still ours
    // to free.
    const zip_int64_t index = zip_file_add(za, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(src);
        failed("Cannot add " + entry + " to");
    }
    // The fastest deflate: at the default level compressing a big day took
    // more time than reading it; text shrinks nearly as well.
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) < 0)
        failed("Cannot set the compression of " + entry + " in");
    // The actual write happens here, through BEGIN_WRITE, WRITE and COMMIT_WRITE on the callback.
    // On failure the handle is discarded and the old archive stays as it was.
    if (zip_close(za) != 0) failed("Cannot write");
}

}  // namespace kestro
