/*
 * Runs a pick-list query on the head office; rows is reset before the query and again after any
 * failure, so the caller never sees a stale or partial result.
 */
#include "core/app/session.h"
#include "core/db/fgload.h"

#include <exception>

#include "core/app/log.h"
#include "core/db/connect.h"

namespace kestro {

bool FGLoad(Session& session, const std::string& sql, Rowset& rows) {
    rows = Rowset();
    try {
        rows = headOffice(session)->query(sql);
        return !rows.empty();
    } catch (const std::exception& e) {
        LogError(session, "FGLoad\r\npvSQL:" + sql, e);
    }
    rows = Rowset();
    return false;
}

}  // namespace kestro
