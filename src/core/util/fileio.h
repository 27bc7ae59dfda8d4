#pragma once
// Raw file steps shared by the logs and every export; failures throw Error
// with the classic numbers (53, 61, 75, 76).
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Opens the file for appending (created 0644 when missing); returns its descriptor.
int openAppend(const std::string& path);
// Writes all bytes to an open descriptor.
void writeAll(int fd, const std::string& path, const std::string& bytes);
// The two halves of writeAll: the test-only full-disk point, then the writes.
// A buffered writer checks the point per line it takes, so a fault lands on
// the same line as it would unbuffered.
void checkWriteFault(const std::string& path);
void writeBytes(int fd, const std::string& path, const std::string& bytes);
// Opens, appends the bytes, closes: nothing stays open between calls.
void appendBytes(const std::string& path, const std::string& bytes);
// Deletes the file; a file that is not there is no error.
void removeFile(const std::string& path);

// A value read from a database that becomes part of a file or folder name
// (a store number, an account): why it cannot, or empty when it can. A path
// separator, "..", a NUL or another control character would lead the name
// out of its folder or make it unreadable.
std::string pathPartProblem(std::string_view value);
// Throws error 52 naming what the value is, when it cannot be a name part.
void checkPathPart(const std::string& what, std::string_view value);

bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// The path with the separator at its end, unless it has one or is empty.
std::string AddDirSep(const std::string& path, std::string_view sep = "/");

// Flushes a file's (or a folder's) data to disk.
void syncFile(const std::string& path);
void syncFolder(const std::string& path);
// Creates a new file beside path, named path + ".tmp" + six random letters
// or digits, and opens it for writing. It is created exclusively and never
// through a link, so nothing placed at a guessable name can redirect the
// write. Returns the descriptor; tmp receives the name.
int createTempBeside(const std::string& path, std::string& tmp, mode_t mode = 0644);
// Whether a file name is one that createTempBeside makes.
bool isTempName(std::string_view name);
// Deletes the temporary files of ours in folder last changed before the
// moment given (seconds since the epoch): what a killed run left behind.
// Returns the names deleted; failures are skipped.
std::vector<std::string> removeStaleTemps(const std::string& folder, long long before);

// Writes the bytes to a temporary file beside the path, flushes it, renames
// it over the path and flushes the folder: a crash leaves the old file or the
// new, never a torn one.
void replaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace kestro
