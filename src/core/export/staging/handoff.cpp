#include "core/app/session.h"
#include "core/export/staging/handoff.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/bookkeeping.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/export/record.h"
#include "core/export/staging/archive.h"
#include "core/util/codec.h"
#include "core/util/error.h"
#include "core/util/fault.h"
#include "core/util/fileio.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {

const char* const kJournalFolder = ".handoff";

std::string journalFolder(const std::string& folder) { return folder + kJournalFolder; }

// An entry's name: what journalHandOff names them (".bad" ones are set aside).
bool isEntryName(const std::string& n) { return n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0; }
std::string entryPath(const HandOff& h) { return journalFolder(h.folder) + "/" + h.id; }

const char* markName(HandOff::Mark m) {
    switch (m) {
        case HandOff::Mark::Day: return "day";
        case HandOff::Mark::Orders: return "orders";
        case HandOff::Mark::Payments: return "payments";
    }
    return "?";
}

// A journal entry is a few lines; anything bigger was not written by us.
constexpr size_t kMaxEntryBytes = 1 << 20;
// The text files handed off; a day's biggest is tens of megabytes.
constexpr size_t kMaxDataBytes = size_t(4) << 30;

// A name from a journal entry that stays inside its folder: no separator
// climbing out, not absolute, nothing empty.
bool safeName(const std::string& name, bool allowSubfolder) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    if (!allowSubfolder && name.find('/') != std::string::npos) return false;
    for (const std::string& part : split(name, "/"))
        if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20) return false;
    return true;
}

// Kept as UTF-8: the keys must come back exactly as the books hold them,
// which CP950 cannot promise.
std::string serialize(const HandOff& h) {
    std::string s = "mark=" + std::string(markName(h.mark)) + "\r\n";
    for (const auto& [k, v] : h.keys) s += "key." + k + "=" + v + "\r\n";
    s += "zip=" + h.zipName + "\r\n";
    for (const auto& [file, kind] : h.files) s += "file=" + kind + "|" + file + "\r\n";
    if (!h.why.empty()) s += "why=" + h.why + "\r\n";
    return s;
}

struct Entry {
    HandOff h;
    bool complete = false;  // every line needed was read
};

Entry parse(const std::string& folder, const std::string& id, const std::string& bytes) {
    Entry e;
    e.h.folder = folder;
    e.h.id = id;
    bool haveMark = false;
    // An entry an older version left is in CP950.
    const std::string text = isUtf8(bytes) ? bytes : fromAnsi(bytes);
    for (const std::string& raw : split(text, "\r\n")) {
        if (raw.empty()) continue;
        size_t eq = raw.find('=');
        if (eq == std::string::npos) continue;
        std::string key = raw.substr(0, eq), value = raw.substr(eq + 1);
        if (key == "mark") {
            haveMark = true;
            if (value == "day")
                e.h.mark = HandOff::Mark::Day;
            else if (value == "orders")
                e.h.mark = HandOff::Mark::Orders;
            else if (value == "payments")
                e.h.mark = HandOff::Mark::Payments;
            else
                haveMark = false;
        } else if (key.rfind("key.", 0) == 0) {
            e.h.keys[key.substr(4)] = value;
        } else if (key == "zip") {
            e.h.zipName = value;
        } else if (key == "file") {
            size_t bar = value.find('|');
            if (bar != std::string::npos) e.h.files.push_back({value.substr(bar + 1), value.substr(0, bar)});
        } else if (key == "why") {
            e.h.why = value;
        }
    }
    e.complete = haveMark && safeName(e.h.zipName, false);
    for (const auto& [file, kind] : e.h.files)
        if (!safeName(file, false) || !safeName(kind, true)) e.complete = false;
    return e;
}

// A pass's workers journal into one folder: none removes it while another
// is between making it and writing its entry there.
std::mutex& journalMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, int>& journalWriters() {
    static std::map<std::string, int> writers;
    return writers;
}

class JournalWriter {
public:
    explicit JournalWriter(std::string folder) : folder_(std::move(folder)) {
        std::lock_guard<std::mutex> hold(journalMutex());
        ++journalWriters()[folder_];
    }
    ~JournalWriter() {
        std::lock_guard<std::mutex> hold(journalMutex());
        if (--journalWriters()[folder_] == 0) journalWriters().erase(folder_);
    }
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

private:
    std::string folder_;
};

