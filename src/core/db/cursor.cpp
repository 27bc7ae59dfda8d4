// Rows and cursors: a row's columns by name, and a result read a row at a
// time (in blocks of a server-side cursor on PostgreSQL).
#include "core/db/connection.h"
#include "core/db/odbc.h"
#include "core/util/numbers.h"

namespace kestro {

namespace odbc {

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
    throw Error(3265,
                "Item cannot be found in the collection corresponding to the requested name or ordinal: " + column);
}

}  // namespace odbc

using namespace odbc;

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

struct Cursor::Stmt : odbc::Stmt {
    using odbc::Stmt::Stmt;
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
    } catch (const BrokenConnection&) {
        if (linkLost_) *linkLost_ = true;
        throw;
    }
    if (!more) {
        done_ = true;
        st_.reset();  // frees the connection for the next statement
    }
    return more;
}

std::optional<std::string> Cursor::column(size_t index) {
    if (!st_ || done_) throw DbError(kErrInvalidCall, "No current row", sql_);
    if (index >= columns_.size())
        throw Error(3265, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    const auto col = static_cast<SQLUSMALLINT>(index + 1);
    if (conn_) return conn_->watch([&] { return fetchText(*st_, col, utf8Chars_, blockSql_, connStr_); });
    try {
        return fetchText(*st_, col, utf8Chars_, sql_, connStr_);
    } catch (const BrokenConnection&) {
        if (linkLost_) *linkLost_ = true;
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
        } catch (const BrokenConnection& e) {
            throw BrokenConnection(e.number(), e.description(), sql, e.sqlState());
        } catch (const DbError& e) {
            throw DbError(e.number(), e.description(), sql, e.sqlState());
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
            throw DbError(kErrInvalidCall, "The cursor's fetch returned no rows", c.blockSql_);
        if (c.upper_ == nullptr) {
            c.columns_ = std::move(names);
            c.upper_ = std::move(upper);
        }
        c.st_ = std::move(st);
        c.inBlock_ = 0;
    });
}

}  // namespace kestro
