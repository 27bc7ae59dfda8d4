// The pick list's query in both dialects: a filter is data in a LIKE
// pattern, never part of the statement.
#include <gtest/gtest.h>

#include "core/app/session.h"
#include "core/db/dialect.h"
#include "core/items/maintenance.h"

namespace kestro {
namespace {

// Each filter is checked against the statement for both servers, chosen in turn on the same
// session.
TEST(SelectItemSql, TheFilterGoesInQuotedAndAsDataOnBothServers) {
    Session session;
    // A filter with the exact statement expected from the PostgreSQL dialect (pg) and from the
    // other server (ms). An empty filter adds no where clause, and the double blank before "order
    // by" remains.
    struct Case {
        const char* filter;
        const char* pg;
        const char* ms;
    } cases[] = {
        {"", "select distinct itemName from menuitem  order by itemname ",
         "select distinct itemName from menuitem  order by itemname "},
        {"牛肉", "select distinct itemName from menuitem  where itemname like '%牛肉%' order by itemname ",
         "select distinct itemName from menuitem  where itemname like '%牛肉%' order by itemname "},
        {"O'Neil", "select distinct itemName from menuitem  where itemname like '%O''Neil%' order by itemname ",
         "select distinct itemName from menuitem  where itemname like '%O''Neil%' order by itemname "},
        // PostgreSQL's LIKE escapes with "\"; doubled, it stands for itself.
        {"C:\\dir", "select distinct itemName from menuitem  where itemname like '%C:\\\\dir%' order by itemname ",
         "select distinct itemName from menuitem  where itemname like '%C:\\dir%' order by itemname "},
    };
    // Both servers double a quote inside the pattern. Only the PostgreSQL statement doubles a
    // backslash, as the case comment explains.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The dialect comes from the provider name and the connection string. MSDASQL with a
        // PostgreSQL driver gives the pg form, and SQLOLEDB with an empty string gives the ms
        // form.
        dialect(session) = *dialectFor("MSDASQL", "DRIVER={PostgreSQL Unicode};");
        EXPECT_EQ(selectItemSql(session, c.filter), c.pg);
        dialect(session) = *dialectFor("SQLOLEDB", "");
        EXPECT_EQ(selectItemSql(session, c.filter), c.ms);
    }
}

// An import chunk's statements: names and codes are quoted data; the last
// line of a name wins on both servers.
TEST(ImportSql, AChunkIsAnUpdateThatNamesItsLinesOrAnUpdateAndALookup) {
    const std::vector<std::pair<std::string, std::string>> lines = {{"O'Neil", "X1"}, {"牛肉", "X2"}, {"O'Neil", "X3"}};
    // Lines are numbered from 0 in input order as n, with the name as k and the code as c. The
    // quote in O'Neil is doubled as data.
    const std::string values = "(values (0, 'O''Neil', 'X1'), (1, '牛肉', 'X2'), (2, 'O''Neil', 'X3')) as t(n, k, c)";
    const std::string notFound =
        "select v.n from (values (0, 'O''Neil'), (1, '牛肉'), (2, 'O''Neil')) as v(n, k) where "
        "not exists (select 1 from menuitem m where m.itemname = v.k) order by v.n";
    // On PostgreSQL, "distinct on (k)" ordered by k and then n descending keeps the highest n for
    // each name, that is, its last line. "returning v.n" hands back the numbers of the lines that
    // updated a row.
    EXPECT_EQ(importUpdateSql(*dialectFor("MSDASQL", "DRIVER={PostgreSQL Unicode};"), lines),
              "with u as (update menuitem set itemcode = v.c from (select distinct on (k) n, k, c from " + values +
                  " order by k, n desc) as v where menuitem.itemname = v.k returning v.n) select n from u");
    // The not-found query takes no dialect and reads the same on both servers. It lists, in line
    // order, the number of each line whose name matches no menuitem row, and a repeated name is
    // listed once per line.
    EXPECT_EQ(importNotFoundSql(lines), notFound);
    // On the other server, a line updates only when no later line (a higher n) carries the same
    // name. This is how the last line wins there without "distinct on".
    EXPECT_EQ(importUpdateSql(*dialectFor("SQLOLEDB", ""), lines),
              "with v(n, k, c) as (select * from " + values +
                  ") update m set itemcode = v.c from menuitem m join v on m.itemname = v.k "
                  "where not exists (select 1 from v w where w.k = v.k and w.n > v.n)");
    EXPECT_EQ(importNotFoundSql(lines), notFound);
}

}  // namespace
}  // namespace kestro
