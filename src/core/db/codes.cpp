// Code descriptions of xxCODE on the head office.
#include "core/db/codes.h"

#include "core/app/log.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/util/text.h"

namespace kestro {

std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg) {
    std::string cond = pg ? " WHERE upper(CodeType) = " + QuotStr(toUpper(codeType)) : " WHERE CodeType = " + QuotStr(codeType);
    return "Select * " + std::string(" from xxCODE ") + cond + "   AND Code = " + QuotStr(code);
}

bool getCodeDscp(const std::string& codeType, const std::string& code, std::string& dscp, std::string* remark) {
    try {
        const ConnPtr& main = MainConn();
        std::string sql = codeDscpSql(codeType, code, isPG());
        if (!main) throw Error(kErrObjectNotSet, "Object variable or With block variable not set", sql);
        Rowset rs = main->query(sql);
        if (rs.empty()) return false;
        std::string d = rs[0].text("Dscp");
        std::string r = remark ? rs[0].text("Remark") : std::string();
        dscp = d;
        if (remark) *remark = r;
        return true;
    } catch (const std::exception& e) {
        ShowError("getCodeDscp", asError(e));
        return false;
    }
}

}  // namespace kestro
