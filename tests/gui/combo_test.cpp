// frmCombo: the pick list on the fixtures' head office.
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "core/db/fgload.h"
#include "gui/dialogs/frmcombo.h"
#include "gui/dialog_support.h"

using namespace kestro;
using namespace kestro::gui;
using namespace kestro::test;

namespace {

// The rows as the core's loader reads them for the list.
Rowset rowsOf(Session& session, const std::string& sql) {
    // FGLoad fills the rowset from the query; in the failing-query case below no rows come back
    // and the error is logged instead.
    Rowset rows;
    FGLoad(session, sql, rows);
    return rows;
}

// Loads the rows first, then hands them to the dialog's PickItem, which shows the list and answers
// true only when a row is picked, writing that row's first column into item.
bool pick(Session& session, frmCombo& d, const std::string& sql, std::string& item) {
    return d.PickItem(rowsOf(session, sql), item);
}

class ComboTest : public HeadOfficeTest {
protected:
    // A column without a header item reads as "?", so a missing header fails the comparison
    // instead of dereferencing null.
    static std::vector<std::string> headers(const frmCombo& d) {
        std::vector<std::string> out;
        for (int c = 0; c < d.grid()->columnCount(); ++c) {
            QTableWidgetItem* h = d.grid()->horizontalHeaderItem(c);
            out.push_back(h ? h->text().toStdString() : "?");
        }
        return out;
    }
};

// The click lands on row 1, column 2 (the price), yet the pick is that row's first column: the
// second of the two A codes in code order.
TEST_F(ComboTest, AClickPicksTheFirstColumnOfItsRow) {
    frmCombo d(session);
    std::vector<std::string> titles;
    int rows = 0;
    // The callback runs while the dialog is up, so it reads the grid and clicks before PickItem
    // returns.
    d.setWhenShown([&] {
        titles = headers(d);
        rows = d.grid()->rowCount();
        EXPECT_EQ(d.grid()->currentRow(), 0);
        clickCell(d.grid(), 1, 2);
    });
    // Starting from "kept" proves that a successful pick overwrites the item.
    std::string item = "kept";
    ASSERT_TRUE(pick(
        session, d, "select itemcode, itemname, price from menuitem where itemcode like 'A%' order by itemcode", item));
    EXPECT_EQ(item, "A1002");
    EXPECT_EQ(titles, (std::vector<std::string>{"代碼", "說明", ""}));
    EXPECT_EQ(rows, 2);
}

// A query with a single field still gets the first column's title.
TEST_F(ComboTest, OneFieldGivesOneColumn) {
    frmCombo d(session);
    std::vector<std::string> titles;
    d.setWhenShown([&] {
        titles = headers(d);
        clickCell(d.grid(), 0, 0);
    });
    std::string item;
    ASSERT_TRUE(pick(session, d,
                     "select distinct itemName from menuitem  where itemname like '%麵%' order by itemname ", item));
    EXPECT_EQ(item, "招牌牛肉麵");
    EXPECT_EQ(titles, (std::vector<std::string>{"代碼"}));
}

// Each case closes the list without a pick; item must keep "kept" and the dialog must end hidden.
TEST_F(ComboTest, NoPickAnswersFalseAndLeavesTheItem) {
    struct Case {
        const char* name;
        const char* sql;
        std::function<void(frmCombo&)> close;
        int rows;
        bool logged;
    } cases[] = {
        {"cancel on an empty result", "select itemname from menuitem where 1 = 0",
         [](frmCombo& d) { d.cancelButton()->click(); }, 0, false},
        {"escape", "select itemname from menuitem", [](frmCombo& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 6, false},
        {"a click below the rows", "select itemname from menuitem where itemcode = 'A1001'",
         [](frmCombo& d) {
             // Three pixels above the viewport's bottom edge lies below the only row, so the click
             // hits no cell.
             QTest::mouseClick(d.grid()->viewport(), Qt::LeftButton, {},
                               QPoint(10, d.grid()->viewport()->height() - 3));
         },
         1, false},
        {"a failing query", "select nosuchcolumn from menuitem", [](frmCombo& d) { d.cancelButton()->click(); }, 0,
         true},
    };
    // One dialog serves every case, so a leftover from one case would show in the next.
    frmCombo d(session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 stays only if the dialog was never shown, which fails the row count.
        int rows = -1;
        d.setWhenShown([&] {
            rows = d.grid()->rowCount();
            c.close(d);
        });
        std::string item = "kept";
        EXPECT_FALSE(pick(session, d, c.sql, item));
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(item, "kept");
        EXPECT_EQ(rows, c.rows);
        // The error log is cumulative, so only the last case may write "pvSQL:select
        // nosuchcolumn"; moving the failing query earlier would make the later cases expect false
        // wrongly.
        EXPECT_EQ(folder.err().find("pvSQL:select nosuchcolumn") != std::string::npos, c.logged) << folder.err();
    }
}

// The same dialog first picks and is then cancelled; the cancelled call must not hand back the
// earlier pick.
TEST_F(ComboTest, APreviousPickDoesNotCarryOver) {
    frmCombo d(session);
    d.setWhenShown([&] { clickCell(d.grid(), 0, 0); });
    std::string item;
    ASSERT_TRUE(pick(session, d, "select itemname from menuitem order by itemname", item));
    d.setWhenShown([&] { d.cancelButton()->click(); });
    item = "kept";
    EXPECT_FALSE(pick(session, d, "select itemname from menuitem order by itemname", item));
    EXPECT_EQ(item, "kept");
}

// A page shows seven rows and the top never passes count minus seven: with 15 items the tops go 7,
// then 8 (15−7), then back to 0; with 21 items, 14 is already the last top, so the next press
// wraps; 5 items fit and stay at 0.
TEST_F(ComboTest, BottomPagesBySevenAndWrapsToTheTop) {
    struct Case {
        int items;
        std::vector<int> tops;  // the first row in view after each press
    } cases[] = {
        {21, {7, 14, 0, 7}},
        {15, {7, 8, 0}},  // the last page stops at the end of the list
        {5, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // The names are N01…N21, zero-padded so ordering by name follows the insert order.
        hqx.exec(
            "DELETE FROM menuitem; INSERT INTO menuitem (itemname) SELECT 'N' || lpad(g::text, 2, '0') "
            "FROM generate_series(1, " +
            std::to_string(c.items) + ") g;");
        frmCombo d(session);
        std::vector<int> tops;
        d.setWhenShown([&] {
            EXPECT_EQ(d.topRow(), 0);
            for (size_t i = 0; i < c.tops.size(); ++i) {
                QTest::mouseClick(d.bottomButton(), Qt::LeftButton);
                tops.push_back(d.topRow());
            }
            d.cancelButton()->click();
        });
        std::string item;
        // Only the recorded tops matter here, so the cancelled pick's result is ignored.
        pick(session, d, "select itemname from menuitem order by itemname", item);
        EXPECT_EQ(tops, c.tops);
    }
}

TEST_F(ComboTest, TheProgramsEntryPointHandsBackThePick) {
    QWidget owner;
    // The callback is set on the instance shared returns, so the static PickItem below must show
    // that same dialog for the click to pick.
    frmCombo& d = frmCombo::shared(session, &owner);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("選取項目輔助視窗"));
    d.setWhenShown([&] { clickCell(d.grid(), 0, 0); });
    std::string item;
    ASSERT_TRUE(frmCombo::PickItem(session, &owner,
                                   rowsOf(session, "select itemname from menuitem where itemcode = 'B2001'"), item));
    EXPECT_EQ(item, "珍珠奶茶");
}

}  // namespace
