// Connecting, the dialect settings and the small SQL helpers every query
// builder uses.
#include <cstdlib>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/system.h"
#include "core/db/connection.h"
#include "core/util/text.h"
#include "core/util/datetime.h"
#include "core/util/text.h"

namespace kestro {

Dialect& dialect() {
    static Dialect d;
    return d;
}

ConnPtr& MainConn() {
    static ConnPtr conn;
    return conn;
}

DbSettings readDbSettings() {
    DbSettings s;
    s.server = toUpper(trim(readParam("DataSource")));
    if (s.server.empty()) s.server = toUpper(computerName());
    s.provider = toUpper(trim(readParam("DBProvider")));
    if (s.provider.empty()) s.provider = "POSTGRES";
    bool sqlServer = s.provider == "SQL";
    s.user = trim(readParam("DBUser"));
    if (s.user.empty()) s.user = "IDSA";
    const char* envPwd = std::getenv("KESTRO_DB_PASSWORD");
    if (envPwd && *envPwd) {
        s.password = envPwd;
    } else {
        s.password = readParam("DBPassword");
        if (s.password.empty()) s.password = "5038";
    }
    s.port = trim(readParam("DBPort"));
    if (s.port.empty()) s.port = sqlServer ? "1433" : "5432";
    s.driver = trim(readParam("ODBCDriver"));
    if (s.driver.empty()) s.driver = sqlServer ? "FreeTDS" : "PostgreSQL Unicode";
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

std::string connectionStringFor(const DbSettings& s, const std::string& catalog) {
    if (s.provider != "SQL" && s.provider != "POSTGRES") return {};
    return "DRIVER={" + s.driver + "};DATABASE=" + odbcValue(catalog) + ";SERVER=" + odbcValue(s.server) +
           ";PORT=" + odbcValue(s.port) + ";UID=" + odbcValue(s.user) + ";PWD=" + odbcValue(s.password) + ";";
}

void ConnectADO(const std::string& connectionString, ConnPtr& conn, const std::string& provider) {
    conn = std::make_shared<Connection>();
    try {
        conn->open(connectionString, 9, provider);
        return;
    } catch (const std::exception&) {
    }
    WriteLog("Retry count = 1");
    Wait(1);
    conn = std::make_shared<Connection>();
    conn->open(connectionString, 9, provider);
}

bool ConnectServer(const std::string& catalog, ConnPtr& conn) {
    try {
        if (conn && conn->isOpen()) conn->close();
        DbSettings s = readDbSettings();
        std::string cs = connectionStringFor(s, catalog);
        if (cs.empty()) return false;
        ConnectADO(cs, conn, s.provider == "SQL" ? "SQLOLEDB" : "MSDASQL");
        SetDBType();
        return true;
    } catch (const std::exception& e) {
        LogError("fmKestro_ConnectServer", asError(e));
        WriteFGLog("連線", "連線POS主機資料庫失敗!");
        return false;
    }
}

namespace {
const Dialect kPostgres{"PG_SQL", "'", "now()", " SELECT lastval() AS NewRNo "};
const Dialect kSqlServer{"MS_SQL", "'", "getDate()", " SELECT @@IDENTITY AS 'NewRNo' "};
}  // namespace

std::optional<Dialect> dialectFor(const std::string& provider, const std::string& connectionString) {
    size_t at = toUpper(connectionString).find("POSTGRESQL");
    if (at != std::string::npos && at > 0) return kPostgres;
    if (toUpper(provider).substr(0, 7) == "SQLOLED") return kSqlServer;
    return std::nullopt;
}

void SetDBType() {
    try {
        const ConnPtr& main = MainConn();
        if (!main) throw Error(91, "Object variable or With block variable not set");
        auto d = dialectFor(main->provider(), main->connectionString());
        // A driver named by ODBCDriver need not say "PostgreSQL": then the
        // provider setting tells.
        if (!d && readDbSettings().provider == "POSTGRES") d = kPostgres;
        if (d) {
            dialect() = *d;
            env().DateQuote = d->DateQuote;
        }
    } catch (const std::exception& e) {
        ShowError("basADODB_SetDBType", asError(e));
    }
}

std::string QuotDate(const std::string& value) {
    try {
        auto d = parseDate(value);
        if (!d) return "NULL";
        const std::string& q = dialect().DateQuote;
        return q + formatDate(*d, "YYYY/MM/DD HH:MM:SS") + q;
    } catch (const std::exception& e) {
        ShowError("QuotDate", asError(e));
        return {};
    }
}

std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg) {
    std::string cond = pg ? " WHERE upper(CodeType) = " + QuotStr(toUpper(codeType)) : " WHERE CodeType = " + QuotStr(codeType);
    return "Select * " + std::string(" from xxCODE ") + cond + "   AND Code = " + QuotStr(code);
}

bool getCodeDscp(const std::string& codeType, const std::string& code, std::string& dscp, std::string* remark) {
    try {
        const ConnPtr& main = MainConn();
        std::string sql = codeDscpSql(codeType, code, isPG());
        if (!main) throw Error(91, "Object variable or With block variable not set", sql);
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

bool DBTableExists(const ConnPtr& conn, const std::string& table) {
    if (!conn || !conn->isOpen()) return false;
    try {
        conn->query("Select count(*) from " + table + " Where 1 <> 1 ");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestro
