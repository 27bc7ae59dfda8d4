#include "core/app/settings.h"
#include "core/export/staging/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/util/codec.h"
#include "core/app/session.h"
#include "core/export/record.h"
#include "core/export/staging/handoff.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

void appendLine(const std::string& text, const std::string& path) { appendBytes(path, toAnsi(text + "\r\n")); }

void WriteTEXT(Session& session, const std::string& text, const std::string& path) {
    try {
        appendLine(text, path);
    } catch (const std::exception& e) {
        ShowError(session, "WriteTEXT", e);
    }
}

namespace {

// An archive an earlier version was writing: "YYMMDDHHmmSS.zip.tmp" + six letters.
bool isOldArchiveTemp(std::string_view name) {
    if (!isOldTempName(name) || name.size() != 12 + 4 + 4 + 6) return false;
    return name.substr(0, 12).find_first_not_of("0123456789") == std::string_view::npos &&
           name.substr(12, 8) == ".zip.tmp";
}

// The folders a run writes temporary files into, with the older names that
// are ours there too: the journal and the kind folders are ours alone.
std::vector<std::pair<std::string, bool (*)(std::string_view)>> tempFolders(Session& session) {
    std::vector<std::pair<std::string, bool (*)(std::string_view)>> folders{{AddDirSep(session.env.progDir), nullptr}};
    // Only looked at: the export that uses the folder says how it was chosen,
    // or refuses it.
    std::string data;
    try {
        data = chooseDataFolder(session, setting(session, "OrderDir")).folder;
    } catch (const std::exception&) {
        return folders;
    }
    if (data.empty()) return folders;
    ownFolder(data);
    if (data != folders[0].first) folders.push_back({data, nullptr});
    folders.push_back({AddDirSep(journalFolderOf(data)), &isOldTempName});
    for (const std::string& kind : archiveFolders(data)) folders.push_back({data + kind + "/", &isOldArchiveTemp});
    return folders;
}

}  // namespace

void removeLeftoverTemps(Session& session, long long runStart) {
    for (const auto& [folder, old] : tempFolders(session)) {
        std::function<bool(std::string_view)> alsoOurs;
        if (old) alsoOurs = old;
        for (const std::string& name : removeStaleTemps(folder, runStart, alsoOurs))
            WriteLog(session, "刪除中斷的作業留下的暫存檔: " + folder + name);
    }
}

std::vector<std::string> leftoverTemps(Session& session) {
    std::vector<std::string> found;
    for (const auto& [folder, old] : tempFolders(session)) {
        try {
            for (const std::string& name : listFolder(folder))
                if (isTempName(name) || (old && old(name))) found.push_back(folder + name);
        } catch (const std::exception&) {
            // A folder that cannot be listed is told by whoever writes to it.
        }
    }
    return found;
}

const char* const kArchiveKinds[] = {"SA", "IS", "RT", "XC", "RQ", "KF", "KW", "IO", "RM", "KM", "OR", "SQ", nullptr};

std::vector<std::string> archiveFolders(const std::string& dataFolder, std::vector<std::string>* unreadable) {
    std::vector<std::string> out;
    for (const char* const* k = kArchiveKinds; *k; ++k) {
        const std::string kind = *k;
        if (fileKind(dataFolder + kind) != FileKind::Folder) continue;
        if (kind != "SQ") {
            out.push_back(kind);
            continue;
        }
        // The payments' archives are one level down, a folder per account.
        try {
            for (const std::string& account : listFolder(dataFolder + kind))
                if (fileKind(dataFolder + kind + "/" + account) == FileKind::Folder)
                    out.push_back(kind + "/" + account);
        } catch (const std::exception& e) {
            if (unreadable) unreadable->push_back(asError(e).description());
        }
    }
    return out;
}

namespace {

// Whether an earlier run wrote, or will write, archives of this name.
bool zipNameUsed(const std::string& folder, const std::string& name) {
    for (const std::string& kind : archiveFolders(folder)) {
        const FileKind k = fileKind(folder + kind + "/" + name);
        if (k == FileKind::File || k == FileKind::Folder) return true;
    }
    try {
        for (const HandOff& h : pendingHandOffs(folder))
            if (h.zipName == name) return true;
    } catch (const std::exception&) {
        // A journal that cannot be read holds nothing a run could add to.
    }
    return false;
}

}  // namespace

std::string newZipName(Session& session) {
    // Two runs in one second must not share an archive: the ERP may have
    // taken the first already, and an entry must never be replaced. The
    // name stays a moment's: the first second from now that no run used.
    const std::string folder = dataFolder(session, setting(session, "OrderDir"));
    DateTime at = session.now();
    for (int tries = 0;; ++tries, at = at.addSeconds(1)) {
        const std::string name = formatDate(at, "YYMMDDHHmmSS") + ".zip";
        if (!zipNameUsed(folder, name)) return name;
        if (tries >= 3600) throw Error(kErrPathFileAccess, "No archive name of the coming hour is unused: " + name);
    }
}

AppendFile::AppendFile(Session& session, const std::string& path, std::string store, Open open)
    : session_(session), path_(path), store_(std::move(store)), fd_(openAppend(path, open == Open::New)) {}

AppendFile::~AppendFile() {
    if (fd_ < 0) return;
    try {
        flush();
    } catch (...) {
    }
    ::close(fd_);
}

namespace {
constexpr size_t kFlushAt = 64 * 1024;
}