void removeEntry(const HandOff& h) {
    removeFile(entryPath(h));
    // The folder goes with its last entry, leaving the data folder as the
    // ERP side knows it; not while a worker is about to write into it.
    const std::string folder = journalFolder(h.folder);
    bool removed = false;
    {
        std::lock_guard<std::mutex> hold(journalMutex());
        removed = journalWriters().count(folder) == 0 && removeEmptyFolder(folder);
    }
    if (!removed) syncFolder(folder);
}

// Why the entry's files wait, kept in the entry for whoever asks (status).
void noteWhy(const HandOff& h, const std::string& why) {
    if (h.id.empty()) return;
    try {
        HandOff noted = h;
        noted.why = why;
        replaceFileAtomically(entryPath(noted), serialize(noted));
    } catch (...) {
        // The entry as it was still tells the sweep everything it needs.
    }
}

}  // namespace

std::string dayMarkedSql(const std::string& qDate, const std::string& storeId) {
    return "select Remark from ERPLog where opdate = " + qDate + " and storeid = " + QuotStr(storeId);
}

std::string orderMarkedSql(const std::string& rno) { return "select sendtime from po_h where rno = " + rno; }

std::string paymentsClaimedSql(const std::string& accountCond) {
    return "select count(*) as n from PaymentLog where SendFlag = 'XX' " + accountCond;
}

namespace {

// Whether the batch's mark is in the head office's books.
bool marked(Session& session, const HandOff& h) {
    const ConnPtr main = headOffice(session);
    auto key = [&](const char* k) {
        auto it = h.keys.find(k);
        if (it == h.keys.end()) throw Error(kErrInvalidCall, std::string("Hand-off entry without ") + k + ": " + h.id);
        return it->second;
    };
    switch (h.mark) {
        case HandOff::Mark::Day: {
            Rowset rs = main->query(dayMarkedSql(QuotDate(session, key("date")), key("store")));
            return !rs.empty() && rs[0].text("Remark") == "OK";
        }
        case HandOff::Mark::Orders: {
            Rowset rs = main->query(orderMarkedSql(num(key("rno"))));
            return !rs.empty() && rs[0].text("sendtime") == key("sendtime");
        }
        case HandOff::Mark::Payments: {
            // Claimed rows stay 'XX' until their account's stamp: none left
            // means the stamp went in.
            Rowset rs = main->query(paymentsClaimedSql(paymentAccountCond(key("account"), key("empty") == "1")));
            return !rs.empty() && rs[0].num("n") == 0;
        }
    }
    return false;
}

// Each file of the batch into its archive; false when one could not go (it
// stays, with the entry, for the next sweep).
bool archiveAll(Session& session, const HandOff& h, bool yield, std::string* whyOut = nullptr) {
    bool all = true;
    std::string why;
    for (const auto& [file, kind] : h.files) {
        const std::string path = h.folder + file;
        try {
            // Archived and deleted before a crash: nothing left to do.
            if (fileKind(path) == FileKind::Missing) continue;
            archiveFile(session, path, kind, h.zipName, KindFolder::MakeParents);
            WriteLog(session, path + "壓縮為" + h.folder + kind + "/" + h.zipName + "完成");
            if (yield) session.op().yield();
        } catch (const std::exception& e) {
            const Error err = asError(e);
            // The trouble the entry already keeps was told when it began: a
            // sweep every few minutes neither writes it again nor opens a box.
            if (err.description() != h.why) ShowError(session, "fmKestro_MoveFile", e);
            if (why.empty()) why = err.description();
            all = false;
        }
    }
    if (!all) {
        noteWhy(h, why);
        if (whyOut) *whyOut = why;
        return false;
    }
    try {
        removeEntry(h);
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_MoveFile", e);
    }
    return true;
}

}  // namespace

namespace {
// A pass's workers add to the same archives: one writer at a time per
// archive, and no reader of it while it is rewritten. Workers on other
// kinds go on meanwhile.
class ArchiveLock {
public:
    ArchiveLock(const std::string& fileFolder, const std::string& kind, const std::string& zipName)
        : key_(stripSlash(fileFolder) + "/" + kind + "/" + zipName) {
        std::lock_guard<std::mutex> hold(tableMutex());
        auto& e = table()[key_];
        ++e.users;
        entry_ = &e;
        lock_ = std::unique_lock<std::mutex>(e.mu, std::defer_lock);
    }
    ~ArchiveLock() {
        if (lock_.owns_lock()) lock_.unlock();
        std::lock_guard<std::mutex> hold(tableMutex());
        if (--entry_->users == 0) table().erase(key_);
    }
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

private:
    struct Entry {
        std::mutex mu;
        int users = 0;
    };
    static std::string stripSlash(std::string folder) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder.empty() ? "." : folder;
    }
    static std::mutex& tableMutex() {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, Entry>& table() {
        static std::map<std::string, Entry> t;
        return t;
    }
    std::string key_;
    Entry* entry_ = nullptr;
    std::unique_lock<std::mutex> lock_;
};
}  // namespace

