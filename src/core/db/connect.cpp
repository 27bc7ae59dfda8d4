// Connecting: the settings, the connection string, one retry, and the
// head-office connection of the session.
#include "core/db/connect.h"

#include "core/app/settings.h"

#include <cstdlib>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/session.h"
#include "core/app/system.h"
#include "core/db/dialect.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

ConnPtr headOffice(Session& session) {
    ConnPtr conn = session.mainConn;
    if (!conn) throw Error(kErrObjectNotSet, "Object variable or With block variable not set");
    return conn;
}

std::string credentialPassword() {
    const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (!dir || !*dir) return {};
    std::string bytes;
    try {
        if (!readFileIfPresent(std::string(dir) + "/db-password", 4096, bytes)) return {};
    } catch (const Error&) {
        return {};
    }
    // The line end an editor or echo leaves is no part of it.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    return bytes;
}

DbSettings readDbSettings(Session& session) {
    DbSettings s;
    s.server = toUpper(setting(session, "DataSource"));
    s.provider = toUpper(setting(session, "DBProvider"));
    s.user = setting(session, "DBUser");
    // Blanks may belong to a password: read as written, wherever it comes from.
    s.password = credentialPassword();
    if (s.password.empty()) {
        const char* envPwd = std::getenv("KESTRO_DB_PASSWORD");
        if (envPwd && *envPwd) s.password = envPwd;
    }
    if (s.password.empty()) s.password = settings(session).raw("DBPassword");
    if (s.password.empty()) s.password = settingDefault(session, "DBPassword");
    s.port = setting(session, "DBPort");
    s.driver = setting(session, "ODBCDriver");
    return s;
}

namespace {

// An ODBC attribute value: braced only when it could not stand bare, so
// the usual strings stay exactly as written.
std::string odbcValue(const std::string& v) {
    bool plain = v.find_first_of(";{}") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '));
    if (plain) return v;
    return "{" + replaceAll(v, "}", "}}") + "}";
}

}  // namespace

std::string driverProblem(const std::string& driver) {
    if (trim(driver).empty()) return "ODBCDriver names no driver";
    // A path: the driver manager loads that library as it is, and aborts
    // the process on a folder or a file that is none.
    if (driver.find('/') != std::string::npos) {
        if (!FileExists(driver))
            return "ODBCDriver '" + driver + "' is neither a registered ODBC driver nor a driver library file";
        return {};
    }
    for (const std::string& name : odbcDrivers())
        if (iequals(name, driver)) return {};
    return "ODBCDriver '" + driver + "' is neither a registered ODBC driver nor a driver library file";
}

std::string connectProblem(const DbSettings& s, const std::string& catalog) {
    if (std::string why = driverProblem(s.driver); !why.empty()) return why;
    return catalogProblem(s, catalog);
}

std::string catalogProblem(const DbSettings& s, const std::string& catalog) {
    if (trim(catalog).empty()) return "no catalog name";
    for (unsigned char c : catalog)
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (s.provider == "POSTGRES" && (catalog.find(';') != std::string::npos || catalog.front() == '{'))
        return "needs braces, which the PostgreSQL driver keeps as part of the name";
    return {};
}

std::string connectionStringFor(const DbSettings& s, const std::string& catalog) {
    if (s.provider != "SQL" && s.provider != "POSTGRES") return {};
    if (!catalogProblem(s, catalog).empty()) return {};
    // Bare for PostgreSQL: a '}' inside a name is plain there.
    std::string database = s.provider == "POSTGRES" ? catalog : odbcValue(catalog);
    return "DRIVER={" + s.driver + "};DATABASE=" + database + ";SERVER=" + odbcValue(s.server) +
           ";PORT=" + odbcValue(s.port) + ";UID=" + odbcValue(s.user) + ";PWD=" + odbcValue(s.password) + ";";
}

// No declare/fetch: a query is one round trip, not a cursor declared, read
// and closed. The day's big read streams through a cursor of its own
// (Connection::stream). The session's settings ride in the start-up message
// instead of a statement of their own.
std::string driverOptionsFor(const DbSettings& s) {
    return s.provider == "POSTGRES"
               ? "CommLog=0;Debug=0;UseDeclareFetch=0;pqopt={options='-c standard_conforming_strings=on -c jit=off'};"
               : "";
}

void ConnectADO(Session& session, const std::string& connectionString, ConnPtr& conn, const std::string& provider,
                const std::string& driverOptions) {
    conn = std::make_shared<Connection>();
    try {
        conn->open(connectionString, 9, provider, driverOptions);
        return;
    } catch (const std::exception&) {
    }
    WriteLog(session, "Retry count = 1");
    session.op().wait(1);
    conn = std::make_shared<Connection>();
    conn->open(connectionString, 9, provider, driverOptions);
}

namespace {

std::string printableCatalog(const std::string& catalog) {
    std::string shown;
    for (unsigned char c : catalog) shown += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    return shown;
}

std::string connectTarget(const std::string& catalog) {
    return std::string(catalog == "HQX" ? "(總部資料庫:" : "(資料庫:") + printableCatalog(catalog) + ")";
}

}  // namespace

bool ConnectServer(Session& session, const std::string& catalog, ConnPtr& conn, std::string* why) {
    try {
        if (conn && conn->isOpen()) conn->close();
        DbSettings s = readDbSettings(session);
        if (s.provider != "SQL" && s.provider != "POSTGRES") {
            if (why) *why = "DBProvider '" + s.provider + "' is neither SQL nor POSTGRES";
            return false;
        }
        if (std::string problem = connectProblem(s, catalog); !problem.empty()) {
            const std::string shown = printableCatalog(catalog);
            throw Error(kErrInvalidCall, "Cannot connect to catalog '" + shown + "': " + problem);
        }
        std::string cs = connectionStringFor(s, catalog);
        if (cs.empty()) return false;
        ConnectADO(session, cs, conn, s.provider == "SQL" ? "SQLOLEDB" : "MSDASQL", driverOptionsFor(s));
        SetDBType(session);
        return true;
    } catch (const std::exception& e) {
        // The entry says which database too: the stores' catalogs are many.
        LogError(session, "fmKestro_ConnectServer", e, connectTarget(catalog));
        // The row says which database: an operator reads the screen, not Kestro.LOG.
        WriteFGLog(session, "連線", connectFailureText(catalog));
        if (why) *why = asError(e).description();
        return false;
    }
}

std::string connectFailureText(const std::string& catalog) { return "連線POS主機資料庫失敗!" + connectTarget(catalog); }

std::string tableProbeSql(const std::string& table) { return "Select count(*) from " + table + " Where 1 <> 1 "; }

bool DBTableExists(const ConnPtr& conn, const std::string& table) {
    if (!conn || !conn->isOpen()) return false;
    try {
        conn->query(tableProbeSql(table));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestro
