// Code descriptions of xxCODE on the head office.
#include "core/app/session.h"
#include "core/db/codes.h"

#include <set>

#include "core/app/log.h"
#include "core/db/batch.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/util/text.h"

namespace kestro {

std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg) {
    std::string cond = pg ? " WHERE upper(CodeType) = " + QuotStr(toUpper(codeType)) : " WHERE CodeType = " + QuotStr(codeType);
    return "Select * " + std::string(" from xxCODE ") + cond + "   AND Code = " + QuotStr(code);
}

bool getCodeDscp(Session& session, const std::string& codeType, const std::string& code, std::string& dscp, std::string* remark) {
    try {
        const ConnPtr& main = session.mainConn;
        std::string sql = codeDscpSql(codeType, code, isPG(session));
        if (!main) throw Error(kErrObjectNotSet, "Object variable or With block variable not set", sql);
        Rowset rs = main->query(sql);
        if (rs.empty()) return false;
        std::string d = rs[0].text("Dscp");
        std::string r = remark ? rs[0].text("Remark") : std::string();
        dscp = d;
        if (remark) *remark = r;
        return true;
    } catch (const std::exception& e) {
        ShowError(session, "getCodeDscp", asError(e));
        return false;
    }
}

std::string storeNumberOwnerSql(const std::string& number, bool pg) {
    std::string type = pg ? "upper(CodeType) = 'STORENO'" : "CodeType = 'StoreNo'";
    return "select Code from xxCODE where " + type + " and Dscp = " + QuotStr(number) + " order by Code";
}

std::string storeNumberOwner(Session& session, Connection& main, const std::string& storeId, const std::string& number) {
    if (trim(number).empty()) return {};
    Rowset rs = main.query(storeNumberOwnerSql(number, isPG(session)));
    if (rs.empty()) return {};
    const std::string first = trim(rs[0].text("Code"));
    return first == trim(storeId) ? std::string() : first;
}

std::string storeNumberClashMessage(const std::string& storeId, const std::string& owner, const std::string& number) {
    return "分店" + storeId + "與分店" + owner + "的店號同為" + number + ",檔名相同,分店" + storeId +
           "的資料不轉出,請修正代碼表(StoreNo)";
}

// PostgreSQL compares case-sensitively: the type is matched upper-cased there.
BatchQuery codeDscpBatch(const std::string& codeType, const Dialect& d) {
    std::string cond = d.DBType == "PG_SQL" ? "upper(t.CodeType) = " + QuotStr(toUpper(codeType))
                                            : "t.CodeType = " + QuotStr(codeType);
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
    if (!tryBatchLookup(session_, *main, ask, codeDscpBatch(codeType, dialect(session_)),
                        [&](size_t i, const Row& r) {
                            if (!found[i]) found[i] = r.text("Dscp");
                        }))
        return;
    for (size_t i = 0; i < ask.size(); ++i) dscp_[{codeType, ask[i]}] = found[i];
}

bool CodeCache::get(const std::string& codeType, const std::string& code, std::string& dscp) {
    auto it = dscp_.find({codeType, code});
    if (it == dscp_.end()) return getCodeDscp(session_, codeType, code, dscp);
    if (!it->second) return false;
    dscp = *it->second;
    return true;
}

}  // namespace kestro
