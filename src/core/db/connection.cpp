// The connection: opening, closing, transactions and the link's state. The
// ODBC layer makes wide calls only, so the driver hands over UTF-16 and the
// server's code page never matters; text is UTF-8 everywhere else.
#include "core/db/connection.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/db/odbc.h"
#include "core/util/codec.h"
#include "core/util/fault.h"
#include "core/util/text.h"

namespace kestro {

namespace odbc {

std::string toUtf8(const SQLWCHAR* w, size_t len) { return fromUtf16(std::u16string(w, w + len)); }

std::basic_string<SQLWCHAR> wide(const std::string& s) {
    std::u16string u = toUtf16(s);
    return std::basic_string<SQLWCHAR>(u.begin(), u.end());
}

// The driver list is walked on the process's one environment, whose place
// in it is shared. Connections open side by side: psqlODBC sets LC_CTYPE
// from the environment while it connects, which glibc serializes with a lock
// of its own; the name string such a call replaces is never asked for here
// (setlocale with a null locale), nl_langinfo reads data glibc keeps.
std::mutex& driverList() {
    static std::mutex m;
    return m;
}

void disconnect(SQLHDBC dbc, bool connected) {
    if (connected) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

// One environment for the process, never freed: connections may outlive
// any static destructor order.
SQLHENV environment() {
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            throw Error(kErrInvalidCall, "Cannot allocate the ODBC environment");
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

Diag diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    Diag d;
    bool first = true;
    for (SQLSMALLINT rec = 1; rec < 20; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048];
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, text,
                                      static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]), &len);
        if (!SQL_SUCCEEDED(rc)) break;
        size_t n = std::min<size_t>(static_cast<size_t>(len), sizeof text / sizeof text[0] - 1);
        std::string m = toUtf8(text, n);
        // One line per entry in the error log.
        for (auto& c : m)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        m = trim(m);
        if (first) {
            d.native = native;
            d.state = toUtf8(state, 5);
            first = false;
        }
        if (!m.empty()) d.message += (d.message.empty() ? "" : " ") + m;
    }
    if (first) d.message = "Unknown database error";
    return d;
}

// A dropped link, told apart from an error the server answered: SQLSTATE
// class 08 (08S01 communication link failure, 08003 no connection, ...), and
// the driver's own words where it reports a dead link under a general state.
bool linkLostDiag(const Diag& d) {
    if (d.state.rfind("08", 0) == 0) return true;
    static const char* const kWords[] = {"connection dead",
                                         "server closed the connection",
                                         "no connection to the server",
                                         "terminating connection",
                                         "could not receive data",
                                         "could not send data",
                                         "connection to server was lost",
                                         "communication link failure",
                                         "ssl syscall error",
                                         "broken pipe"};
    const std::string m = toLower(d.message);
    for (const char* w : kWords)
        if (m.find(w) != std::string::npos) return true;
    return false;
}

[[noreturn]] void throwDiag(const Diag& d, const std::string& message, const std::string& sql) {
    if (linkLostDiag(d)) throw BrokenConnection(d.native, message, sql, d.state);
    throw DbError(d.native, message, sql, d.state);
}

bool connectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace odbc

using namespace odbc;

// Drivers may echo what they were given; a message must never carry the
// connection string or the password. The password is masked where a
// connection text holds it (after "PWD="), never by searching for its
// letters: a short one would mask every such letter of the message and so
// show itself.
std::string redact(std::string msg, const std::string& cs) {
    if (!cs.empty()) msg = replaceAll(msg, cs, "(connection string)");
    std::string up = toUpper(msg);
    size_t at = 0;
    while ((at = up.find("PWD=", at)) != std::string::npos) {
        size_t v = at + 4, end = v;
        if (end < msg.size() && msg[end] == '{') {
            ++end;
            while (end < msg.size()) {
                if (msg[end] == '}' && end + 1 < msg.size() && msg[end + 1] == '}') {
                    end += 2;
                    continue;
                }
                if (msg[end++] == '}') break;
            }
        } else {
            while (end < msg.size() && msg[end] != ';') ++end;
        }
        msg.replace(v, end - v, "****");
        up = toUpper(msg);
        at = v + 4;
    }
    return msg;
}

std::vector<std::string> odbcDrivers() {
    // Two workers walking the list at once would each miss names.
    std::lock_guard<std::mutex> alone(driverList());
    std::vector<std::string> names;
    SQLWCHAR desc[256] = {};
    SQLWCHAR attrs[4096] = {};
    SQLSMALLINT descLen = 0, attrsLen = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDriversW(environment(), direction, desc, 256, &descLen, attrs, 4096, &attrsLen))) {
        names.push_back(toUtf8(desc, std::min<size_t>(static_cast<size_t>(descLen), 255)));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

namespace {

// A version the driver reports ("13.02.0000", "16.4"): major * 100 + minor.
int infoVersion(SQLHDBC dbc, SQLUSMALLINT what) {
    SQLWCHAR ver[64] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, what, ver, sizeof ver, &len))) return 0;
    const std::string text = toUtf8(ver, std::min<size_t>(static_cast<size_t>(len) / sizeof(SQLWCHAR), 63));
    int major = 0;
    int minor = 0;
    std::sscanf(text.c_str(), "%d.%d", &major, &minor);
    return major * 100 + minor;
}

}  // namespace