// A record split across lines, or whose fields a "|" would shift, is one the
// ERP cannot read: a line end becomes a blank, such a "|" the full-width
// one (joinFields did that). Each is logged by its place, never with the
// record's text (it may hold a customer's name, phone and address).
void AppendFile::writeLine(const Record& record) {
    if (fd_ < 0) throw Error(kErrInvalidCall, "File is not open: " + path_);
    checkWriteFault(path_);
    ++lines_;
    std::string line;
    auto mended = record.mended.begin();
    for (size_t i = 0; i < record.fields.size(); ++i) {
        auto where = [&] {
            return ": 檔案 " + path_ + ", 分店 " + store_ + ", 第" + std::to_string(lines_) + "行, 第" +
                   std::to_string(i + 1) + "欄";
        };
        if (i) line += "||";
        const size_t start = line.size();
        line += record.fields[i];
        if (record.fields[i].find_first_of("\r\n") != std::string::npos) {
            for (size_t k = start; k < line.size(); ++k)
                if (line[k] == '\r' || line[k] == '\n') line[k] = ' ';
            WriteLog(session_, "記錄中的換行字元已改為空白" + where());
        }
        if (mended != record.mended.end() && *mended == i) {
            WriteLog(session_, "記錄中會被當成欄位分隔的「|」已改為全形「｜」" + where());
            ++mended;
        }
    }
    buffer_ += toAnsi(line + "\r\n");
    if (buffer_.size() >= kFlushAt) flush();
}

void AppendFile::writeLine(const std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) {
        if (fd_ < 0) throw Error(kErrInvalidCall, "File is not open: " + path_);
        checkWriteFault(path_);
        ++lines_;
        buffer_ += toAnsi(text + "\r\n");
        if (buffer_.size() >= kFlushAt) flush();
        return;
    }
    Record record;
    record.fields = split(text, "||");
    writeLine(record);
}

void AppendFile::flush() {
    if (buffer_.empty()) return;
    std::string bytes;
    bytes.swap(buffer_);
    writeBytes(fd_, path_, bytes);
}

void AppendFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    try {
        flush();
    } catch (...) {
        fd_ = -1;
        ::close(fd);
        throw;
    }
    fd_ = -1;
    if (::close(fd) != 0) throw Error(kErrPathFileAccess, "Cannot close " + path_);
}

bool MoveFile(Session& session, const std::string& path, const std::string& kind, const std::string& zipName) {
    try {
        if (fileKind(path) == FileKind::Missing) return true;
        archiveFile(session, path, kind, zipName);
        WriteLog(session, path + "壓縮為" + (GetPath(path).empty() ? std::string(".") : GetPath(path)) + "/" + kind +
                              "/" + zipName + "完成");
        session.op().yield();
        return true;
    } catch (const std::exception& e) {
        ShowError(session, "fmKestro_MoveFile", e);
        return false;
    }
}

DataFolderChoice chooseDataFolder(Session& session, const std::string& orderDir) {
    const std::string progDir = AddDirSep(session.env.progDir, "/");
    std::string dir = AddDirSep(orderDir, "/");
    std::string named = dir;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    struct stat st {};
    if (trim(orderDir).empty() || ::lstat(named.c_str(), &st) != 0) {
        if (!trim(orderDir).empty() && errno != ENOENT)
            throw Error(kErrPathFileAccess, "The data folder (OrderDir) " + named +
                                                " cannot be looked at: " + std::strerror(errno) + "; nothing was done");
        // The one case that falls back: a folder that does not exist.
        return {progDir, "資料檔路徑(OrderDir) " + named + " 不存在,檔案改寫到程式目錄 " + progDir};
    }
    if (S_ISDIR(st.st_mode)) return {dir, {}};
    if (!S_ISLNK(st.st_mode))
        throw Error(kErrPathFileAccess, "The data folder (OrderDir) " + named + " is " +
                                            (S_ISFIFO(st.st_mode) ? "a pipe (FIFO)" : "a file") +
                                            ", not a folder; nothing was done");
    // A link (a mounted share, say) is the folder it names, resolved once:
    // that folder is then the sandbox, links below it refused as anywhere.
    char real[PATH_MAX];
    struct stat target {};
    if (!::realpath(named.c_str(), real) || ::stat(real, &target) != 0)
        throw Error(kErrPathNotFound,
                    "The data folder (OrderDir) " + named + " is a symbolic link to nothing; nothing was done");
    if (!S_ISDIR(target.st_mode))
        throw Error(kErrPathFileAccess, "The data folder (OrderDir) " + named + " is a symbolic link to " + real +
                                            ", which is not a folder; nothing was done");
    return {AddDirSep(real, "/"), "資料檔路徑(OrderDir) " + named + " 是連結,實際的資料夾: " + real};
}

std::string dataFolder(Session& session, const std::string& orderDir) {
    const DataFolderChoice chosen = chooseDataFolder(session, orderDir);
    // What lies below it is ours: resolved without following links.
    ownFolder(chosen.folder);
    if (!chosen.note.empty() && firstToday(session, "OrderDir " + chosen.note)) WriteLog(session, chosen.note);
    return chosen.folder;
}

std::string ZeroPad(std::string_view value, size_t width) {
    std::string ansi = toAnsi(value);
    if (ansi.size() > width) return fromAnsi(ansi.substr(0, width));
    return std::string(width - ansi.size(), '0') + fromAnsi(ansi);
}

}  // namespace kestro
