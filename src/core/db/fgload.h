#pragma once
// The general list loader behind the pick list: a query's records as text.
#include <string>

#include "core/db/connection.h"

namespace kestro {

// Runs sql on MainConn into rows. True when at least one record came back.
// A failure is logged under "FGLoad" + CR LF + "pvSQL:" + sql; rows is then
// empty and false comes back.
bool FGLoad(const std::string& sql, Rowset& rows);

}  // namespace kestro
