#pragma once
// What the connection, its statements and its cursors share of the ODBC
// layer: the handles, the diagnostics and the statement steps. Included by
// the database layer's own files only.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/util/error.h"

namespace kestro {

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

namespace odbc {

std::string toUtf8(const SQLWCHAR* w, size_t len);
std::basic_string<SQLWCHAR> wide(const std::string& s);
// One environment for the process, never freed: connections may outlive
// any static destructor order.
SQLHENV environment();

struct Diag {
    long native = 0;
    std::string state;  // SQLSTATE of the first record
    std::string message;
};

Diag diagnostics(SQLSMALLINT type, SQLHANDLE handle);
// A dropped link, told apart from an error the server answered.
bool linkLostDiag(const Diag& d);
// The server's answer as the error of its kind: a refused statement, or a
// link that dropped under it.
[[noreturn]] void throwDiag(const Diag& d, const std::string& message, const std::string& sql = {});
// The driver's own word on the link, for a failure whose diagnostics do not
// say (a COMMIT on a cut link may come back without any record).
bool connectionDead(SQLHDBC dbc);
// The character set of the process as the driver converts to it: a service
// started without LANG runs in the C locale.
bool utf8Locale();
// Statements sent by this process, for the benchmarks.
std::atomic<long>& statements();

// A statement handle that is always freed.
class Stmt {
public:
    explicit Stmt(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) {
            Diag d = diagnostics(SQL_HANDLE_DBC, dbc);
            h_ = SQL_NULL_HSTMT;
            throwDiag(d, d.message);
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

// A statement's failure, as the error of its kind, its message redacted.
[[noreturn]] void fail(const Stmt& st, const std::string& sql, const std::string& cs);
// Never sent: no doubt about it.
[[noreturn]] void closedError(const std::string& sql);
// A column's text as UTF-8, in pieces when it is long.
std::optional<std::string> fetchText(const Stmt& st, SQLUSMALLINT col, bool utf8Chars, const std::string& sql,
                                     const std::string& cs);
// Runs a statement and finds its first result with columns; false when
// there is none. Fills the column names.
bool executeForRows(const Stmt& st, const std::string& sql, const std::string& cs, std::vector<std::string>& names,
                    std::shared_ptr<std::vector<std::string>>& upper);
// Moves to the next row without reading its columns; false at the end.
bool fetchOnly(const Stmt& st, const std::string& sql, const std::string& cs);
// The index of a column by name, any case; throws 3265 when there is none.
size_t columnIndex(const std::vector<std::string>& upperNames, const std::string& column);

}  // namespace odbc

// A failure that finds the link gone marks it lost, whatever its kind said.
template <typename F>
auto Connection::watch(F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const BrokenConnection&) {
        *h_->lost = true;
        throw;
    } catch (const DbError& e) {
        // Some drivers report a dead link under a general state: the
        // connection itself tells.
        if (h_->dbc == SQL_NULL_HDBC || !odbc::connectionDead(h_->dbc)) throw;
        *h_->lost = true;
        throw BrokenConnection(e);
    }
}

}  // namespace kestro
