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
#include <fstream>
#include <sstream>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/bookkeeping.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/export/record.h"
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
std::string entryPath(const HandOff& h) { return journalFolder(h.folder) + "/" + h.id; }

const char* markName(HandOff::Mark m) {
    switch (m) {
        case HandOff::Mark::Day: return "day";
        case HandOff::Mark::Orders: return "orders";
        case HandOff::Mark::Payments: return "payments";
    }
    return "?";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(kErrPathFileAccess, "Cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The bytes of an archive's entry, when the archive and the entry are there.
bool zipEntry(const std::string& archive, const std::string& name, std::string& bytes) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!za) return false;
    bool found = false;
    zip_stat_t st;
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
    const zip_int64_t index = zip_file_add(za, entry.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(src);
        fail("Cannot add " + entry + " to");
    }
    // The fastest deflate: at the default level compressing a big day took
    // more time than reading it; text shrinks nearly as well.
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) < 0)
        fail("Cannot set the compression of " + entry + " in");
    if (zip_close(za) != 0) fail("Cannot write");
}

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

std::string serialize(const HandOff& h) {
    std::string s = "mark=" + std::string(markName(h.mark)) + "\r\n";
    for (const auto& [k, v] : h.keys) s += "key." + k + "=" + v + "\r\n";
    s += "zip=" + h.zipName + "\r\n";
    for (const auto& [file, kind] : h.files) s += "file=" + kind + "|" + file + "\r\n";
    return toAnsi(s);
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
    for (const std::string& raw : split(fromAnsi(bytes), "\r\n")) {
        if (raw.empty()) continue;
        size_t eq = raw.find('=');
        if (eq == std::string::npos) continue;
        std::string key = raw.substr(0, eq), value = raw.substr(eq + 1);
        if (key == "mark") {
            haveMark = true;
            if (value == "day") e.h.mark = HandOff::Mark::Day;
            else if (value == "orders") e.h.mark = HandOff::Mark::Orders;
            else if (value == "payments") e.h.mark = HandOff::Mark::Payments;
            else haveMark = false;
        } else if (key.rfind("key.", 0) == 0) {
            e.h.keys[key.substr(4)] = value;
        } else if (key == "zip") {
            e.h.zipName = value;
        } else if (key == "file") {
            size_t bar = value.find('|');
            if (bar != std::string::npos) e.h.files.push_back({value.substr(bar + 1), value.substr(0, bar)});
        }
    }
    e.complete = haveMark && safeName(e.h.zipName, false);
    for (const auto& [file, kind] : e.h.files)
        if (!safeName(file, false) || !safeName(kind, true)) e.complete = false;
    return e;
}

void removeEntry(const HandOff& h) {
    removeFile(entryPath(h));
    // The folder goes with its last entry, leaving the data folder as the
    // ERP side knows it.
    if (::rmdir(journalFolder(h.folder).c_str()) != 0) syncFolder(journalFolder(h.folder));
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

bool finish(Session& session, const HandOff& h) {
    bool all = true;
    for (const auto& [file, kind] : h.files) {
        const std::string path = h.folder + file;
        if (!FileExists(path)) continue;  // archived and deleted before the crash
        try {
            archiveFile(session, path, kind, h.zipName, true);
            WriteLog(session, path + "壓縮為" + h.folder + kind + "/" + h.zipName + "完成");
        } catch (const std::exception& e) {
            ShowError(session, "fmKestro_MoveFile", asError(e));
            all = false;
        }
    }
    if (all) removeEntry(h);
    return all;
}

}  // namespace

void archiveFile(Session& session, const std::string& path, const std::string& kind, const std::string& zipName, bool makeParents) {
    if (zipName.empty()) throw Error(kErrInvalidCall, "No archive name set for " + path);
    std::string folder = GetPath(path);
    std::string dest = folder.empty() ? std::string(".") : folder;
    // A kind may name two levels ("SQ/1234"); the folders above the last
    // are made only when asked.
    const auto levels = split(kind, "/");
    for (size_t i = 0; i < levels.size(); ++i) {
        dest += "/" + levels[i];
        if (DirExists(dest) || (i + 1 < levels.size() && !makeParents)) continue;
        if (::mkdir(dest.c_str(), 0755) != 0)
            throw Error(errno == ENOENT ? kErrPathNotFound : kErrPathFileAccess,
                        "Cannot create folder " + dest + ": " + std::strerror(errno));
        session.op().yield();
    }
    const std::string archive = dest + "/" + zipName;
    const std::string name = GetFileName(path);
    std::string inArchive;
    // Killed between the archive's rename and the text file's deletion: the
    // entry is there already and must not go out twice. Other bytes under
    // the name are another batch's file: never replaced.
    const bool there = zipEntry(archive, name, inArchive);
    if (there && inArchive != readFile(path))
        throw Error(kErrPathFileAccess, "The archive " + archive + " already holds another " + name);
    if (!there) {
        addToZip(path, archive);
        syncFile(archive);
        syncFolder(dest);
        crashPoint("handoff.zipped");
    }
    if (::unlink(path.c_str()) != 0)
        throw Error(kErrPathFileAccess, "Cannot delete " + path + ": " + std::strerror(errno));
    crashPoint("handoff.unlinked");
}

