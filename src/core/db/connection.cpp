// The ODBC layer: wide calls only, so the driver hands over UTF-16 and the
// server's code page never matters; text is UTF-8 everywhere else.
#include "core/db/connection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "core/util/codec.h"
#include "core/util/fault.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {

std::string toUtf8(const SQLWCHAR* w, size_t len) { return fromUtf16(std::u16string(w, w + len)); }

std::basic_string<SQLWCHAR> wide(const std::string& s) {
    std::u16string u = toUtf16(s);
    return std::basic_string<SQLWCHAR>(u.begin(), u.end());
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

}  // namespace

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

struct Diag {
    long native = 0;
    std::string state;  // SQLSTATE of the first record
    std::string message;
};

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
    static const char* const kWords[] = {"connection dead",           "server closed the connection",
                                         "no connection to the server", "terminating connection",
                                         "could not receive data",    "could not send data",
                                         "connection to server was lost", "communication link failure",
                                         "ssl syscall error",          "broken pipe"};
    const std::string m = toLower(d.message);
    for (const char* w : kWords)
        if (m.find(w) != std::string::npos) return true;
    return false;
}

Error diagError(const Diag& d, const std::string& message, const std::string& sql = {}) {
    Error e(d.native, message, sql);
    e.setSqlState(d.state);
    e.setKind(linkLostDiag(d) ? Error::Kind::LinkLost : Error::Kind::Refused);
    return e;
}

std::atomic<long> gStatements{0};

// A statement handle that is always freed.
class Stmt {
public:
    explicit Stmt(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) {
            Diag d = diagnostics(SQL_HANDLE_DBC, dbc);
            h_ = SQL_NULL_HSTMT;
            throw diagError(d, d.message);
        }
    }
    ~Stmt() {
        if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    SQLHSTMT get() const { return h_; }

private:
    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// The character set of the process as the driver converts to it: a service
// started without LANG runs in the C locale.
bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

[[noreturn]] void fail(const Stmt& st, const std::string& sql, const std::string& cs) {
    Diag d = diagnostics(SQL_HANDLE_STMT, st.get());
    throw diagError(d, redact(d.message, cs), sql);
}

// A column's text as UTF-8, in pieces when it is long. psqlODBC's Unicode
// driver hands SQL_C_CHAR over as the UTF-8 it received when the process's
// character set is UTF-8, without the round through UTF-16; otherwise it
// converts to that character set and fails on what it cannot hold, so it and
// other drivers are asked for wide text.
std::optional<std::string> fetchText(const Stmt& st, SQLUSMALLINT col, bool utf8Chars, const std::string& sql,
                                     const std::string& cs) {
    constexpr SQLLEN kBytes = 4096;
    union {
        char bytes[kBytes];
        SQLWCHAR wide[kBytes / sizeof(SQLWCHAR)];
    } buf;
    const SQLSMALLINT type = utf8Chars ? SQL_C_CHAR : SQL_C_WCHAR;
    const SQLLEN unit = utf8Chars ? 1 : static_cast<SQLLEN>(sizeof(SQLWCHAR));
    std::string out;
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st.get(), col, type, &buf, kBytes, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) fail(st, sql, cs);
        if (ind == SQL_NULL_DATA) return std::nullopt;
        const SQLLEN room = kBytes - unit;  // the driver keeps one for the terminator
        const bool complete = ind != SQL_NO_TOTAL && ind <= room;
        const SQLLEN bytes = complete ? ind : room;
        if (utf8Chars)
            out.append(buf.bytes, static_cast<size_t>(bytes));
        else
            out += toUtf8(buf.wide, static_cast<size_t>(bytes) / sizeof(SQLWCHAR));
        if (complete) break;
    }
    return out;
}

}  // namespace

// ---- Row ---------------------------------------------------------------

