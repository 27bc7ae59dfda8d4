#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/export/txn/gentxn.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/bookkeeping.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/export/txn/txn_sql.h"
#include "core/items/itemcodes.h"
#include "core/app/report.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/codes.h"

namespace kestro {

namespace txn {

std::string Context::path(const std::string& prefix) const {
    return folder + prefix + storeNo + formatDate(biz, "YYMMDD") + "01.txt";
}

void Context::prefetch(Connection& conn, const std::vector<std::string>& sqls) {
    if (!conn.sendsTogether()) return;
    try {
        std::vector<Rowset> results = conn.queryAll(sqls);
        for (size_t i = 0; i < sqls.size(); ++i) ready_[{&conn, sqls[i]}] = std::move(results[i]);
    } catch (const BrokenConnection&) {
        throw;  // nothing more goes out on it: the day fails
    } catch (const Error&) {
        // Each read is asked again on its own, and fails there if it must.
    }
}

bool Context::takeReady(const Connection& conn, const std::string& sql, Rowset& out) {
    auto it = ready_.find({&conn, sql});
    if (it == ready_.end()) return false;
    out = std::move(it->second);
    ready_.erase(it);
    return true;
}

Rowset Context::query(Connection& conn, const std::string& sql) {
    lastSql = sql;
    Rowset rows;
    if (takeReady(conn, sql, rows)) return rows;
    return conn.query(sql);
}

Rowset Context::sectionQuery(Connection& conn, const std::string& sql) {
    WriteLog(session, sql);
    return query(conn, sql);
}

// A line that cannot be written (a full disk) fails the day: it must not
// be marked sent with a file that lacks it.
void Context::write(const std::string& prefix, const Record& record) {
    auto& file = files_[prefix];
    // Its old file was removed before the section began.
    if (!file) file = std::make_unique<AppendFile>(session, path(prefix), storeId, AppendFile::Open::New);
    file->writeLine(record);
}

void Context::closeFiles() {
    for (auto& [prefix, file] : files_) file->close();
    files_.clear();
}

void Context::removeOld(const std::string& prefix) const {
    refuseIfWaiting(path(prefix));
    removeFile(path(prefix));
}

}  // namespace txn

namespace {

// Hand-off order and kinds of the ten files.
const std::pair<const char*, const char*> kHandOff[] = {
    {"TX", "SA"},   {"POIS", "IS"}, {"PORT", "RT"}, {"POXC", "XC"}, {"PORQ", "RQ"},
    {"POKF", "KF"}, {"POKW", "KW"}, {"POIO", "IO"}, {"PORM", "RM"}, {"POKM", "KM"},
};

}  // namespace

namespace {

// The store number every file name of the day carries: its StoreNo entry,
// else the compno it came with. A number another store owns is refused.
void resolveStoreNumber(txn::Context& c, std::string& storeNo) {
    std::string dscp;
    if (getCodeDscp(c.session, "StoreNo", c.storeId, dscp)) {
        storeNo = dscp;
        c.storeNo = dscp;
    }
    c.lastSql = storeNumberOwnerSql(c.storeNo, isPG(c.session));
    refuseUnusableStoreNumber(c.session, c.main, c.storeId, c.storeNo, "資料轉出", "fmKestro_GenTxnFile");
}

// The file names of a store-day being written. Workers of one pass never
// write the same names at once: stores given one store number are refused
// by the books, and this holds when the books do not.
class NameClaim {
public:
    NameClaim() = default;
    ~NameClaim() {
        if (name_.empty()) return;
        std::lock_guard<std::mutex> hold(mu());
        names().erase(name_);
    }
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    void claim(const std::string& name, const std::string& storeId) {
        std::lock_guard<std::mutex> hold(mu());
        if (!names().insert(name).second)
            throw Refused(kErrBadFileName, "分店" + storeId + "的檔名" + name + "正由另一家分店寫出,本次不轉出");
        name_ = name;
    }

private:
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& names() {
        static std::set<std::string> n;
        return n;
    }
    std::string name_;
};

void openDay(txn::Context& c, std::string& storeNo) {
    auto biz = parseDate(c.opDate);
    if (!biz) throw Error(kErrTypeMismatch, "Type mismatch: business date '" + c.opDate + "'");
    c.bizFull = *biz;
    c.biz = biz->dateOnly();
    c.ymd = formatDate(c.biz, "YYYYMMDD");
    c.folder = dataFolder(c.session, setting(c.session, "OrderDir"));
    resolveStoreNumber(c, storeNo);
}

// The sections' own reads, which depend on nothing a section finds: one
// round trip for each database.
void prefetchDay(txn::Context& c) {
    c.prefetch(c.main, {txn::porqSql(c.storeId, c.qDate), txn::pormSql(c.storeId, txn::materialOrderDate(c)),
                        txn::pokfSql(c.storeId, c.qDate), txn::pokmSql(c.storeId, c.qDate)});
    c.prefetch(c.store,
               {txn::txItemNamesSql(c.qDate), txn::txOrderRemarksSql(c.qDate), txn::poisSql(c.qDate),
                txn::poxcSql(c.qDate), txn::poioGroupsSql(c.qDate), txn::portSql(c.qDate), txn::pokwSql(c.qDate)});
}

void writeSections(txn::Context& c) {
    using Section = void (*)(txn::Context&);
    const std::pair<const char*, Section> sections[] = {
        {"PORQ", txn::writePORQ}, {"PORM", txn::writePORM}, {"POKF", txn::writePOKF}, {"POKM", txn::writePOKM},
        {"TX", txn::writeTX},     {"POIS", txn::writePOIS}, {"POXC", txn::writePOXC}, {"POIO", txn::writePOIO},
        {"PORT", txn::writePORT}, {"POKW", txn::writePOKW},
    };
    for (const auto& [prefix, section] : sections) {
        // POXC and PORT are cleared together with POIS.
        if (std::string(prefix) == "POIS") {
            c.removeOld("POXC");
            c.removeOld("PORT");
        }
        if (std::string(prefix) != "POXC" && std::string(prefix) != "PORT") c.removeOld(prefix);
        section(c);
    }
    c.closeFiles();
}

// Journaled before the mark, so that a crash after it still delivers every
// file once (the next command's sweep archives them). Refused: not marked,
// the files must not go out. In doubt (the link dropped): the sweep finds
// out from ERPLog.
HandOff markDay(txn::Context& c, const std::string& zipName) {
    HandOff h;
    h.mark = HandOff::Mark::Day;
    // The store as ERPLog holds it (the statement trims it).
    h.keys = {{"store", trim(c.storeId)}, {"date", formatDate(c.bizFull, "YYYY/MM/DD HH:MM:SS")}};
    h.zipName = zipName;
    h.folder = c.folder;
    for (const auto& [prefix, kind] : kHandOff) h.files.push_back({GetFileName(c.path(prefix)), kind});
    c.lastSql = erpLogResultSql(c.session, true, c.qDate, c.storeId);
    journalAndMark(
        c.session, h,
        [&] {
            c.main.execute(c.lastSql);
            c.main.loseAnswerAt("answer-lost.day", c.lastSql);
        },
        Unmarked::KeepFiles);
    return h;
}

// The day stays due: '轉檔錯誤' in ERPLog, as far as the head office still answers.
void markFailed(txn::Context& c) {
    try {
        c.main.execute(erpLogResultSql(c.session, false, c.qDate, c.storeId));
    } catch (...) {
    }
}

// A failure in the logs and the grid, naming the store and the day.
std::string sayFailed(txn::Context& c, const std::exception& e) {
    const std::string where = "分店 " + c.storeId + " " + shownDay(c.opDate);
    LogError(c.session, "fmKestro_GenTxnFile", e, where);
    // A lookup inside a section fails with its own statement, which is the
    // one built last.
    const auto* err = dynamic_cast<const Error*>(&e);
    if (err && err->number() == kErrBadFileName)
        WriteLog(c.session, e.what());
    else
        WriteLog(c.session, sqlOf(e).empty() ? c.lastSql : sqlOf(e));
    // Unattended, no box shows the advice: a failure of the disk or the
    // folder says what to do on its row (a database's reason speaks for itself).
    std::string row = "轉出失敗" + c.storeId + "-" + c.opDate + ": " + e.what();
    if (!dynamic_cast<const DbError*>(&e)) row += " (" + errorAdvice(c.session, "fmKestro_GenTxnFile", e) + ")";
    WriteFGLog(c.session, "資料轉出", row);
    return e.what();
}

}  // namespace

std::string shownDay(const std::string& opDate) {
    auto d = parseDate(opDate);
    return d ? formatDate(*d, "YYYY/MM/DD") : opDate;
}

bool GenTxnFile(Session& session, const DayRequest& day, std::string& storeNo, ConnPtr storeConn, Report& report) {
    const Report::Item item{day.storeId, shownDay(day.opDate), ""};
    if (!session.mainConn || !storeConn) {
        const Error e(kErrObjectNotSet, "Object variable or With block variable not set");
        LogError(session, "fmKestro_GenTxnFile", e);
        report.failed.push_back({item.store, item.date, e.description()});
        return false;
    }
    txn::Context c{session, session.mainConn, std::move(storeConn)};
    c.storeId = day.storeId;
    c.opDate = day.opDate;
    c.storeNo = storeNo;
    c.servicePass = day.caller == DayRequest::Caller::Pass;
    c.qDate = QuotDate(session, day.opDate);
    HandOff handOff;
    NameClaim names;
    try {
        openDay(c, storeNo);
        names.claim(c.path(""), c.storeId);
        prefetchDay(c);
        writeSections(c);
        handOff = markDay(c, day.zipName);
    } catch (const InDoubt& e) {
        sayFailed(c, e);
        report.waiting.push_back({item.store, item.date, "標記時連線中斷,結果不明,下次轉檔時依總部記錄確認"});
        saveItemErrIfAny(session);
        return false;
    } catch (const Refused& e) {
        // Said once a day where the operator looks; the day stays due.
        report.failed.push_back({item.store, item.date, e.description()});
        markFailed(c);
        saveItemErrIfAny(session);
        return false;
    } catch (const std::exception& e) {
        report.failed.push_back({item.store, item.date, sayFailed(c, e)});
        markFailed(c);
        saveItemErrIfAny(session);
        return false;
    }
    // A file that cannot be archived now stays, with its journal entry, for
    // the next sweep: the day is sent, its delivery is only late.
    std::string why;
    const bool archived = completeHandOff(session, handOff, &why);
    saveItemErrIfAny(session);
    if (!archived) {
        WriteFGLog(session, "資料轉出", "已標記,待歸檔" + day.storeId + "-" + day.opDate + ": " + why);
        report.waiting.push_back({item.store, item.date, "已標記,待歸檔: " + why});
        return false;
    }
    WriteFGLog(session, "資料轉出", "已轉出" + day.storeId + "-" + day.opDate + " 的資料");
    report.add("store-days");
    return true;
}

}  // namespace kestro
