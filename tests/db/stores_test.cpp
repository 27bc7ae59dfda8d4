// The store listing of the store picker and the pick list's loader, on the head office.
#include <gtest/gtest.h>

#include "core/db/connect.h"
#include "core/db/fgload.h"
#include "core/db/stores.h"
#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

namespace {

// The fixture adds stores and rights rows beside the head-office data. flat() cuts a listing down
// to zone codes and store codes, so names do not enter most comparisons.
class StoreListingTest : public HeadOfficeTest {
protected:
    void SetUp() override {
        HeadOfficeTest::SetUp();
        // Beside the fixture (HQ in XXX, S01/S02 in A, S03 in B hidden for the
        // empty application and group): a store without a zone, one listed first
        // in A, and rights rows that do not hide.
        hqx.exec(
            "INSERT INTO store (StoreID, compno, zoneno, listno) VALUES "
            "('S04', 'pos_s04', NULL, 1), ('S00', 'pos_s00', 'A', 0), ('S05', 'pos_s05', 'B', 2);"
            "INSERT INTO StoreRight (StoreID, APID, GrpID, CFlag) VALUES "
            "('S02', '', '', 'N'), ('S05', 'POS', '', 'Y'), ('S05', '', 'G1', 'Y');");
    }

    static std::vector<std::pair<std::string, std::vector<std::string>>> flat(const StoreListing& l) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& z : l.zones) out.emplace_back(z.zoneNo, z.storeIds);
        return out;
    }
};

using Zones = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST_F(StoreListingTest, ZonesInOrderWithoutXXXOrNullAndStoreRightHides) {
    ASSERT_TRUE(storeRightPresent(session));
    StoreListing l = StoreDisp(session, true);
    EXPECT_TRUE(l.complete);
    // HQ (zone XXX) and S04 (NULL zone) are left out, and S00 comes before S01 in zone A because
    // its listno is 0. S03 is hidden. S02's 'N' row and S05's rows for POS or G1 do not hide them
    // here.
    EXPECT_EQ(flat(l), (Zones{{"A", {"S00", "S01", "S02"}}, {"B", {"S05"}}}));
    EXPECT_EQ(folder.err(), "");
}

// Each store's name comes beside its code; a store without one has an empty name.
TEST_F(StoreListingTest, NamesComeBesideTheCodes) {
    StoreListing l = StoreDisp(session, false);
    ASSERT_EQ(l.zones.size(), 2u);
    EXPECT_EQ(l.zones[0].storeIds, (std::vector<std::string>{"S00", "S01", "S02"}));
    // S00 was inserted without a StoreName, so its name is "".
    EXPECT_EQ(l.zones[0].storeNames, (std::vector<std::string>{"", "信義門市", "板橋門市"}));
}

TEST_F(StoreListingTest, RightsOfAnotherApplicationOrGroupApply) {
    // With application POS, or with group G1, S05's own row hides it, and S03 shows because its
    // hiding row was for the empty application and group.
    EXPECT_EQ(flat(StoreDisp(session, true, "POS", "")), (Zones{{"A", {"S00", "S01", "S02"}}, {"B", {"S03"}}}));
    EXPECT_EQ(flat(StoreDisp(session, true, "", "G1")), (Zones{{"A", {"S00", "S01", "S02"}}, {"B", {"S03"}}}));
}

TEST_F(StoreListingTest, WithoutTheRightsTableEveryZonedStoreIsListed) {
    hqx.exec("DROP TABLE StoreRight;");
    EXPECT_FALSE(storeRightPresent(session));
    // Without the rights table, S03 and S05 both appear, and no error is logged.
    EXPECT_EQ(flat(StoreDisp(session, false)), (Zones{{"A", {"S00", "S01", "S02"}}, {"B", {"S03", "S05"}}}));
    EXPECT_EQ(folder.err(), "");
}

TEST_F(StoreListingTest, OnlyZoneXXXGivesAnEmptyList) {
    hqx.exec("UPDATE store SET zoneno = 'XXX';");
    StoreListing l = StoreDisp(session, true);
    EXPECT_TRUE(l.complete);
    // Hiding every store still counts as a complete listing, just an empty one.
    EXPECT_TRUE(l.zones.empty());
}

TEST_F(StoreListingTest, ZoneCodesWithQuotesAreQuoted) {
    hqx.exec("UPDATE store SET zoneno = 'O''B' WHERE StoreID = 'S05';");
    // Once S05 moves to O'B, zone B remains with no stores, because S03 is still hidden. The
    // quoted zone code finds its store.
    EXPECT_EQ(flat(StoreDisp(session, true)), (Zones{{"A", {"S00", "S01", "S02"}}, {"B", {}}, {"O'B", {"S05"}}}));
}

TEST_F(StoreListingTest, AFailureIsShownAndKeepsWhatWasRead) {
    // The rights table answers the probe but loses a column the lookup reads.
    ASSERT_TRUE(storeRightPresent(session));
    hqx.exec("ALTER TABLE StoreRight DROP COLUMN APID;");
    StoreListing l = StoreDisp(session, true);
    // The listing is marked incomplete but keeps zone A, which was read before the lookup failed.
    // The failure goes both to the error log under StoreDisp and to a single error box.
    EXPECT_FALSE(l.complete);
    EXPECT_EQ(flat(l), (Zones{{"A", {}}}));
    EXPECT_NE(folder.err().find("處理程序: (StoreDisp)"), std::string::npos) << folder.err();
    EXPECT_EQ(folder.op.errorBoxes.size(), 1u);
}

TEST_F(StoreListingTest, WithoutAHeadOfficeTheListIsEmptyAndTheFailureShown) {
    // With no head-office connection, StoreDisp shows one error box, and storeRightPresent answers
    // false instead of failing.
    session.mainConn.reset();
    StoreListing l = StoreDisp(session, false);
    EXPECT_FALSE(l.complete);
    EXPECT_TRUE(l.zones.empty());
    EXPECT_FALSE(storeRightPresent(session));
    EXPECT_EQ(folder.op.errorBoxes.size(), 1u);
}

TEST_F(StoreListingTest, FGLoadReadsEveryFieldAndLogsAFailureWithItsQuery) {
    Rowset rows;
    EXPECT_TRUE(FGLoad(
        session, "select itemname, itemcode, price from menuitem where itemcode like 'A%' order by itemcode", rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.columns().size(), 3u);
    EXPECT_EQ(rows[0].text(0), "招牌牛肉麵");
    EXPECT_EQ(rows[1].text(1), "A1002");

    // An empty result returns false but is not an error: nothing is logged.
    EXPECT_FALSE(FGLoad(session, "select itemname from menuitem where 1 = 0", rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(folder.err(), "");

    EXPECT_FALSE(FGLoad(session, "select nosuchcolumn from menuitem", rows));
    EXPECT_TRUE(rows.empty());
    // A failed query is logged together with its SQL, but unlike StoreDisp it raises no error box.
    EXPECT_NE(folder.err().find("處理程序: (FGLoad\r\npvSQL:select nosuchcolumn from menuitem)"), std::string::npos)
        << folder.err();
    EXPECT_TRUE(folder.op.errorBoxes.empty());
}

}  // namespace