namespace {
// `upper` as toUpper gives it equals `column` upper-cased, without a copy:
// a day's read looks up dozens of columns a row.
bool sameName(const std::string& upper, const std::string& column) {
    if (upper.size() != column.size()) return false;
    for (size_t i = 0; i < column.size(); ++i) {
        char c = column[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (upper[i] != c) return false;
    }
    return true;
}

size_t columnIndex(const std::vector<std::string>& upperNames, const std::string& column) {
    for (size_t i = 0; i < upperNames.size(); ++i)
        if (sameName(upperNames[i], column)) return i;
    throw Error(3265, "Item cannot be found in the collection corresponding to the requested name or ordinal: " +
                          column);
}
}  // namespace

size_t Row::indexOf(const std::string& column) const { return columnIndex(*names_, column); }

bool Row::has(const std::string& column) const {
    for (const auto& n : *names_)
        if (sameName(n, column)) return true;
    return false;
}

bool Row::isNull(const std::string& column) const { return !values_[indexOf(column)].has_value(); }

std::optional<std::string> Row::value(const std::string& column) const { return values_[indexOf(column)]; }

std::string Row::text(const std::string& column) const { return values_[indexOf(column)].value_or(""); }

double Row::num(const std::string& column) const { return val(text(column)); }

std::optional<std::string> Row::value(size_t index) const {
    if (index >= values_.size())
        throw Error(3265, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return values_[index];
}

std::string Row::text(size_t index) const { return value(index).value_or(""); }

// ---- Connection --------------------------------------------------------

struct Connection::Handles {
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    // Set by any statement, cursor or commit that finds the link gone.
    std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
    bool postgres = false;
    bool utf8Chars = false;  // psqlODBC's Unicode driver: SQL_C_CHAR is UTF-8
    bool inTransaction = false;
    long cursors = 0;  // names the block cursors
};

namespace {

// The driver's own word on the link, for a failure whose diagnostics do not
// say (a COMMIT on a cut link may come back without any record).
bool connectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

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

template <typename F>
auto Connection::watch(F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (Error& e) {
        if (!e.linkLost() && h_->dbc != SQL_NULL_HDBC && connectionDead(h_->dbc)) e.setKind(Error::Kind::LinkLost);
        if (e.linkLost()) *h_->lost = true;
        throw;
    }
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
        throw Error(d.native, d.message);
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
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw Error(d.native, redact(d.message, connStr_)).setSqlState(d.state);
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
                driverFile = toUpper(toUtf8(file, std::min<size_t>(static_cast<size_t>(fileLen) / sizeof(SQLWCHAR), 127)));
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
    if (h_->connected) SQLDisconnect(h_->dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, h_->dbc);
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
    if (h_->connected) SQLDisconnect(h_->dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, h_->dbc);
    h_->dbc = SQL_NULL_HDBC;
    h_->connected = false;
    throw LinkLostError(-1, "server closed the connection unexpectedly (test fault " + std::string(point) + ")", sql)
        .setSqlState("08S01");
}

namespace {
[[noreturn]] void closedError(const std::string& sql) {
    throw Error(3704, "Operation is not allowed when the object is closed.", sql);
}
}  // namespace

namespace {

// The column names of the current result.
void describeColumns(const Stmt& st, SQLSMALLINT cols, const std::string& sql, const std::string& cs,
                     std::vector<std::string>& names, std::shared_ptr<std::vector<std::string>>& upper) {
    upper = std::make_shared<std::vector<std::string>>();
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT len = 0;
        // The name alone: psqlODBC answers SQLDescribeCol with a catalogue
        // query per table, a round trip each.
        if (!SQL_SUCCEEDED(SQLColAttributeW(st.get(), c, SQL_DESC_NAME, name, sizeof name, &len, nullptr)))
            fail(st, sql, cs);
        names.push_back(toUtf8(name, std::min<size_t>(static_cast<size_t>(len) / sizeof(SQLWCHAR), 255)));
        upper->push_back(toUpper(names.back()));
    }
}

// Runs a statement and finds its first result with columns (SQL Server
// reports a count for every statement of a batch before it). False when
// there is none. Fills the column names.
bool executeForRows(const Stmt& st, const std::string& sql, const std::string& cs, std::vector<std::string>& names,
                    std::shared_ptr<std::vector<std::string>>& upper) {
    ++gStatements;
    auto text = wide(sql);
    SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), SQL_NTS);
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) fail(st, sql, cs);
    SQLSMALLINT cols = 0;
    for (;;) {
        if (!SQL_SUCCEEDED(SQLNumResultCols(st.get(), &cols))) fail(st, sql, cs);
        if (cols > 0) break;
        rc = SQLMoreResults(st.get());
        if (rc == SQL_NO_DATA) return false;
        if (!SQL_SUCCEEDED(rc)) fail(st, sql, cs);
    }
    describeColumns(st, cols, sql, cs, names, upper);
    return true;
}

// Moves to the next row without reading its columns; false at the end.
bool fetchOnly(const Stmt& st, const std::string& sql, const std::string& cs) {
    SQLRETURN rc = SQLFetch(st.get());
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) fail(st, sql, cs);
    return true;
}

// The next row's values; false at the end of the result.
bool fetchRow(const Stmt& st, size_t cols, bool utf8Chars, const std::string& sql, const std::string& cs,
              std::vector<std::optional<std::string>>& values) {
    if (!fetchOnly(st, sql, cs)) return false;
    values.clear();
    values.reserve(cols);
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) values.push_back(fetchText(st, c, utf8Chars, sql, cs));
    return true;
}

}  // namespace

