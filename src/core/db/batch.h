#pragma once
// Lookups asked for many arguments at once: the arguments go to the database
// as a VALUES list joined to the table, so the database, not this program,
// decides which rows match (case and trailing blanks differ by dialect).
#include <functional>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

struct BatchQuery {
    std::string columns;  // "t.itemcode"
    std::string table;    // "menuitem t"
    std::string on;       // "t.itemname = v.k"; v.k is the argument
    std::string where;    // extra condition, or empty
    std::string orderBy;  // after the argument's position, or empty
};

// Takes a row with the index of its argument.
using BatchEach = std::function<void(size_t index, const Row& row)>;

// Every row of the query for each argument, in its order, with the
// argument's index. Arguments go in lists of at most `chunk`.
void batchLookup(Connection& conn, const std::vector<std::string>& args, const BatchQuery& q, const BatchEach& each,
                 size_t chunk = 500);

// The same as a shortcut only: a batch that fails is written to the
// operation log and false comes back, so the caller's single lookups take
// the usual error paths for its arguments.
bool tryBatchLookup(Session& session, Connection& conn, const std::vector<std::string>& args, const BatchQuery& q,
                    const BatchEach& each);

// Several lookups over the same arguments, each chunk's statements in one
// round trip where the connection allows it (Connection::queryAll). The
// rows are handed out only when every statement succeeded; otherwise false
// and nothing was handed out, so the caller can ask each on its own.
bool tryBatchLookupsTogether(Connection& conn, const std::vector<std::string>& args,
                             const std::vector<std::pair<BatchQuery, BatchEach>>& lookups, size_t chunk = 500);

// The distinct values of a column, in first-seen order.
std::vector<std::string> distinctTexts(const Rowset& rows, const std::string& column);

// The statement for args[first, last), for tests and the operation log.
std::string batchSql(const std::vector<std::string>& args, size_t first, size_t last, const BatchQuery& q);

}  // namespace kestro
