// fmStoreDisp: the store picker on the fixtures' head office (HQ in zone XXX,
// S01 and S02 in A, S03 in B hidden by StoreRight).
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "gui/dialogs/fmstoredisp.h"
#include "gui/dialog_support.h"

using namespace kestro;
using namespace kestro::gui;
using namespace kestro::test;

namespace {

// Head-office fixture plus two more stores, so the list's filtering can be checked against a store
// with no zone and a second store in zone B.
class StoreDispTest : public HeadOfficeTest {
protected:
    void SetUp() override {
        HeadOfficeTest::SetUp();
        // S04's NULL zoneno must keep it off the list; S05 joins zone B, where S03 is hidden, so B
        // shows S05 alone.
        hqx.exec(
            "INSERT INTO store (StoreID, compno, zoneno, listno) VALUES "
            "('S04', 'pos_s04', NULL, 1), ('S05', 'pos_s05', 'B', 2);");
    }

    // Zone → its store rows, as the list shows them.
    std::vector<std::pair<std::string, std::vector<std::string>>> shown(const fmStoreDisp& d) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        QTreeWidget* t = d.list();
        // Top-level items must be zone rows with an empty second column; their children must be
        // store rows that repeat the zone in column 0 and hold the store ID in column 1. Any other
        // layout fails these checks while the list is read.
        for (int z = 0; z < t->topLevelItemCount(); ++z) {
            QTreeWidgetItem* zone = t->topLevelItem(z);
            EXPECT_FALSE(fmStoreDisp::isStoreRow(zone));
            EXPECT_EQ(zone->text(1), "");
            out.push_back({zone->text(0).toStdString(), {}});
            for (int s = 0; s < zone->childCount(); ++s) {
                EXPECT_TRUE(fmStoreDisp::isStoreRow(zone->child(s)));
                EXPECT_EQ(zone->child(s)->text(0), zone->text(0));
                out.back().second.push_back(zone->child(s)->text(1).toStdString());
            }
        }
        return out;
    }

    // Clicks, through clickRow on the dialog's list, the row that storeRow gives for this ID.
    void click(fmStoreDisp& d, const char* storeId) { clickRow(d.list(), d.storeRow(storeId)); }
};

using Zones = std::vector<std::pair<std::string, std::vector<std::string>>>;

// HQ is in XXX, S03 is hidden and S04 has no zone, so only A and B appear. Cancel makes
// SelectStore answer false and leaves folder.err() empty.
TEST_F(StoreDispTest, ListsZonesWithTheirStoresAndLeavesOutXXXNullAndHiddenOnes) {
    fmStoreDisp d(session);
    Zones seen;
    // The callback runs while the dialog is shown, so these checks run inside SelectStore, before
    // it returns.
    d.setWhenShown([&] {
        seen = shown(d);
        d.cancelButton()->click();
    });
    EXPECT_FALSE(d.SelectStore());
    EXPECT_EQ(seen, (Zones{{"A", {"S01", "S02"}}, {"B", {"S05"}}}));
    EXPECT_EQ(folder.err(), "");
}

// A zone row starts expanded, and each click on it toggles it without closing the dialog: true,
// false, true.
TEST_F(StoreDispTest, ClickingAZoneFoldsAndUnfoldsIt) {
    fmStoreDisp d(session);
    std::vector<bool> expanded;
    d.setWhenShown([&] {
        QTreeWidgetItem* zone = d.list()->topLevelItem(0);
        expanded.push_back(zone->isExpanded());
        clickRow(d.list(), zone);
        expanded.push_back(zone->isExpanded());
        clickRow(d.list(), zone);
        expanded.push_back(zone->isExpanded());
        EXPECT_TRUE(d.isVisible());
        d.cancelButton()->click();
    });
    d.SelectStore();
    EXPECT_EQ(expanded, (std::vector<bool>{true, false, true}));
}