Rowset Connection::query(const std::string& sql) {
    if (!isOpen()) closedError(sql);
    return watch([&] { return queryOpen(sql); });
}

namespace {

Rowset readRows(const Stmt& st, std::vector<std::string> names, const std::shared_ptr<std::vector<std::string>>& upper,
                bool utf8Chars, const std::string& sql, const std::string& cs) {
    std::vector<Row> rows;
    std::vector<std::optional<std::string>> values;
    while (fetchRow(st, names.size(), utf8Chars, sql, cs, values)) rows.emplace_back(upper, std::move(values));
    return Rowset(std::move(names), std::move(rows));
}

}  // namespace

Rowset Connection::queryOpen(const std::string& sql) {
    Stmt st(h_->dbc);
    std::vector<std::string> names;
    std::shared_ptr<std::vector<std::string>> upper;
    if (!executeForRows(st, sql, connStr_, names, upper)) return Rowset();
    return readRows(st, std::move(names), upper, h_->utf8Chars, sql, connStr_);
}

bool Connection::sendsTogether() const { return isOpen() && h_->postgres && !h_->inTransaction; }

std::vector<Rowset> Connection::queryAll(const std::vector<std::string>& sqls) {
    std::vector<Rowset> out;
    if (!sendsTogether() || sqls.size() < 2) {
        for (const auto& sql : sqls) out.push_back(query(sql));
        return out;
    }
    std::string joined;
    for (const auto& sql : sqls) joined += (joined.empty() ? "" : ";\n") + sql;
    return watch([&] {
        Stmt st(h_->dbc);
        gStatements += static_cast<long>(sqls.size());
        auto text = wide(joined);
        SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) fail(st, joined, connStr_);
        for (size_t i = 0; i < sqls.size(); ++i) {
            if (i > 0) {
                rc = SQLMoreResults(st.get());
                if (!SQL_SUCCEEDED(rc)) {
                    if (rc == SQL_NO_DATA) throw Error(kErrInvalidCall, "The batch gave fewer results than statements", joined);
                    fail(st, joined, connStr_);
                }
            }
            SQLSMALLINT cols = 0;
            if (!SQL_SUCCEEDED(SQLNumResultCols(st.get(), &cols))) fail(st, joined, connStr_);
            if (cols == 0) throw Error(kErrInvalidCall, "A statement of the batch returned no rows: " + sqls[i], joined);
            std::vector<std::string> names;
            std::shared_ptr<std::vector<std::string>> upper;
            describeColumns(st, cols, joined, connStr_, names, upper);
            out.push_back(readRows(st, std::move(names), upper, h_->utf8Chars, joined, connStr_));
        }
        return out;
    });
}

struct Cursor::Stmt : kestro::Stmt {
    using kestro::Stmt::Stmt;
};

Cursor::Cursor(std::unique_ptr<Stmt> st, std::string sql, std::string connStr,
               std::shared_ptr<std::atomic<bool>> linkLost)
    : st_(std::move(st)), sql_(std::move(sql)), connStr_(std::move(connStr)), linkLost_(std::move(linkLost)) {}

Cursor::~Cursor() = default;

// The rows of a block are read from the driver as they are asked for, not
// copied into a Rowset first: a block costs the driver's copy alone.
bool Cursor::advanceInBlock() {
    for (;;) {
        if (st_) {
            if (conn_->watch([&] { return fetchOnly(*st_, blockSql_, connStr_); })) {
                ++inBlock_;
                return true;
            }
            st_.reset();
            lastBlock_ = inBlock_ < blockRows_;
        }
        if (lastBlock_) {
            done_ = true;
            if (!closeSql_.empty()) conn_->execute(closeSql_);
            return false;
        }
        // Each block twice the last, to kMaxBlockRows: fewer round trips for
        // a big day. Larger blocks would cost the driver more CPU than they
        // save at a 20 ms round trip.
        blockRows_ = std::min(blockRows_ * 2, kMaxBlockRows);
        conn_->openBlock(*this);
    }
}

bool Cursor::advance() {
    if (done_) return false;
    if (conn_) return advanceInBlock();
    bool more = false;
    try {
        more = fetchOnly(*st_, sql_, connStr_);
    } catch (const Error& e) {
        if (e.linkLost() && linkLost_) *linkLost_ = true;
        throw;
    }
    if (!more) {
        done_ = true;
        st_.reset();  // frees the connection for the next statement
    }
    return more;
}

