// Code descriptions of xxCODE on the head office.
#include "core/app/session.h"
#include "core/db/codes.h"
#include "core/db/stores.h"

#include <set>

#include "core/app/log.h"
#include "core/db/batch.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

// On PostgreSQL both sides of the CodeType comparison are upper-cased, so "storeno" finds
// "StoreNo"; on SQL Server CodeType is compared as stored. The code itself is compared as given on
// both.
std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg) {
    std::string cond =
        pg ? " WHERE upper(CodeType) = " + QuotStr(toUpper(codeType)) : " WHERE CodeType = " + QuotStr(codeType);
    return "Select * " + std::string(" from xxCODE ") + cond + "   AND Code = " + QuotStr(code);
}

bool getCodeDscp(Session& session, const std::string& codeType, const std::string& code, std::string& dscp,
                 std::string* remark) {
    try {
        const ConnPtr& main = session.mainConn;
        std::string sql = codeDscpSql(codeType, code, isPG(session));
        if (!main) throw DbError(kErrObjectNotSet, "Object variable or With block variable not set", sql);
        // If several rows match, only the first is used.
        Rowset rs = main->query(sql);
        if (rs.empty()) return false;
        // Both values are read before either out-value is written, so a failing read leaves dscp
        // and remark unchanged.
        std::string d = rs[0].text("Dscp");
        std::string r = remark ? rs[0].text("Remark") : std::string();
        dscp = d;
        if (remark) *remark = r;
        return true;
    } catch (const std::exception& e) {
        ShowError(session, "getCodeDscp", e);
        return false;
    }
}

namespace {

// The same case rule as codeDscpSql, for the StoreNo type.
std::string storeNoTypeCond(bool pg) { return pg ? "upper(c.CodeType) = 'STORENO'" : "c.CodeType = 'StoreNo'"; }

}  // namespace

// Only stores of table store own a number, and numbers compare as the
// ERP's file system compares names: without regard to case or trailing blanks.
std::string storeNumberOwnerSql(const std::string& number, bool pg) {
    // The join to store keeps only numbers of stores listed there, and ordering by code makes the
    // first row the number's first store.
    return "select c.Code from xxCODE c, store s where " + storeNoTypeCond(pg) +
           " and rtrim(c.Code) = rtrim(s.StoreID) and upper(rtrim(c.Dscp)) = upper(" + QuotStr(number) +
           ") order by c.Code";
}

std::string storeNumbersSql(bool pg) {
    // Empty descriptions are left out, so stores without a number never clash. Num is already
    // upper-cased and right-trimmed, so numbers that give one file name give one key.
    return "select c.Code, upper(rtrim(c.Dscp)) as Num from xxCODE c, store s where " + storeNoTypeCond(pg) +
           " and rtrim(c.Code) = rtrim(s.StoreID) and c.Dscp <> '' order by c.Code";
}

std::string storeNoDescriptionsSql(bool pg) {
    return "select upper(rtrim(c.Dscp)) as Num from xxCODE c where " + storeNoTypeCond(pg) + " and c.Dscp <> ''";
}

BatchQuery storeNumberOwnerBatch(bool pg) {
    // With exists instead of a join, each code row appears at most once per argument even when
    // several store rows match it. Ordering by code makes the first row per argument its first
    // store.
    return {"c.Code", "xxCODE c", "upper(rtrim(c.Dscp)) = upper(v.k)",
            storeNoTypeCond(pg) + " and exists (select 1 from store s where rtrim(s.StoreID) = rtrim(c.Code))",
            "c.Code"};
}

namespace {
// Returns empty when the first owner is the store itself, e.g. first "S01 " against storeId "S01";
// otherwise returns the trimmed owner.
std::string otherThan(const std::string& storeId, const std::string& first) {
    return trim(first) == trim(storeId) ? std::string() : trim(first);
}
}  // namespace

std::string storeNumberOwner(Session& session, Connection& main, const std::string& storeId,
                             const std::string& number) {
    // A blank number has no owner, and no query runs.
    if (trim(number).empty()) return {};
    Rowset rs = main.query(storeNumberOwnerSql(number, isPG(session)));
    if (rs.empty()) return {};
    return otherThan(storeId, rs[0].text("Code"));
}

std::map<std::string, std::string> storeNumberClashes(Session& session, Connection& main) {
    std::map<std::string, std::string> owners, clashes;  // number → its first store; store → why
    for (const Row& r : main.query(storeNumbersSql(isPG(session)))) {
        const std::string store = trim(r.text("Code")), number = r.text("Num");
        // emplace keeps the first store for each number, and rows come in code order. If A and B
        // are both numbered "01", B maps to the message naming A, and A is not listed.
        auto [it, first] = owners.emplace(number, store);
        if (!first && it->second != store) clashes[store] = storeNumberClashMessage(store, it->second, number);
    }
    return clashes;
}

const char* const kNoStoreNo = "S510";

