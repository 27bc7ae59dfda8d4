// The SQL dialect of the server every catalog lies on, and the date literal.
#include "core/db/dialect.h"

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/util/datetime.h"
#include "core/util/text.h"

namespace kestro {

// A session that has not been through SetDBType gets a default Dialect, made on first use: an
// empty DBType, so isPG is false, and a single-quote DateQuote.
Dialect& dialect(Session& session) {
    auto& d = session.dialectSlot;
    if (!d) d = std::make_shared<Dialect>();
    return *d;
}

namespace {
// Fields in declaration order: DBType, DateQuote, NowFunc, NewRNoSQL.
const Dialect kPostgres{"PG_SQL", "'", "now()", " SELECT lastval() AS NewRNo "};
const Dialect kSqlServer{"MS_SQL", "'", "getDate()", " SELECT @@IDENTITY AS 'NewRNo' "};
}  // namespace

std::optional<Dialect> dialectFor(const std::string& provider, const std::string& connectionString) {
    // A match at position 0 does not count: "Driver={PostgreSQL Unicode}" finds it at 8 and gives
    // PostgreSQL, but a string beginning with the name gives nothing. A provider shorter than
    // seven characters compares whole.
    size_t at = toUpper(connectionString).find("POSTGRESQL");
    if (at != std::string::npos && at > 0) return kPostgres;
    if (toUpper(provider).substr(0, 7) == "SQLOLED") return kSqlServer;
    return std::nullopt;
}

void SetDBType(Session& session) {
    try {
        const ConnPtr& main = session.mainConn;
        if (!main) throw Error(kErrObjectNotSet, "Object variable or With block variable not set");
        auto d = dialectFor(main->provider(), main->connectionString());
        // A driver named by ODBCDriver need not say "PostgreSQL": then the
        // provider setting tells.
        if (!d && readDbSettings(session).provider == "POSTGRES") d = kPostgres;
        // The dialect is only replaced when a rule matched, and its quote is copied into the
        // session's environment.
        if (d) {
            dialect(session) = *d;
            session.env.DateQuote = d->DateQuote;
        }
    } catch (const std::exception& e) {
        ShowError(session, "basADODB_SetDBType", e);
    }
}

// An unparsed value gives the bare word NULL, without quotes. A thrown error is shown and gives an
// empty string.
std::string QuotDate(Session& session, const std::string& value) {
    try {
        auto d = parseDate(value);
        if (!d) return "NULL";
        const std::string& q = dialect(session).DateQuote;
        return q + formatDate(*d, "YYYY/MM/DD HH:MM:SS") + q;
    } catch (const std::exception& e) {
        ShowError(session, "QuotDate", e);
        return {};
    }
}

}  // namespace kestro