// Clicks S05, S01, then S02 twice. The second click unmarks S02, yet StoreID and ZoneNo keep the
// last row clicked: S02 in zone A.
TEST_F(StoreDispTest, ClickingMarksAndUnmarksAndTheGridGetsTheMarkedStores) {
    fmStoreDisp d(session);
    // One column, no rows: SelectStoreToGrid adds one row per marked store.
    QTableWidget grid(0, 1);
    d.setWhenShown([&] {
        click(d, "S05");
        click(d, "S01");
        click(d, "S02");
        click(d, "S02");
        EXPECT_TRUE(fmStoreDisp::isMarked(d.storeRow("S01")));
        EXPECT_FALSE(fmStoreDisp::isMarked(d.storeRow("S02")));
        EXPECT_EQ(d.storeRow("S01")->background(1).color(), fmStoreDisp::kMarked);
        EXPECT_EQ(d.storeRow("S02")->background(0).style(), Qt::NoBrush);
        EXPECT_TRUE(d.isVisible());  // many stores: a click does not close
        d.okButton()->click();
    });
    ASSERT_TRUE(d.SelectStoreToGrid(&grid));
    ASSERT_EQ(grid.rowCount(), 2);  // list order, not click order
    EXPECT_EQ(grid.item(0, 0)->text(), "S01");
    EXPECT_EQ(grid.item(1, 0)->text(), "S05");
    EXPECT_EQ(d.StoreID, "S02");
    EXPECT_EQ(d.ZoneNo, "A");
}

// Two clicks leave S01 unmarked. OK still answers true, unlike a cleared select-all box, and
// copies no row.
TEST_F(StoreDispTest, AStoreClickedTwiceStillAnswersTrueWithNothingCopied) {
    fmStoreDisp d(session);
    QTableWidget grid(0, 1);
    d.setWhenShown([&] {
        click(d, "S01");
        click(d, "S01");
        d.okButton()->click();
    });
    EXPECT_TRUE(d.SelectStoreToGrid(&grid));
    EXPECT_EQ(grid.rowCount(), 0);
}