void refuseUnusableStoreNumber(Session& session, Connection& main, const std::string& storeId,
                               const std::string& number, const std::string& gridType, const std::string& tag,
                               const std::optional<std::string>& firstOwner) {
    std::string why;
    // A number that cannot be a path part takes checkPathPart's description as the reason, and the
    // owner lookup is skipped.
    try {
        checkPathPart("store number of " + storeId, number);
    } catch (const Error& e) {
        why = e.description();
    }
    if (why.empty()) {
        // With no prefetched owner the database is asked; with one, the comparison is local and
        // follows the same blank-number rule as storeNumberOwner.
        const std::string owner = !firstOwner            ? storeNumberOwner(session, main, storeId, number)
                                  : trim(number).empty() ? std::string()
                                                         : otherThan(storeId, *firstOwner);
        if (owner.empty()) return;
        why = storeNumberClashMessage(storeId, owner, number);
    }
    // The logs are written at most once a day per store and number, but the refusal is thrown on
    // every call.
    if (firstToday(session, "store number|" + storeId + "|" + number)) {
        WriteFGLog(session, gridType, why);
        LogError(session, tag, Error(kErrBadFileName, why));
    }
    throw Refused(kErrBadFileName, why);
}

std::string fileStoreNumber(Session& session, Connection& main, CodeCache& codes, const std::string& storeId,
                            const std::string& gridType, const std::string& tag) {
    // The ID clash check comes first, so a store refused for its ID is refused before its number
    // is looked at.
    const auto& clashes = codes.storeIdClashes(main);
    if (auto it = clashes.find(storeId); it != clashes.end()) {
        if (firstToday(session, "store id|" + storeId)) {
            WriteFGLog(session, gridType, it->second);
            LogError(session, tag, Error(kErrBadFileName, it->second));
        }
        throw Refused(kErrBadFileName, it->second);
    }
    std::string number;
    // A missing or empty StoreNo entry gives the shared kNoStoreNo, with no number checks.
    if (!codes.get("StoreNo", storeId, number) || number.empty()) return kNoStoreNo;
    refuseUnusableStoreNumber(session, main, storeId, number, gridType, tag, codes.numberOwner(number));
    return number;
}

std::string storeNumberClashMessage(const std::string& storeId, const std::string& owner, const std::string& number) {
    return "分店" + storeId + "與分店" + owner + "的店號同為" + number + ",檔名相同,分店" + storeId +
           "的資料不轉出,請修正代碼表(StoreNo)";
}

// PostgreSQL compares case-sensitively: the type is matched upper-cased there.
BatchQuery codeDscpBatch(const std::string& codeType, const Dialect& d) {
    std::string cond = d.DBType == "PG_SQL" ? "upper(t.CodeType) = " + QuotStr(toUpper(codeType))
                                            : "t.CodeType = " + QuotStr(codeType);
    // Ordered by description, so of several matches for one code the smallest comes first;
    // prefetch keeps only that first row.
    return {"t.Dscp", "xxCODE t", "t.Code = v.k", cond, "t.Dscp"};
}

void CodeCache::prefetch(const std::string& codeType, const std::vector<std::string>& codes) {
    std::set<std::string> seen;
    std::vector<std::string> ask;
    for (const auto& c : codes)
        if (!dscp_.count({codeType, c}) && seen.insert(c).second) ask.push_back(c);
    const ConnPtr& main = session_.mainConn;
    if (ask.empty() || !main) return;
    std::vector<std::optional<std::string>> found(ask.size());
    if (!tryBatchLookup(session_, *main, ask, codeDscpBatch(codeType, dialect(session_)), [&](size_t i, const Row& r) {
            if (!found[i]) found[i] = r.text("Dscp");
        }))
        return;
    // Every asked code gets an entry, and a code with no row is stored as nullopt, so get answers
    // false for it without asking again.
    for (size_t i = 0; i < ask.size(); ++i) dscp_[{codeType, ask[i]}] = found[i];
}

void CodeCache::prefetchNumberOwners(Connection& main, const std::vector<std::string>& storeIds) {
    std::set<std::string> seen;
    std::vector<std::string> ask;
    for (const auto& id : storeIds) {
        std::string number;
        // Only non-blank numbers not yet known are asked. get may itself query the database for a
        // store whose StoreNo was not prefetched.
        if (get("StoreNo", id, number) && !trim(number).empty() && !firstOwner_.count(number) &&
            seen.insert(number).second)
            ask.push_back(number);
    }
    if (ask.empty()) return;
    std::vector<std::optional<std::string>> first(ask.size());
    if (!tryBatchLookup(session_, main, ask, storeNumberOwnerBatch(isPG(session_)), [&](size_t i, const Row& r) {
            if (!first[i]) first[i] = r.text("Code");
        }))
        return;
    // A number with no owner is stored as "", so numberOwner can tell "asked, no owner" apart from
    // nullopt, which means not asked.
    for (size_t i = 0; i < ask.size(); ++i) firstOwner_[ask[i]] = first[i].value_or(std::string());
}

const std::map<std::string, std::string>& CodeCache::storeIdClashes(Connection& main) {
    // The clash map is computed on the first call and reused for the cache's lifetime.
    if (!idClashes_) idClashes_ = kestro::storeIdClashes(main);
    return *idClashes_;
}

std::optional<std::string> CodeCache::numberOwner(const std::string& number) const {
    auto it = firstOwner_.find(number);
    if (it == firstOwner_.end()) return std::nullopt;
    return it->second;
}

bool CodeCache::get(const std::string& codeType, const std::string& code, std::string& dscp) {
    auto it = dscp_.find({codeType, code});
    // A key that was never prefetched goes to the database on every call, and its result is not
    // cached.
    if (it == dscp_.end()) return getCodeDscp(session_, codeType, code, dscp);
    // A cached nullopt means the batch found no row: the result is false and dscp is left
    // unchanged.
    if (!it->second) return false;
    dscp = *it->second;
    return true;
}

}  // namespace kestro
