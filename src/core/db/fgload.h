#pragma once
// The general list loader behind the pick list: a query's records as text.
#include <string>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

// Runs sql on the session's head office into rows. True when at least one record came back.
// A failure is logged under "FGLoad" + CR LF + "pvSQL:" + sql; rows is then
// empty and false comes back.
bool FGLoad(Session& session, const std::string& sql, Rowset& rows);

}  // namespace kestro