// Each case marks S02 first, then clicks the select-all box. Ticking marks all three listed
// stores, and clearing unmarks all three, S02 included.
TEST_F(StoreDispTest, SelectAllMarksEveryStoreAndClearingItAnswersFalse) {
    struct Case {
        const char* name;
        std::vector<bool> ticks;  // clicks on the box, as the box ends up
        bool answer;
        int copied;
    } cases[] = {
        {"ticked", {true}, true, 3},
        {"ticked then cleared", {true, false}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmStoreDisp d(session);
        QTableWidget grid(0, 1);
        d.setWhenShown([&] {
            click(d, "S02");
            for (bool tick : c.ticks) {
                QTest::mouseClick(d.selectAllBox(), Qt::LeftButton);
                ASSERT_EQ(d.selectAllBox()->isChecked(), tick);
                for (const char* id : {"S01", "S02", "S05"})
                    EXPECT_EQ(fmStoreDisp::isMarked(d.storeRow(id)), tick) << id;
            }
            // OK on a store row closes, so the answer is the box's alone.
            d.list()->setCurrentItem(d.storeRow("S01"));
            d.okButton()->click();
            // If OK left the dialog open, cancelling it lets the modal call return rather than
            // wait.
            if (d.isVisible()) d.cancelButton()->click();
        });
        // Ticked gives true with S01, S02 and S05 copied. Cleared gives false and an empty grid,
        // although OK closed on a store row.
        EXPECT_EQ(d.SelectStoreToGrid(&grid), c.answer);
        EXPECT_EQ(grid.rowCount(), c.copied);
    }
}

// OK on a zone row, or with no current row, keeps the dialog open. Only a store row closes it, and
// StoreID is still set to that row.
TEST_F(StoreDispTest, OkWaitsForAStoreRowOrTheTickedBox) {
    fmStoreDisp d(session);
    std::vector<bool> open;
    d.setWhenShown([&] {
        d.list()->setCurrentItem(d.list()->topLevelItem(0));
        d.okButton()->click();
        open.push_back(d.isVisible());  // a zone row
        d.list()->setCurrentItem(nullptr);
        d.okButton()->click();
        open.push_back(d.isVisible());  // no row, box clear
        d.list()->setCurrentItem(d.storeRow("S02"));
        d.okButton()->click();
        open.push_back(d.isVisible());  // a store row
        if (d.isVisible()) d.cancelButton()->click();
    });
    // Nothing was clicked or ticked: OK on a store answers false.
    EXPECT_FALSE(d.SelectStore());
    EXPECT_EQ(open, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(d.StoreID, "S02");
}

// With every store moved to zone XXX the list is empty. OK does nothing until the box is ticked;
// then it answers true and copies no row.
TEST_F(StoreDispTest, WithNoStoresOkClosesOnlyOnTheTickedBox) {
    hqx.exec("UPDATE store SET zoneno = 'XXX';");
    fmStoreDisp d(session);
    std::vector<bool> open;
    d.setWhenShown([&] {
        EXPECT_EQ(d.list()->topLevelItemCount(), 0);
        d.okButton()->click();
        open.push_back(d.isVisible());
        QTest::mouseClick(d.selectAllBox(), Qt::LeftButton);
        d.okButton()->click();
        open.push_back(d.isVisible());
        if (d.isVisible()) d.cancelButton()->click();
    });
    QTableWidget grid(0, 1);
    EXPECT_TRUE(d.SelectStoreToGrid(&grid));
    EXPECT_EQ(open, (std::vector<bool>{true, false}));
    EXPECT_EQ(grid.rowCount(), 0);
}

// In one-store mode a single click on S05 picks it, closes the dialog and answers true, without
// leaving S05 marked.
TEST_F(StoreDispTest, OneStoreModePicksWithOneClickAndCancelAnswersFalse) {
    fmStoreDisp d(session);
    d.setWhenShown([&] { click(d, "S05"); });
    ASSERT_TRUE(d.SelectOneStore());
    EXPECT_EQ(d.StoreID, "S05");
    EXPECT_EQ(d.ZoneNo, "B");
    EXPECT_FALSE(fmStoreDisp::isMarked(d.storeRow("S05")));

    // Marks and the answer start afresh; Escape and the title bar's close count as Cancel.
    d.setWhenShown([&] { QTest::keyClick(&d, Qt::Key_Escape); });
    // Escape cancels, so this call answers false although the call before it answered true.
    EXPECT_FALSE(d.SelectOneStore());
    d.setWhenShown([&] {
        click(d, "S01");
        // close(), as from the title bar, also answers false, despite the click on S01.
        d.close();
    });
    EXPECT_FALSE(d.SelectStore());
}

// The grid starts with two old rows; they are removed even though the dialog is cancelled.
TEST_F(StoreDispTest, TheGridIsEmptiedFirstAlsoWhenCancelled) {
    fmStoreDisp d(session);
    QTableWidget grid(2, 1);
    grid.setItem(0, 0, new QTableWidgetItem("OLD1"));
    grid.setItem(1, 0, new QTableWidgetItem("OLD2"));
    d.setWhenShown([&] {
        click(d, "S01");
        d.cancelButton()->click();
    });
    EXPECT_FALSE(d.SelectStoreToGrid(&grid));
    EXPECT_EQ(grid.rowCount(), 0);
}

// shared gives back the same dialog for the same owner. The static SelectOneStore and
// SelectStoreToGrid use that dialog, so setWhenShown on d drives them.
TEST_F(StoreDispTest, TheProgramsEntryPointsKeepOneDialog) {
    QWidget owner;
    fmStoreDisp& d = fmStoreDisp::shared(session, &owner);
    EXPECT_EQ(&fmStoreDisp::shared(session, &owner), &d);
    d.setWhenShown([&] { click(d, "S02"); });
    std::string storeId, zoneNo;
    ASSERT_TRUE(fmStoreDisp::SelectOneStore(session, &owner, storeId, &zoneNo));
    EXPECT_EQ(storeId, "S02");
    EXPECT_EQ(zoneNo, "A");

    QTableWidget grid(0, 1);
    d.setWhenShown([&] {
        QTest::mouseClick(d.selectAllBox(), Qt::LeftButton);
        d.list()->setCurrentItem(nullptr);
        d.okButton()->click();
    });
    ASSERT_TRUE(fmStoreDisp::SelectStoreToGrid(session, &owner, &grid));
    EXPECT_EQ(grid.rowCount(), 3);
    // Clears the callback, so the shared dialog keeps none of this test's lambdas.
    d.setWhenShown({});
}

}  // namespace