std::optional<std::string> Cursor::column(size_t index) {
    if (!st_ || done_) throw Error(kErrInvalidCall, "No current row", sql_);
    if (index >= columns_.size())
        throw Error(3265, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    const auto col = static_cast<SQLUSMALLINT>(index + 1);
    if (conn_) return conn_->watch([&] { return fetchText(*st_, col, utf8Chars_, blockSql_, connStr_); });
    try {
        return fetchText(*st_, col, utf8Chars_, sql_, connStr_);
    } catch (const Error& e) {
        if (e.linkLost() && linkLost_) *linkLost_ = true;
        throw;
    }
}

size_t Cursor::indexOf(const std::string& column) const { return columnIndex(upper_ ? *upper_ : columns_, column); }

bool Cursor::next() {
    if (!advance()) return false;
    std::vector<std::optional<std::string>> values;
    values.reserve(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) values.push_back(column(i));
    row_ = Row(upper_, std::move(values));
    return true;
}

std::unique_ptr<Cursor> Connection::stream(const std::string& sql) {
    if (!isOpen()) closedError(sql);
    if (h_->postgres) {
        // A cursor of our own read in blocks. Inside a transaction it has no
        // hold, so the server streams the rows instead of materialising them
        // first; outside one it must hold, and is closed once read.
        const std::string name = "kestro_rows_" + std::to_string(++h_->cursors);
        const bool hold = !h_->inTransaction;
        std::unique_ptr<Cursor> c(new Cursor(nullptr, sql, connStr_, h_->lost));
        try {
            execute("declare " + name + " no scroll cursor " + (hold ? "with hold " : "") + "for " + sql);
        } catch (const Error& e) {
            Error named(e.number(), e.description(), sql);
            named.setSqlState(e.sqlState()).setKind(e.kind());
            throw named;
        }
        c->conn_ = this;
        c->utf8Chars_ = h_->utf8Chars;
        c->fetchFrom_ = " from " + name;
        if (hold) c->closeSql_ = "close " + name;
        c->blockRows_ = Cursor::kBlockRows;
        openBlock(*c);
        return c;
    }
    return watch([&] {
    auto st = std::make_unique<Cursor::Stmt>(h_->dbc);
    std::vector<std::string> names;
    std::shared_ptr<std::vector<std::string>> upper;
    bool rows = executeForRows(*st, sql, connStr_, names, upper);
    std::unique_ptr<Cursor> c(new Cursor(std::move(st), sql, connStr_, h_->lost));
    c->columns_ = std::move(names);
    c->upper_ = std::move(upper);
    if (!rows) {
        c->done_ = true;
        c->st_.reset();
    }
    return c;
    });
}

void Connection::openBlock(Cursor& c) {
    c.blockSql_ = "fetch forward " + std::to_string(c.blockRows_) + c.fetchFrom_;
    if (!isOpen()) closedError(c.blockSql_);
    watch([&] {
        auto st = std::make_unique<Cursor::Stmt>(h_->dbc);
        std::vector<std::string> names;
        std::shared_ptr<std::vector<std::string>> upper;
        if (!executeForRows(*st, c.blockSql_, connStr_, names, upper))
            throw Error(kErrInvalidCall, "The cursor's fetch returned no rows", c.blockSql_);
        if (c.upper_ == nullptr) {
            c.columns_ = std::move(names);
            c.upper_ = std::move(upper);
        }
        c.st_ = std::move(st);
        c.inBlock_ = 0;
    });
}

long Connection::statementsSent() { return gStatements.load(); }

namespace {
void endTransaction(SQLHDBC dbc, SQLSMALLINT how, const std::string& cs) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, how);
    SQLRETURN ac = SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(ac)) {
        Diag d = diagnostics(SQL_HANDLE_DBC, dbc);
        throw diagError(d, redact(d.message, cs), how == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
    }
}
}  // namespace

void Connection::begin() {
    if (!isOpen()) closedError("BEGIN");
    watch([&] {
    if (!SQL_SUCCEEDED(SQLSetConnectAttrW(h_->dbc, SQL_ATTR_AUTOCOMMIT,
                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
        Diag d = diagnostics(SQL_HANDLE_DBC, h_->dbc);
        throw diagError(d, redact(d.message, connStr_), "BEGIN");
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

long Connection::execute(const std::string& sql) {
    if (!isOpen()) closedError(sql);
    return watch([&] { return executeOpen(sql); });
}

long Connection::executeOpen(const std::string& sql) {
    Stmt st(h_->dbc);
    ++gStatements;
    auto text = wide(sql);
    SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), SQL_NTS);
    if (rc == SQL_NO_DATA) return 0;
    if (!SQL_SUCCEEDED(rc)) fail(st, sql, connStr_);
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(st.get(), &count))) return -1;
    return static_cast<long>(count);
}

}  // namespace kestro
