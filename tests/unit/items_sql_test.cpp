// The pick list's query in both dialects: a filter is data in a LIKE
// pattern, never part of the statement.
#include <gtest/gtest.h>

#include "core/app/session.h"
#include "core/db/dialect.h"
#include "core/items/maintenance.h"

namespace kestro {
namespace {

TEST(SelectItemSql, TheFilterGoesInQuotedAndAsDataOnBothServers) {
    Session session;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        dialect(session) = *dialectFor("MSDASQL", "DRIVER={PostgreSQL Unicode};");
        EXPECT_EQ(selectItemSql(session, c.filter), c.pg);
        dialect(session) = *dialectFor("SQLOLEDB", "");
        EXPECT_EQ(selectItemSql(session, c.filter), c.ms);
    }
}

}  // namespace
}  // namespace kestro