void archiveFile(Session& session, const std::string& path, const std::string& kind, const std::string& zipName,
                 KindFolder kindFolder) {
    ArchiveLock archiving(GetPath(path), kind, zipName);
    archiving.lock();
    if (zipName.empty()) throw Error(kErrInvalidCall, "No archive name set for " + path);
    std::string folder = GetPath(path);
    std::string dest = folder.empty() ? std::string(".") : folder;
    // A kind may name two levels ("SQ/1234"); the folders above the last
    // are made only when asked.
    const auto levels = split(kind, "/");
    for (size_t i = 0; i < levels.size(); ++i) {
        dest += "/" + levels[i];
        if (i + 1 < levels.size() && kindFolder != KindFolder::MakeParents) continue;
        if (fileKind(dest) == FileKind::Folder) continue;
        try {
            makeFolder(dest);
        } catch (const Error& e) {
            // Said where the operator reads it: which folder, why, and what to do.
            const std::string what = whatIsAt(dest);
            throw Error(e.number(), "歸檔資料夾 " + dest +
                                        (what.empty() || what == "資料夾" ? "無法建立(" + e.description() + ")"
                                                                          : " 是" + what + ",不是資料夾") +
                                        ",這一類的檔案無法歸檔;請移除或改名後再轉檔,已標記的檔案會自動補送");
        }
    }
    const std::string archive = dest + "/" + zipName;
    const std::string name = GetFileName(path);
    std::string inArchive;
    // Killed between the archive's rename and the text file's deletion: the
    // entry is there already and must not go out twice. Other bytes under
    // the name are another batch's file: never replaced.
    const bool there = zipEntry(archive, name, inArchive);
    if (there && inArchive != readFile(path, kMaxDataBytes))
        throw Error(kErrPathFileAccess, "The archive " + archive + " already holds another " + name);
    if (!there) {
        addToZip(path, archive);
        syncFolder(dest);
        crashPoint("handoff.zipped");
    }
    removeFile(path);
    crashPoint("handoff.unlinked");
}

void journalHandOff(HandOff& h) {
    static std::atomic<long> counter{0};
    std::vector<std::pair<std::string, std::string>> present;
    for (const auto& f : h.files) {
        const std::string path = h.folder + f.first;
        const FileKind kind = fileKind(path);
        if (kind == FileKind::Missing) continue;
        if (kind != FileKind::File) {
            Place p = place(path);
            const std::string why = notAFile(p);
            throw Error(kErrPathFileAccess, path + " " + (why.empty() ? "is not a regular file" : why) +
                                                "; refused: not sent, nothing marked");
        }
        // Two batches of one run writing one name (stores given one store
        // number): the second must not be marked, let alone replace the first.
        std::string inArchive;
        ArchiveLock reading(GetPath(path), f.second, h.zipName);
        reading.lock();
        const bool there = zipEntry(h.folder + f.second + "/" + h.zipName, f.first, inArchive);
        reading.unlock();
        if (there && inArchive != readFile(path, kMaxDataBytes))
            throw Error(kErrPathFileAccess, "The archive " + h.folder + f.second + "/" + h.zipName +
                                                " already holds another " + f.first + "; not sent");
        syncFile(path);
        present.push_back(f);
    }
    h.files = std::move(present);
    syncFolder(h.folder.empty() ? "." : h.folder);
    JournalWriter writing(journalFolder(h.folder));
    makeFolder(journalFolder(h.folder));
    delayPoint("journal.folder");
    h.id = std::string(markName(h.mark)) + "-" + GetFileNameNoExt(h.zipName) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++counter) + ".txt";
    replaceFileAtomically(entryPath(h), serialize(h));
    crashPoint("handoff.journaled");
}

