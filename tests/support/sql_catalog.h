#pragma once
// Every statement the program builds, made by the builders the code calls,
// with representative arguments (quotes, CJK text, empty conditions), for
// either dialect. The database suite runs the PostgreSQL forms on the
// fixtures; the tsql suite has a T-SQL grammar parse the SQL Server forms;
// the unit suite checks that no builder of src/core is missing here.
#include <string>
#include <vector>

#include "core/db/dialect.h"

namespace kestro::test {

struct CatalogStatement {
    enum class On { HeadOffice, Store };
    enum class Use {
        Read,    // runs as it is
        Change,  // changes data: PostgreSQL runs it under EXPLAIN
        Schema,  // the start command's tables and upgrades, run in catalogue order on a fresh head office
    };
    std::string builder;  // the function that makes it (a name ending in Sql or Batch), or the Dialect field
    std::string label;    // what its arguments show
    On on = On::HeadOffice;
    Use use = Use::Read;
    std::string sql;
};

// Needs a session: builders that read the session's dialect get d for the
// call, and the session's dialect is put back after.
std::vector<CatalogStatement> sqlCatalogue(const Dialect& d);

Dialect postgresDialect();
Dialect sqlServerDialect();

// Names of the statements that are not made by a builder function.
const std::vector<std::string>& catalogueFieldNames();

}  // namespace kestro::test
