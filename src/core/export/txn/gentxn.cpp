#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/export/txn/gentxn.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/bookkeeping.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/export/txn/txn_sql.h"
#include "core/items/itemcodes.h"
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
    } catch (const Error& e) {
        if (e.linkLost()) throw;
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
void Context::write(const std::string& prefix, const std::string& record) {
    auto& file = files_[prefix];
    // Its old file was removed before the section began.
    if (!file) file = std::make_unique<AppendFile>(session, path(prefix), storeId, AppendFile::Open::New);
    file->writeLine(record);
}

void Context::closeFiles() {
    for (auto& [prefix, file] : files_) file->close();
    files_.clear();
}

void Context::removeOld(const std::string& prefix) const { removeFile(path(prefix)); }

}  // namespace txn

namespace {

// Hand-off order and kinds of the ten files.
const std::pair<const char*, const char*> kHandOff[] = {
    {"TX", "SA"}, {"POIS", "IS"}, {"PORT", "RT"}, {"POXC", "XC"}, {"PORQ", "RQ"},
    {"POKF", "KF"}, {"POKW", "KW"}, {"POIO", "IO"}, {"PORM", "RM"}, {"POKM", "KM"},
};

}  // namespace

bool GenTxnFile(Session& session, const std::string& storeId, const std::string& opDate, std::string& storeNo, bool servicePass,
                ConnPtr storeConn) {
    if (!session.mainConn || !storeConn) {
        LogError(session, "fmKestro_GenTxnFile", Error(kErrObjectNotSet, "Object variable or With block variable not set"));
        return false;
    }
    bool ok = false;
    HandOff handOff;
    txn::Context c{session, session.mainConn, std::move(storeConn)};
    c.storeId = storeId;
    c.opDate = opDate;
    c.storeNo = storeNo;
    c.servicePass = servicePass;
    c.qDate = QuotDate(session, opDate);
    try {
        auto biz = parseDate(opDate);
        if (!biz) throw Error(kErrTypeMismatch, "Type mismatch: business date '" + opDate + "'");
        c.bizFull = *biz;
        c.biz = biz->dateOnly();
        c.ymd = formatDate(c.biz, "YYYYMMDD");
        c.folder = dataFolder(session, setting(session, "OrderDir"));

        std::string dscp;
        if (getCodeDscp(session, "StoreNo", storeId, dscp)) {
            storeNo = dscp;
            c.storeNo = dscp;
        }
        // Every file name of the day carries it.
        c.lastSql = storeNumberOwnerSql(c.storeNo, isPG(session));
        refuseUnusableStoreNumber(session, c.main, storeId, c.storeNo, "資料轉出", "fmKestro_GenTxnFile");

        // The sections' own reads, which depend on nothing a section finds:
        // one round trip for each database.
        c.prefetch(c.main, {txn::porqSql(storeId, c.qDate), txn::pormSql(storeId, txn::materialOrderDate(c)),
                            txn::pokfSql(storeId, c.qDate), txn::pokmSql(storeId, c.qDate)});
        c.prefetch(c.store, {txn::txItemNamesSql(c.qDate), txn::txOrderRemarksSql(c.qDate), txn::poisSql(c.qDate),
                             txn::poxcSql(c.qDate), txn::poioGroupsSql(c.qDate), txn::portSql(c.qDate),
                             txn::pokwSql(c.qDate)});

        using Section = void (*)(txn::Context&);
        const std::pair<const char*, Section> sections[] = {
            {"PORQ", txn::writePORQ}, {"PORM", txn::writePORM}, {"POKF", txn::writePOKF},
            {"POKM", txn::writePOKM}, {"TX", txn::writeTX},     {"POIS", txn::writePOIS},
            {"POXC", txn::writePOXC}, {"POIO", txn::writePOIO}, {"PORT", txn::writePORT},
            {"POKW", txn::writePOKW},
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

        // Journaled before the mark, so that a crash after it still delivers
        // every file once (the next command's sweep archives them).
        handOff.mark = HandOff::Mark::Day;
        // The store as ERPLog holds it (the statement trims it).
        handOff.keys = {{"store", trim(storeId)}, {"date", formatDate(c.bizFull, "YYYY/MM/DD HH:MM:SS")}};
        handOff.zipName = session.zipName;
        handOff.folder = c.folder;
        for (const auto& [prefix, kind] : kHandOff) handOff.files.push_back({GetFileName(c.path(prefix)), kind});
        c.lastSql = erpLogResultSql(session, true, c.qDate, storeId);
        // Refused: not marked, the files must not go out. In doubt (the link
        // dropped): the sweep finds out from ERPLog.
        journalAndMark(session, 
            handOff,
            [&] {
                c.main.execute(c.lastSql);
                c.main.loseAnswerAt("answer-lost.day", c.lastSql);
            },
            false);
        WriteFGLog(session, "資料轉出", "已轉出" + storeId + "-" + opDate + " 的資料");
        ok = true;
    } catch (const Refused&) {
        // Said once a day where the operator looks; the day stays due.
    } catch (const std::exception& e) {
        Error err = asError(e);
        LogError(session, "fmKestro_GenTxnFile", err);
        // A lookup inside a section fails with its own statement, which is the
        // one built last.
        if (err.number() == kErrBadFileName)
            WriteLog(session, err.description());
        else
            WriteLog(session, err.sql().empty() ? c.lastSql : err.sql());
    }

    // A file that cannot be archived now stays, with its journal entry, for
    // the next sweep: the day is sent, its delivery is only late.
    const bool handedOff = !ok || completeHandOff(session, handOff);
    if (!ok) {
        std::string sql = erpLogResultSql(session, false, c.qDate, storeId);
        try {
            c.main.execute(sql);
        } catch (...) {
        }
    }
    if (!ItemErr(session).empty()) SaveItemErr(session);
    return ok && handedOff;
}

}  // namespace kestro
