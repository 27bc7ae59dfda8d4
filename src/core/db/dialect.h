#pragma once
// The SQL dialect: which server the catalogs lie on, and the pieces of SQL
// that differ between PostgreSQL and SQL Server.
#include <optional>
#include <string>

#include "core/app/session.h"

namespace kestro {

// Dialect settings, filled by SetDBType after every successful connect.
struct Dialect {
    std::string DBType;  // "PG_SQL" or "MS_SQL"
    std::string DateQuote = "'";
    std::string NowFunc;
    std::string NewRNoSQL;
};
Dialect& dialect(Session& session);
inline bool isPG(Session& session) { return dialect(session).DBType == "PG_SQL"; }

// The dialect of a connection: PostgreSQL when its string names PostgreSQL
// after the first character, else SQL Server when its provider begins with
// SQLOLED; neither gives no value.
std::optional<Dialect> dialectFor(const std::string& provider, const std::string& connectionString);
// Fills dialect(session) from the session's head office, whichever connection was just opened: every
// catalog lies on the one server. Neither rule matching leaves it as it was;
// no head-office connection at all is shown under basADODB_SetDBType.
void SetDBType(Session& session);

// The SQL literal of a date ('YYYY/MM/DD hh:mm:ss') or NULL.
std::string QuotDate(Session& session, const std::string& value);

}  // namespace kestro
