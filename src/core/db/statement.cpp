// Statements: a query read whole, a batch of queries in one round trip, a
// change and its row count.
#include "core/db/connection.h"
#include "core/db/odbc.h"
#include "core/util/text.h"

namespace kestro {

namespace odbc {

std::atomic<long>& statements() {
    static std::atomic<long> sent{0};
    return sent;
}

[[noreturn]] void fail(const Stmt& st, const std::string& sql, const std::string& cs) {
    Diag d = diagnostics(SQL_HANDLE_STMT, st.get());
    throwDiag(d, redact(d.message, cs), sql);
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

[[noreturn]] void closedError(const std::string& sql) {
    // Never sent: no doubt about it.
    throw DbError(3704, "Operation is not allowed when the object is closed.", sql);
}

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
    ++statements();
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
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c)
        values.push_back(fetchText(st, c, utf8Chars, sql, cs));
    return true;
}

}  // namespace odbc

using namespace odbc;

namespace {

Rowset readRows(const Stmt& st, std::vector<std::string> names, const std::shared_ptr<std::vector<std::string>>& upper,
                bool utf8Chars, const std::string& sql, const std::string& cs) {
    std::vector<Row> rows;
    std::vector<std::optional<std::string>> values;
    while (fetchRow(st, names.size(), utf8Chars, sql, cs, values)) rows.emplace_back(upper, std::move(values));
    return Rowset(std::move(names), std::move(rows));
}

}  // namespace

Rowset Connection::query(const std::string& sql) {
    if (!isOpen()) closedError(sql);
    return watch([&] { return queryOpen(sql); });
}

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
        statements() += static_cast<long>(sqls.size());
        auto text = wide(joined);
        SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) fail(st, joined, connStr_);
        for (size_t i = 0; i < sqls.size(); ++i) {
            if (i > 0) {
                rc = SQLMoreResults(st.get());
                if (!SQL_SUCCEEDED(rc)) {
                    if (rc == SQL_NO_DATA)
                        throw DbError(kErrInvalidCall, "The batch gave fewer results than statements", joined);
                    fail(st, joined, connStr_);
                }
            }
            SQLSMALLINT cols = 0;
            if (!SQL_SUCCEEDED(SQLNumResultCols(st.get(), &cols))) fail(st, joined, connStr_);
            if (cols == 0)
                throw DbError(kErrInvalidCall, "A statement of the batch returned no rows: " + sqls[i], joined);
            std::vector<std::string> names;
            std::shared_ptr<std::vector<std::string>> upper;
            describeColumns(st, cols, joined, connStr_, names, upper);
            out.push_back(readRows(st, std::move(names), upper, h_->utf8Chars, joined, connStr_));
        }
        return out;
    });
}

long Connection::statementsSent() { return statements().load(); }

long Connection::execute(const std::string& sql) {
    if (!isOpen()) closedError(sql);
    return watch([&] { return executeOpen(sql); });
}

long Connection::executeOpen(const std::string& sql) {
    Stmt st(h_->dbc);
    ++statements();
    auto text = wide(sql);
    SQLRETURN rc = SQLExecDirectW(st.get(), text.data(), SQL_NTS);
    if (rc == SQL_NO_DATA) return 0;
    if (!SQL_SUCCEEDED(rc)) fail(st, sql, connStr_);
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(st.get(), &count))) return -1;
    return static_cast<long>(count);
}

}  // namespace kestro
