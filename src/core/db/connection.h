#pragma once
// Database access through ODBC (unixODBC, wide calls) for both dialects.
// A query is fetched whole into a Rowset before its statement is freed, so
// several result sets can be "open" on one connection at once. The big
// per-day reads go through a Cursor instead, a row at a time.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/error.h"

namespace kestro {

// Database errors are DbError (the server refused the statement) and
// BrokenConnection (the link dropped): the driver's native code, its
// message, the SQL text and the SQLSTATE. The message never holds the
// connection string or the password.

// One fetched row. Column names are matched without regard to case; every
// value is UTF-8 text or NULL.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> upperNames, std::vector<std::optional<std::string>> values)
        : names_(std::move(upperNames)), values_(std::move(values)) {}

    bool has(const std::string& column) const;
    bool isNull(const std::string& column) const;  // missing column: throws
    std::optional<std::string> value(const std::string& column) const;
    std::string text(const std::string& column) const;  // NULL gives ""
    double num(const std::string& column) const;        // the leading-number rule; NULL gives 0
    // By position (0-based).
    std::optional<std::string> value(size_t index) const;
    std::string text(size_t index) const;
    size_t size() const { return values_.size(); }

private:
    size_t indexOf(const std::string& column) const;
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<std::optional<std::string>> values_;
};

class Rowset {
public:
    Rowset() = default;
    Rowset(std::vector<std::string> columns, std::vector<Row> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    const std::vector<std::string>& columns() const { return columns_; }
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const Row& operator[](size_t i) const { return rows_[i]; }
    std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
    std::vector<Row>::const_iterator end() const { return rows_.end(); }

private:
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
};

class Connection;

// The rows of one statement, fetched as they are read, so a day's rows never
// sit in memory together. While it is open the connection runs nothing else
// (SQL Server allows one active result per connection). On PostgreSQL it is
// a server cursor of its own read in blocks, a round trip a block, the first
// of kBlockRows and each next one twice the last up to kMaxBlockRows; inside
// a transaction it has no hold, so the server streams the rows
// instead of materialising them first. Outside one it holds and is closed
// when read to the end (one left half-read lives until the connection goes).
class Cursor {
public:
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    const std::vector<std::string>& columns() const { return columns_; }
    // Fetches the next row into row(); false at the end. Throws DbError.
    bool next();
    const Row& row() const { return row_; }
    // Moves to the next row without reading it; false at the end. Its
    // columns are then read with column(), each at most once and in
    // ascending order (SQL Server's driver asks it): for a reader that needs
    // only some columns of each row. row() is left as it was.
    bool advance();
    std::optional<std::string> column(size_t index);  // NULL: nullopt
    // A column's position by name, as Row finds it; missing: throws.
    size_t indexOf(const std::string& column) const;
    const std::string& sql() const { return sql_; }

    static constexpr long kBlockRows = 10000;
    static constexpr long kMaxBlockRows = 20000;

private:
    friend class Connection;
    bool advanceInBlock();
    struct Stmt;
    Cursor(std::unique_ptr<Stmt> st, std::string sql, std::string connStr, std::shared_ptr<std::atomic<bool>> linkLost);
    std::unique_ptr<Stmt> st_;
    std::string sql_;
    std::string connStr_;
    std::shared_ptr<std::atomic<bool>> linkLost_;  // the connection's flag
    std::vector<std::string> columns_;
    std::shared_ptr<const std::vector<std::string>> upper_;
    Row row_{nullptr, {}};
    bool done_ = false;
    // The block form: st_ is the current block's FETCH.
    Connection* conn_ = nullptr;
    bool utf8Chars_ = false;
    std::string fetchFrom_;  // " from <cursor>"
    std::string blockSql_;
    long blockRows_ = 0;
    long inBlock_ = 0;
    std::string closeSql_;
    bool lastBlock_ = false;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens with the given ODBC connection string; login time-out in seconds,
    // no command time-out. `provider` is the name the connection reports
    // (see provider()). A PostgreSQL session is switched to
    // standard_conforming_strings = on, and from version 11 on jit = off:
    // by a statement, unless `driverOptions` carry them in psqlODBC's pqopt
    // (start-up options; one the server refuses is left out and the
    // connection tried again). `driverOptions` ("KEY=value;…") go to the
    // driver after the string but are not part of connectionString().
    // Throws DbError (without the string or the password in its text).
    void open(const std::string& connectionString, int loginTimeoutSeconds = 9, const std::string& provider = "MSDASQL",
              const std::string& driverOptions = "");
    void close();
    // False once closed, and once a statement found the link lost (it threw
    // BrokenConnection): nothing more can be sent on it.
    bool isOpen() const;
    // Opened, then the link was lost.
    bool linkLost() const;

    // Test fault: when the point is chosen, the link is dropped here, after
    // the statement sql ran, and BrokenConnection is thrown as if its answer
    // had been lost on the way. A no-op otherwise.
    void loseAnswerAt(const char* point, const std::string& sql);

    // A statement that returns rows, fetched whole. Throws DbError with the SQL.
    Rowset query(const std::string& sql);
    // Several such statements, their results in order. On PostgreSQL outside
    // a transaction they go together, one round trip; elsewhere one by one.
    // A failure throws DbError with the statements together: run them one
    // by one to learn which.
    std::vector<Rowset> queryAll(const std::vector<std::string>& sqls);
    // Whether queryAll sends its statements together now.
    bool sendsTogether() const;
    // The same, read a row at a time.
    std::unique_ptr<Cursor> stream(const std::string& sql);
    // A statement that changes rows; returns their number (-1 when unknown).
    long execute(const std::string& sql);

    // Statements sent by every connection of the process since it started.
    static long statementsSent();

    // A transaction: statements until commit() or rollback() take effect
    // together. Autocommit comes back with either.
    void begin();
    void commit();
    void rollback();

    // Kept from the last open, also when it failed. Holds the password:
    // never show it.
    const std::string& connectionString() const { return connStr_; }
    // The provider name as ADO would report it: "MSDASQL" for an ODBC
    // driver; ConnectServer names a SQL Server connection "SQLOLEDB", the
    // provider that the SQL Server ODBC driver stands in for.
    const std::string& provider() const { return provider_; }

private:
    friend class Cursor;
    template <typename F>
    auto watch(F&& fn) -> decltype(fn());
    // Runs the cursor's next FETCH and leaves its rows to be read.
    void openBlock(Cursor& c);
    Rowset queryOpen(const std::string& sql);
    long executeOpen(const std::string& sql);
    struct Handles;
    std::unique_ptr<Handles> h_;
    std::string connStr_;
    std::string provider_ = "MSDASQL";
};

using ConnPtr = std::shared_ptr<Connection>;

// The message with the connection string, and every password written after
// "PWD=" in it, masked.
std::string redact(std::string msg, const std::string& connectionString);

// The ODBC drivers registered with the driver manager, by name.
std::vector<std::string> odbcDrivers();

// The driver options without the "-c name=value" setting a server refused
// by name in `message` ("unrecognized configuration parameter"); empty when
// the message names none of them.
std::string withoutRefusedSetting(const std::string& driverOptions, const std::string& message);

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c) : c_(c) { c_.begin(); }
    ~Transaction() {
        if (!done_) try {
                c_.rollback();
            } catch (...) {
            }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        c_.commit();
        done_ = true;
    }

private:
    Connection& c_;
    bool done_ = false;
};
}  // namespace kestro
