#pragma once
// Output staging shared by every export: the line writer, the hand-off of a
// finished file into the archive of its kind, and small path and SQL helpers.
#include <string>
#include <string_view>
#include <vector>
#include "core/app/session.h"
#include "core/export/record.h"
#include "core/util/fileio.h"

#include "core/util/text.h"  // QuotStr

namespace kestro {

// Appends one line (text + CR LF, in CP950) to the file, creating it when
// missing. A failure is reported under "WriteTEXT"; the line is lost.
void WriteTEXT(Session& session, const std::string& text, const std::string& path);

// WriteTEXT that throws instead of reporting: for writers whose records must
// not be lost silently (an order is marked only once all its lines are in).
void appendLine(const std::string& text, const std::string& path);

// A file held open for appending the lines of one generation, buffered.
// The bytes are those of WriteTEXT; failures throw. close() writes out the
// rest and must be called before the file counts as complete; the
// destructor only tries.
//
// A record is one line: a CR or LF inside one (from a database field) is
// written as a blank; that, and each field where joinFields wrote a "|" as
// the full-width "｜", is logged with the file, the store given here, the
// line and the field, not the record's text. Every other byte of a field
// is written as it is.
class AppendFile {
public:
    // New: the caller removed the old file; one that is there again (put
    // there meanwhile) is refused rather than written to.
    enum class Open { Append, New };
    AppendFile(Session& session, const std::string& path, std::string store = {}, Open open = Open::Append);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    void writeLine(const Record& record);
    // A line given whole: its fields are what "||" separates.
    void writeLine(const std::string& text);
    void close();

private:
    void flush();
    Session& session_;
    std::string path_;
    std::string store_;
    long lines_ = 0;
    int fd_ = -1;
    std::string buffer_;
};

// An archive name for a run starting now, "YYMMDDHHmmSS.zip"; whoever starts
// a pass or an export makes one and passes it to what it runs. A name an
// earlier run used (an archive of that name in a kind folder, or a batch
// waiting for one in the journal) is never given again: the run takes the
// first second after it that is free.
std::string newZipName(Session& session);

// The kind folders that receive archives, below the data folder: the ten
// transaction kinds, the orders' and SQ/<account> of the payments. Only those
// that are real folders now, as "SA", "SQ/1234", ...; a folder that cannot
// be listed is named in unreadable.
extern const char* const kArchiveKinds[];
std::vector<std::string> archiveFolders(const std::string& dataFolder, std::vector<std::string>* unreadable = nullptr);

// Hands a finished file off: adds it, under its bare name, to the archive
// zipName in the subfolder `kind` of the file's own folder, then deletes the
// text file. A kind may name two levels ("SQ/1234"). A missing file is
// skipped (true). When the archive cannot be written the failure is logged
// and the text file stays where it is (false).
bool MoveFile(Session& session, const std::string& path, const std::string& kind, const std::string& zipName);

// The data folder of every export: OrderDir with a trailing separator; the
// folder a link there names, resolved (a mounted share); or the program
// folder when OrderDir does not exist. Anything else at OrderDir (a file, a
// pipe, a link to nothing) is refused: error 75 or 76, nothing is written.
// A fall-back or a link is said once a day in the operation log.
struct DataFolderChoice {
    std::string folder;  // with its separator
    std::string note;    // why it is not OrderDir as written; empty when it is
};
DataFolderChoice chooseDataFolder(Session& session, const std::string& orderDir);
std::string dataFolder(Session& session, const std::string& orderDir);

// Deletes the temporary files that a killed run left in the program folder,
// the data folder, its journal and its kind folders (those last changed
// before runStart, as runStartMoment gives it), each logged.
void removeLeftoverTemps(Session& session, long long runStart);
// The temporary files of ours there now: what a sweep could not clear, or
// what a run at work is writing.
std::vector<std::string> leftoverTemps(Session& session);

// Cut to width CP950 bytes, or "0"s in front up to width.
std::string ZeroPad(std::string_view value, size_t width);

}  // namespace kestro
