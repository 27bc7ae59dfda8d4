#include "core/db/fgload.h"

#include <exception>

#include "core/app/log.h"
#include "core/db/connect.h"

namespace kestro {

bool FGLoad(const std::string& sql, Rowset& rows) {
    rows = Rowset();
    try {
        rows = headOffice()->query(sql);
        return !rows.empty();
    } catch (const std::exception& e) {
        LogError("FGLoad\r\npvSQL:" + sql, asError(e));
    }
    rows = Rowset();
    return false;
}

}  // namespace kestro
