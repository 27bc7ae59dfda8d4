// The PostgreSQL forms of every statement of the catalogue, on the fixtures:
// the start command's tables first, then every read as it is and every
// change under EXPLAIN, so that the fixtures stay as they were.
#include <gtest/gtest.h>

#include "support/pgdb.h"
#include "support/sql_catalog.h"

namespace kestro::test {
namespace {

TEST(SqlCataloguePg, EveryStatementRunsOnTheFixtures) {
    PgDatabase hqx(PgDatabase::uniqueName("kcath"));
    hqx.load("hqx_schema.sql");
    hqx.load("hqx_data.sql");
    PgDatabase store(PgDatabase::uniqueName("kcats"));
    store.load("store_schema.sql");
    store.load("store_data.sql");
    ConnPtr head = hqx.connect(), storeConn = store.connect();

    const std::vector<CatalogStatement> statements = sqlCatalogue(postgresDialect());
    using Use = CatalogStatement::Use;
    for (Use pass : {Use::Schema, Use::Read}) {
        for (const CatalogStatement& s : statements) {
            if ((pass == Use::Schema) != (s.use == Use::Schema)) continue;
            SCOPED_TRACE(s.builder + " (" + s.label + "): " + s.sql);
            Connection& conn = s.on == CatalogStatement::On::Store ? *storeConn : *head;
            if (s.use == Use::Schema)
                EXPECT_NO_THROW(conn.execute(s.sql));
            else if (s.builder == "NewRNoSQL")
                continue;  // below, after an insert of its own
            else
                EXPECT_NO_THROW(conn.query(s.use == Use::Change ? "EXPLAIN " + s.sql : s.sql));
        }
    }
    // The new row's key, as AddERPLog reads it right after its insert; rolled back.
    for (const CatalogStatement& s : statements) {
        if (s.builder != "erpLogInsertSql") continue;
        SCOPED_TRACE(s.sql);
        head->begin();
        EXPECT_EQ(head->execute(s.sql), 1);
        const std::string key = head->query(postgresDialect().NewRNoSQL)[0].text("NewRNo");
        EXPECT_EQ(key, head->query("select max(RNo) from ERPLog")[0].text(size_t{0}));
        head->rollback();
    }
    // The changes stayed plans: the day the catalogue names is still unmarked.
    EXPECT_EQ(hqx.scalar("select count(*) from ERPLog"), "0");
    EXPECT_EQ(hqx.scalar("select count(*) from PaymentLog where SendFlag = 'XX'"), "0");
}

}  // namespace
}  // namespace kestro::test
