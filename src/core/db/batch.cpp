/*
 * Builds and runs batched lookups. batchSql turns a slice of the arguments into a VALUES list
 * numbered from zero and joins it to the queried table. batchLookup and tryBatchLookupsTogether
 * walk the arguments in chunks and route each result row back to its argument through the BatchArg
 * column. The try variants turn a failure into false. Rows reach the callbacks in the order the
 * statement sorts them.
 */
#include "core/app/session.h"
#include "core/db/batch.h"

#include <algorithm>
#include <set>

#include "core/app/log.h"
#include "core/util/text.h"

namespace kestro {

// Keeps first-seen order by pairing a set of seen values with an output vector, so {"a","b","a"}
// gives {"a","b"}.
std::vector<std::string> distinctTexts(const Rowset& rows, const std::string& column) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const Row& r : rows) {
        std::string v = r.text(column);
        if (seen.insert(v).second) out.push_back(v);
    }
    return out;
}

std::string batchSql(const std::vector<std::string>& args, size_t first, size_t last, const BatchQuery& q) {
    std::string values;
    for (size_t i = first; i < last; ++i) {
        if (i > first) values += ", ";
        // The tuple number is the position inside the chunk, not in the whole list: with first
        // 500, args[502] becomes (2, ...), and handOut adds first back.
        values += "(" + std::to_string(i - first) + ", " + QuotStr(args[i]) + ")";
    }
    // BatchArg is the first selected column, so handOut reads it as column 0.
    std::string sql = "select v.n as BatchArg, " + q.columns + " from (values " + values + ") as v(n, k) join " +
                      q.table + " on " + q.on;
    if (!q.where.empty()) sql += " where " + q.where;
    // Sorting by v.n first keeps each argument's rows together and in argument order; q.orderBy
    // only orders rows within one argument.
    sql += " order by v.n";
    if (!q.orderBy.empty()) sql += ", " + q.orderBy;
    return sql;
}

namespace {

// A chunk's rows to `each`, with the index of their argument in the whole list.
void handOut(size_t first, const Rowset& rows, const BatchEach& each) {
    for (const Row& r : rows) each(first + static_cast<size_t>(std::stol(r.text(0))), r);
}

}  // namespace

void batchLookup(Connection& conn, const std::vector<std::string>& args, const BatchQuery& q,
                 const std::function<void(size_t, const Row&)>& each, size_t chunk) {
    for (size_t first = 0; first < args.size(); first += chunk) {
        size_t last = std::min(args.size(), first + chunk);
        handOut(first, conn.query(batchSql(args, first, last, q)), each);
    }
}

bool tryBatchLookupsTogether(Connection& conn, const std::vector<std::string>& args,
                             const std::vector<std::pair<BatchQuery, BatchEach>>& lookups, size_t chunk) {
    std::vector<std::pair<size_t, std::vector<Rowset>>> chunks;
    try {
        for (size_t first = 0; first < args.size(); first += chunk) {
            size_t last = std::min(args.size(), first + chunk);
            std::vector<std::string> sqls;
            for (const auto& lookup : lookups) sqls.push_back(batchSql(args, first, last, lookup.first));
            // Every chunk's results are collected before any callback runs.
            chunks.emplace_back(first, conn.queryAll(sqls));
        }
    } catch (const std::exception&) {
        return false;
    }
    // Rows are handed out only after every chunk succeeded, so a failure in any chunk leaves all
    // callbacks uncalled.
    for (const auto& [first, results] : chunks)
        for (size_t q = 0; q < lookups.size(); ++q) handOut(first, results[q], lookups[q].second);
    return true;
}

bool tryBatchLookup(Session& session, Connection& conn, const std::vector<std::string>& args, const BatchQuery& q,
                    const std::function<void(size_t, const Row&)>& each) {
    try {
        batchLookup(conn, args, q, each);
        return true;
    } catch (const std::exception& e) {
        WriteLog(session, "Batch lookup failed (" + std::string(e.what()) + "): " + sqlOf(e));
        return false;
    }
}

}  // namespace kestro
