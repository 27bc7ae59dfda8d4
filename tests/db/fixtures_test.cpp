// The test databases load as a whole and hang together.
#include <gtest/gtest.h>

#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

TEST(Fixtures, ChainAndStoreLoad) {
    PgDatabase hqx("HQX");
    hqx.load("hqx_schema.sql");
    hqx.load("hqx_data.sql");
    PgDatabase store(PgDatabase::uniqueName());
    store.load("store_schema.sql");
    store.load("store_data.sql");
    hqx.exec("UPDATE store SET compno = '" + store.name() + "' WHERE StoreID = 'S01';");

    ConnPtr main = hqx.connect();
    // Every m_check store is in the store list, and the catalog of S01 opens.
    EXPECT_EQ(hqx.scalar("select count(*) from m_check where storeid not in (select storeid from store)"), "0");
    std::string catalog = main->query("select compno from store where storeid = 'S01'")[0].text("compno");
    EXPECT_EQ(catalog, store.name());
    ConnPtr s01 = store.connect();
    EXPECT_EQ(
        s01->query("select count(*) from ocheck where opdate = '2024-05-06' and delmark <> 'X'")[0].text(size_t{0}),
        "4");
    // Every sold item's name is known at the head office, coded or not.
    for (const Row& r : s01->query("select distinct itemname from orderi where itemname <> '------'"))
        EXPECT_EQ(hqx.scalar("select count(*) from menuitem where itemname = '" + r.text("itemname") + "'"), "1")
            << r.text("itemname");
}