void journalHandOff(HandOff& h) {
    static std::atomic<long> counter{0};
    std::vector<std::pair<std::string, std::string>> present;
    for (const auto& f : h.files) {
        const std::string path = h.folder + f.first;
        if (!FileExists(path)) continue;
        // Two batches of one run writing one name (stores given one store
        // number): the second must not be marked, let alone replace the first.
        std::string inArchive;
        if (zipEntry(h.folder + f.second + "/" + h.zipName, f.first, inArchive) && inArchive != readFile(path))
            throw Error(kErrPathFileAccess, "The archive " + h.folder + f.second + "/" + h.zipName +
                                                " already holds another " + f.first + "; not sent");
        syncFile(path);
        present.push_back(f);
    }
    h.files = std::move(present);
    syncFolder(h.folder.empty() ? "." : h.folder);
    const std::string dir = journalFolder(h.folder);
    if (!DirExists(dir) && ::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        throw Error(kErrPathFileAccess, "Cannot create folder " + dir + ": " + std::strerror(errno));
    h.id = std::string(markName(h.mark)) + "-" + GetFileNameNoExt(h.zipName) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++counter) + ".txt";
    replaceFileAtomically(entryPath(h), serialize(h));
    crashPoint("handoff.journaled");
}

bool completeHandOff(Session& session, const HandOff& h) {
    crashPoint("handoff.marked");
    bool all = true;
    for (const auto& [file, kind] : h.files) {
        const std::string path = h.folder + file;
        if (!FileExists(path)) continue;
        try {
            archiveFile(session, path, kind, h.zipName, true);
            WriteLog(session, path + "壓縮為" + h.folder + kind + "/" + h.zipName + "完成");
            session.op().yield();
        } catch (const std::exception& e) {
            ShowError(session, "fmKestro_MoveFile", asError(e));
            all = false;
        }
    }
    if (!all) return false;
    try {
        removeEntry(h);
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_MoveFile", asError(e));
    }
    return true;
}

void journalAndMark(Session& session, HandOff& h, const std::function<void()>& mark, bool dropFilesIfRefused) {
    journalHandOff(h);
    try {
        mark();
    } catch (const std::exception& e) {
        if (isLinkLost(e)) {
            WriteLog(session, "標記時連線中斷,結果不明,檔案保留待下次確認:" + entryPath(h));
        } else {
            try {
                abandonHandOff(h, dropFilesIfRefused);
            } catch (const std::exception& again) {
                LogError(session, "fmKestro_MoveFile", asError(again));
            }
        }
        throw;
    }
}

void abandonHandOff(const HandOff& h, bool dropFiles) {
    if (dropFiles)
        for (const auto& f : h.files) removeFile(h.folder + f.first);
    if (!h.id.empty()) removeEntry(h);
}

bool recoverHandOffs(Session& session, const std::string& folder, SweepResult* result) {
    SweepResult local;
    SweepResult& r = result ? *result : local;
    const std::string dir = journalFolder(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return true;  // nothing ever journaled here
    std::vector<std::string> ids;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) ids.push_back(n);
    }
    ::closedir(d);
    std::sort(ids.begin(), ids.end());
    bool ok = true;
    for (const auto& id : ids) {
        try {
            Entry e = parse(folder, id, readFile(dir + "/" + id));
            if (!e.complete) {
                // Written whole or not at all, so this one was not written by
                // us: what it names is left alone.
                const std::string aside = dir + "/" + id + ".bad";
                if (::rename((dir + "/" + id).c_str(), aside.c_str()) != 0)
                    throw Error(kErrPathFileAccess, "Cannot set aside " + dir + "/" + id + ": " + std::strerror(errno));
                WriteLog(session, "交接記錄無法讀取,已移到一旁,不處理其中的檔案:" + aside);
                ++r.setAside;
                continue;
            }
            if (marked(session, e.h)) {
                WriteLog(session, "補送上次中斷的檔案:" + dir + "/" + id);
                if (finish(session, e.h)) {
                    ++r.delivered;
                } else {
                    ++r.failed;
                    ok = false;
                }
            } else {
                WriteLog(session, "上次中斷且未標記的檔案已刪除,將重新轉出:" + dir + "/" + id);
                abandonHandOff(e.h, true);
                ++r.dropped;
            }
        } catch (const std::exception& e) {
            LogError(session, "fmKestro_RecoverHandOff", asError(e));
            ++r.failed;
            ok = false;
        }
    }
    return ok;
}

}  // namespace kestro