bool completeHandOff(Session& session, const HandOff& h, std::string* why) {
    crashPoint("handoff.marked");
    return archiveAll(session, h, true, why);
}

void journalAndMark(Session& session, HandOff& h, const std::function<void()>& mark, Unmarked ifRefused) {
    journalHandOff(h);
    try {
        mark();
    } catch (const BrokenConnection& lost) {
        WriteLog(session, "標記時連線中斷,結果不明,檔案保留待下次確認:" + entryPath(h));
        throw InDoubt(lost);
    } catch (...) {
        try {
            abandonHandOff(h, ifRefused);
        } catch (const std::exception& again) {
            LogError(session, "fmKestro_MoveFile", again);
        }
        throw;
    }
}

void abandonHandOff(const HandOff& h, Unmarked files) {
    if (files == Unmarked::DropFiles)
        for (const auto& f : h.files) removeFile(h.folder + f.first);
    if (!h.id.empty()) removeEntry(h);
}

std::string journalFolderOf(const std::string& folder) { return journalFolder(folder); }

void refuseIfWaiting(const std::string& path) {
    const std::string folder = AddDirSep(GetPath(path), "/"), name = GetFileName(path);
    for (const HandOff& h : pendingHandOffs(folder))
        for (const auto& f : h.files)
            if (f.first == name)
                throw Refused(kErrPathFileAccess, "檔案 " + path + " 已標記送出,仍在交接記錄中等待歸檔" +
                                                      (h.why.empty() ? std::string() : "(" + h.why + ")") +
                                                      ",本次不重寫");
}

std::vector<HandOff> pendingHandOffs(const std::string& folder, std::vector<std::string>* unreadable) {
    std::vector<HandOff> out;
    const std::string dir = journalFolder(folder);
    if (fileKind(dir) == FileKind::Missing) return out;
    for (const std::string& id : listFolder(dir)) {
        if (!isEntryName(id)) continue;
        try {
            Entry e = parse(folder, id, readFile(dir + "/" + id, kMaxEntryBytes));
            if (e.complete)
                out.push_back(std::move(e.h));
            else if (unreadable)
                unreadable->push_back(dir + "/" + id);
        } catch (const std::exception& e) {
            if (unreadable) unreadable->push_back(asError(e).description());
        }
    }
    return out;
}

bool recoverHandOffs(Session& session, const std::string& folder, SweepResult* result) {
    SweepResult local;
    SweepResult& r = result ? *result : local;
    const std::string dir = journalFolder(folder);
    std::vector<std::string> ids;
    try {
        if (fileKind(dir) == FileKind::Missing) return true;  // nothing ever journaled here
        for (const std::string& n : listFolder(dir))
            if (isEntryName(n)) ids.push_back(n);
        // Left empty (its last entry went while something else stood in it).
        if (ids.empty() && removeEmptyFolder(dir)) return true;
    } catch (const std::exception& e) {
        // A link or a file in the journal's place: nothing in it is touched.
        const Error err = asError(e);
        LogError(session, "fmKestro_RecoverHandOff", e);
        ++r.failed;
        if (r.problem.empty()) r.problem = err.description();
        return false;
    }
    bool ok = true;
    for (const auto& id : ids) {
        try {
            Entry e = parse(folder, id, readFile(dir + "/" + id, kMaxEntryBytes));
            if (!e.complete) {
                // Written whole or not at all, so this one was not written by
                // us: what it names is left alone.
                const std::string aside = dir + "/" + id + ".bad";
                renameFile(dir + "/" + id, aside);
                WriteLog(session, "交接記錄無法讀取,已移到一旁,不處理其中的檔案:" + aside);
                ++r.setAside;
                continue;
            }
            if (marked(session, e.h)) {
                WriteLog(session, "補送上次中斷的檔案:" + dir + "/" + id);
                if (archiveAll(session, e.h, false)) {
                    ++r.delivered;
                } else {
                    ++r.failed;
                    ok = false;
                }
            } else {
                WriteLog(session, "上次中斷且未標記的檔案已刪除,將重新轉出:" + dir + "/" + id);
                abandonHandOff(e.h, Unmarked::DropFiles);
                ++r.dropped;
            }
        } catch (const std::exception& e) {
            const Error err = asError(e);
            LogError(session, "fmKestro_RecoverHandOff", e);
            if (r.problem.empty()) r.problem = err.description();
            ++r.failed;
            ok = false;
        }
    }
    return ok;
}

}  // namespace kestro
