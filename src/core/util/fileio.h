#pragma once
// Every file step of the program. The program folder and the data folder
// are the program's own ("owned folders"): a path below one of them is
// resolved from that folder without following links (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, else one name at a time with
// O_NOFOLLOW). Each folder on the way must be a real folder and the file
// a regular file: a link, a pipe or a device there is refused with an error
// naming it, and is never followed, renamed or deleted. A path outside the
// owned folders (a file the operator chose) is taken as it is named, but a
// read still takes only a regular file.
//
// Failures throw Error with the classic numbers (53, 61, 75, 76).
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Makes the folder an owned one for the rest of the process (the program
// folder at start-up, the data folder when an export settles on it). The
// folder itself is taken as named, links and all: it is the setting.
void ownFolder(const std::string& folder);
// Whether the path lies below an owned folder.
bool isOwnedPath(const std::string& path);
// Tests only: resolve one name at a time as on a kernel without openat2.
void resolveWithoutOpenat2(bool on);

// An open descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Where a path leads: its folder, open (resolved as above), and its last name.
struct Place {
    Fd dir;
    std::string name;
    std::string path;    // as given, for messages
    bool owned = false;  // below an owned folder: the last name is not followed either
};
// Throws 76 when a folder on the way is missing, 75 when one is a link, a
// pipe or a file.
Place place(const std::string& path);

// Flushes the folder a place is in.
void syncPlaceFolder(const Place& p);

// Why a name already there cannot be used as a file: empty for a regular
// file; "is a link", "is a pipe", ... otherwise.
std::string notAFile(const Place& p);

enum class FileKind { Missing, File, Folder, Other };
// What stands at the path, in the operator's words ("檔案", "連結",
// "管道(FIFO)", ...), a link not followed; empty when nothing is there or
// it cannot be looked at.
std::string whatIsAt(const std::string& path);
// What is at the path, a link not followed below an owned folder. A folder
// on the way that cannot be resolved reads as Other.
FileKind fileKind(const std::string& path);

// Opens the file for appending (created 0644 when missing); returns its
// descriptor. With exclusive it must not exist yet: a name someone placed
// meanwhile is refused instead of written to.
int openAppend(const std::string& path, bool exclusive = false);
// Writes all bytes to an open descriptor.
void writeAll(int fd, const std::string& path, const std::string& bytes);
// The two halves of writeAll: the test-only full-disk point, then the writes.
// A buffered writer checks the point per line it takes, so a fault lands on
// the same line as it would unbuffered.
void checkWriteFault(const std::string& path);
void writeBytes(int fd, const std::string& path, const std::string& bytes);
// Opens, appends the bytes, closes: nothing stays open between calls.
void appendBytes(const std::string& path, const std::string& bytes);
// The whole file, refused when it is larger than maxBytes or no regular
// file. Throws 53 when it is not there.
std::string readFile(const std::string& path, size_t maxBytes);
// The same, false when the file is not there.
bool readFileIfPresent(const std::string& path, size_t maxBytes, std::string& bytes);
// Opens a regular file for reading (refused otherwise); returns its descriptor.
int openRead(const std::string& path);
// Deletes the file; a file that is not there is no error, anything but a
// file is refused.
void removeFile(const std::string& path);
// Makes the folder (its parent must be there); a real folder already there
// is no error, anything else at the name is refused.
void makeFolder(const std::string& path, mode_t mode = 0755);
// Removes the folder when it is empty; false when it is not (or not there).
bool removeEmptyFolder(const std::string& path);
// Renames a file; the new name must be free or hold a regular file, which
// is replaced.
void renameFile(const std::string& from, const std::string& to);
// The names in a folder (without "." and "..").
std::vector<std::string> listFolder(const std::string& path);

// A value read from a database that becomes part of a file or folder name
// (a store number, an account): why it cannot, or empty when it can. A path
// separator, "..", a NUL or another control character would lead the name
// out of its folder or make it unreadable.
std::string pathPartProblem(std::string_view value);
// Throws error 52 naming what the value is, when it cannot be a name part.
void checkPathPart(const std::string& what, std::string_view value);

// A regular file (a link is not followed below an owned folder).
bool FileExists(const std::string& path);
// A real folder.
bool DirExists(const std::string& path);
// The path with the separator at its end, unless it has one or is empty.
std::string AddDirSep(const std::string& path, std::string_view sep = "/");

// Flushes a file's (or a folder's) data to disk.
void syncFile(const std::string& path);
void syncFolder(const std::string& path);
// Creates a new file beside path, named ".kestro-tmp-" + its name + "." +
// six random letters or digits, and opens it for writing. It is created exclusively and never
// through a link, so nothing placed at a guessable name can redirect the
// write. Returns the descriptor; tmp receives the name.
int createTempBeside(const std::string& path, std::string& tmp, mode_t mode = 0644);
// A new name for a temporary file beside name (".kestro-tmp-" + name + "." +
// six letters): ours beyond doubt in a folder other programs share.
std::string tempName(const std::string& name);
// Whether a file name is one that createTempBeside makes.
bool isTempName(std::string_view name);
// A name earlier versions gave their temporary files (name + ".tmp" + six
// letters): ours only in a folder nobody else writes to.
bool isOldTempName(std::string_view name);
// Deletes the temporary files of ours in folder (and those alsoOurs takes
// for ours) last changed before the moment given (nanoseconds since the
// epoch, as runStartMoment gives it): what a killed run left behind. Only
// regular files go. Returns the names deleted; failures are skipped.
std::vector<std::string> removeStaleTemps(const std::string& folder, long long before,
                                          const std::function<bool(std::string_view)>& alsoOurs = {});
// Now, on the clock the kernel stamps files with (nanoseconds since the
// epoch): a file changed after it never looks older, and a run started just
// after a killed one still finds the killed run's files older.
long long runStartMoment();

// Writes the bytes to a temporary file beside the path, flushes it, renames
// it over the path and flushes the folder: a crash leaves the old file or the
// new, never a torn one. The path must be free or a regular file.
void replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode = 0644);

}  // namespace kestro