std::string withoutRefusedSetting(const std::string& driverOptions, const std::string& message) {
    const std::string marker = "unrecognized configuration parameter \"";
    size_t at = message.find(marker);
    if (at == std::string::npos) return {};
    at += marker.size();
    size_t end = message.find('"', at);
    if (end == std::string::npos) return {};
    const std::string option = "-c " + message.substr(at, end - at) + "=";
    size_t from = driverOptions.find(option);
    if (from == std::string::npos) return {};
    size_t to = driverOptions.find_first_of(" '", from + option.size());
    if (to == std::string::npos) return {};
    if (driverOptions[to] == ' ')
        ++to;
    else if (from > 0 && driverOptions[from - 1] == ' ')
        --from;
    return driverOptions.substr(0, from) + driverOptions.substr(to);
}

Connection::Connection() : h_(std::make_unique<Handles>()) {}

Connection::~Connection() {
    try {
        close();
    } catch (...) {
    }
}

void Connection::open(const std::string& connectionString, int loginTimeoutSeconds, const std::string& provider,
                      const std::string& driverOptions) {
    close();
    connStr_ = connectionString;
    provider_ = provider;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc))) {
        Diag d = diagnostics(SQL_HANDLE_ENV, environment());
        throwDiag(d, d.message);
    }
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    std::string options = driverOptions;
    auto connect = [&] {
        auto cs = wide(connectionString + options);
        return SQLDriverConnectW(dbc, nullptr, cs.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    };
    SQLRETURN rc = connect();
    if (!SQL_SUCCEEDED(rc)) {
        Diag d = diagnostics(SQL_HANDLE_DBC, dbc);
        // A server refuses the whole start-up for a setting it does not know
        // (jit before version 11): without it, once.
        if (std::string dropped = withoutRefusedSetting(options, d.message); !dropped.empty()) {
            options = dropped;
            rc = connect();
            if (!SQL_SUCCEEDED(rc)) d = diagnostics(SQL_HANDLE_DBC, dbc);
        }
        if (!SQL_SUCCEEDED(rc)) {
            disconnect(dbc, false);
            throwDiag(d, redact(d.message, connStr_));
        }
    }
    h_->dbc = dbc;
    h_->connected = true;
    h_->lost = std::make_shared<std::atomic<bool>>(false);

    SQLWCHAR name[128] = {};
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &len))) {
        std::string dbms = toUtf8(name, std::min<size_t>(static_cast<size_t>(len) / sizeof(SQLWCHAR), 127));
        // Backslashes in quoted text are data, never escapes.
        if (toUpper(dbms).find("POSTGRESQL") != std::string::npos) {
            h_->postgres = true;
            SQLWCHAR file[128] = {};
            SQLSMALLINT fileLen = 0;
            std::string driverFile;
            if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DRIVER_NAME, file, sizeof file, &fileLen)))
                driverFile =
                    toUpper(toUtf8(file, std::min<size_t>(static_cast<size_t>(fileLen) / sizeof(SQLWCHAR), 127)));
            h_->utf8Chars = driverFile.find("PSQLODBCW") != std::string::npos && utf8Locale();
            // The start-up message carried the settings, unless the driver is
            // not psqlODBC or predates pqopt (09.06) and let it pass unread.
            if (options.find("pqopt=") != std::string::npos && driverFile.find("PSQLODBC") != std::string::npos &&
                infoVersion(dbc, SQL_DRIVER_VER) >= 906)
                return;
            // JIT compiling (PostgreSQL 11 on) costs the day's read, whose
            // join the planner overestimates, most of a second and saves
            // nothing on rows this few.
            std::string settings = "SET standard_conforming_strings = on";
            if (infoVersion(dbc, SQL_DBMS_VER) >= 1100) settings += "; SET jit = off";
            try {
                execute(settings);
            } catch (...) {
                close();
                throw;
            }
        }
    }
}

void Connection::close() {
    if (h_->dbc == SQL_NULL_HDBC) return;
    disconnect(h_->dbc, h_->connected);
    h_->dbc = SQL_NULL_HDBC;
    h_->connected = false;
    h_->postgres = false;
    h_->utf8Chars = false;
    h_->inTransaction = false;
}

bool Connection::isOpen() const { return h_->connected && !*h_->lost; }

bool Connection::linkLost() const { return h_->connected && *h_->lost; }

void Connection::loseAnswerAt(const char* point, const std::string& sql) {
    if (!oncePoint(point)) return;
    // The statement ran; the link goes before its answer is read.
    disconnect(h_->dbc, h_->connected);
    h_->dbc = SQL_NULL_HDBC;
    h_->connected = false;
    throw BrokenConnection(-1, "server closed the connection unexpectedly (test fault " + std::string(point) + ")", sql,
                           "08S01");
}

namespace {
void endTransaction(SQLHDBC dbc, SQLSMALLINT how, const std::string& cs) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, how);
    SQLRETURN ac = SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(ac)) {
        Diag d = diagnostics(SQL_HANDLE_DBC, dbc);
        throwDiag(d, redact(d.message, cs), how == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
    }
}
}  // namespace

void Connection::begin() {
    if (!isOpen()) closedError("BEGIN");
    watch([&] {
        if (!SQL_SUCCEEDED(SQLSetConnectAttrW(h_->dbc, SQL_ATTR_AUTOCOMMIT,
                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
            Diag d = diagnostics(SQL_HANDLE_DBC, h_->dbc);
            throwDiag(d, redact(d.message, connStr_), "BEGIN");
        }
        h_->inTransaction = true;
    });
}

void Connection::commit() {
    if (!isOpen()) closedError("COMMIT");
    h_->inTransaction = false;
    watch([&] { endTransaction(h_->dbc, SQL_COMMIT, connStr_); });
}

void Connection::rollback() {
    if (!isOpen()) closedError("ROLLBACK");
    h_->inTransaction = false;
    watch([&] { endTransaction(h_->dbc, SQL_ROLLBACK, connStr_); });
}

}  // namespace kestro
