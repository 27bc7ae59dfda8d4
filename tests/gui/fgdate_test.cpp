// frmFgDate: the month calendar.
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "core/app/env.h"
#include "core/app/session.h"
#include "gui/dialogs/frmfgdate.h"
#include "gui/dialog_support.h"

using namespace kestro;
using namespace kestro::gui;
using namespace kestro::test;

namespace {

// SetUp pins the session clock to 2024-01-31 09:30, so "today" is a fixed day; the test for an
// unreadable start date depends on it.
class FgDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.setClock([] { return DateTime{2024, 1, 31, 9, 30}; });
    }

    // Text of the grid's current cell, or "" when no cell is current.
    static std::string current(const frmFgDate& d) {
        QTableWidgetItem* cell = d.grid()->currentItem();
        return cell ? cell->text().toStdString() : "";
    }
    // Row and column of a day number in the grid; (-1, -1) when absent.
    static std::pair<int, int> cellOf(const frmFgDate& d, int day) {
        // Only columns 0 to 6 are scanned, one per weekday; blank cells may have no item, hence
        // the null check.
        for (int r = 0; r < d.grid()->rowCount(); ++r)
            for (int c = 0; c < 7; ++c)
                if (d.grid()->item(r, c) && d.grid()->item(r, c)->text() == QString::number(day)) return {r, c};
        return {-1, -1};
    }

    Session session;
};

// Day index = first weekday + day - 1, seven per row. May 2026 begins on a Friday (column 5), so
// the 31st falls at index 35, row 5, column 0, and six rows show. February 2026 begins on a
// Sunday, so its 28 days fill exactly four rows, yet five stay visible with row 5 hidden.
TEST_F(FgDateTest, MonthsStartOnSundayInFiveOrSixWeekRows) {
    struct Case {
        DateTime date;
        std::pair<int, int> first, last;
        int weekRows;
    } cases[] = {
        {{2026, 2, 10}, {0, 0}, {3, 6}, 5},  // a Sunday the 1st, 28 days
        {{2026, 5, 10}, {0, 5}, {5, 0}, 6},  // a Friday the 1st, 31 on the sixth row
        {{2026, 3, 10}, {0, 0}, {4, 2}, 5},
        {{2024, 2, 10}, {0, 4}, {4, 4}, 5},  // a leap February
    };
    frmFgDate d(session);
    d.resize(420, 360);
    d.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(formatDate(c.date, "YYYY/MM"));
        d.DoCalendar(c.date);
        const int days = daysInMonth(c.date.year, c.date.month);
        EXPECT_EQ(cellOf(d, 1), c.first);
        EXPECT_EQ(cellOf(d, days), c.last);
        EXPECT_EQ(cellOf(d, days + 1), std::make_pair(-1, -1));
        EXPECT_EQ(d.weekRows(), c.weekRows);
        EXPECT_EQ(d.grid()->isRowHidden(5), c.weekRows == 5);
        const int rowHeight = d.grid()->rowHeight(0);
        // The visible week rows share the viewport height, with up to one pixel of rounding
        // allowed per row.
        EXPECT_NEAR(rowHeight * c.weekRows, d.grid()->viewport()->height(), c.weekRows);
        EXPECT_EQ(current(d), "10");
        EXPECT_EQ(d.shownMonth(), formatDate(c.date, "YYYY/MM"));
    }
    EXPECT_EQ(d.grid()->horizontalHeaderItem(0)->text(), QString::fromUtf8("週日"));
    EXPECT_EQ(d.grid()->horizontalHeaderItem(6)->text(), QString::fromUtf8("週六"));
}

// Each page keeps the day, or clamps it to the month's last day, and the clamped day is the one
// carried further: 31 December, then 31 January, 28 February, 28 March. A start may use "-" or
// "/"; leaving by the exit button returns false and leaves DATEPICKED alone.
TEST_F(FgDateTest, PagingKeepsTheDayWhereTheMonthHasIt) {
    struct Case {
        const char* start;
        int steps;  // negative: imgPrev
        const char* month;
        const char* day;
    } cases[] = {
        {"2026-03-31", -1, "2026/02", "28"},
        {"2024/01/31", 1, "2024/02", "29"},
        {"2026/01/15", -1, "2025/12", "15"},
        {"2025/12/31", 3, "2026/03", "28"},  // 31 → 28 Feb → 28 Mar: the day does not come back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        frmFgDate d(session);
        std::string month, day;
        d.setWhenShown([&] {
            QToolButton* b = c.steps < 0 ? d.prevButton() : d.nextButton();
            for (int i = 0; i < std::abs(c.steps); ++i) QTest::mouseClick(b, Qt::LeftButton);
            month = d.shownMonth();
            day = current(d);
            d.exitButton()->click();
        });
        d.DATEPICKED = "kept";
        EXPECT_FALSE(d.PickDate(std::string(c.start)));
        EXPECT_EQ(d.DATEPICKED, "kept");
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

// "CC" is the year minus 1911 (2026 gives 115), and DateSep sits between the parts except in
// CCMMDD, which has none. The date label stays "YYYY/MM/DD" whatever the style, and an unpadded
// start such as "2026/3/20" is read.
TEST_F(FgDateTest, TheTitleAndThePickFollowTheCalendarStyle) {
    struct Case {
        const char* calendar;
        const char* sep;
        const char* title;
        const char* picked;
    } cases[] = {
        {"YYYY/MM/DD", "/", "2026年 3月", "2026/03/05"}, {"CC/MM/DD", "/", "115年 3月", "115/03/05"},
        {"CC/MM/DD", "-", "115年 3月", "115-03-05"},     {"CCMMDD", "/", "115年 3月", "1150305"},
        {"YYYY/MM/DD", ".", "2026年 3月", "2026.03.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calendar);
        session.env.Calendar = c.calendar;
        session.env.DateSep = c.sep;
        frmFgDate d(session);
        std::string title;
        d.setWhenShown([&] {
            title = d.title()->text().toStdString();
            auto [r, col] = cellOf(d, 5);
            clickCell(d.grid(), r, col);
        });
        ASSERT_TRUE(d.PickDate(std::string("2026/3/20")));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(d.DATEPICKED, c.picked);
        EXPECT_EQ(d.dateLabel()->text(), "2026/03/05");
    }
}

// 1 May 2026 is a Friday, so cell (0, 0) is blank: neither Return nor a click on it picks or
// closes, while Enter on the 31st picks that day and closes the calendar.
TEST_F(FgDateTest, EnterPicksTheCurrentDayButNotAnEmptyCell) {
    frmFgDate d(session);
    std::vector<bool> open;
    d.setWhenShown([&] {
        d.grid()->setFocus();
        d.grid()->setCurrentCell(0, 0);  // before the 1st of May 2026
        QTest::keyClick(d.grid(), Qt::Key_Return);
        open.push_back(d.isVisible());
        clickCell(d.grid(), 0, 0);
        open.push_back(d.isVisible());
        d.grid()->setCurrentCell(cellOf(d, 31).first, cellOf(d, 31).second);
        QTest::keyClick(d.grid(), Qt::Key_Enter);
        open.push_back(d.isVisible());
        if (d.isVisible()) d.exitButton()->click();
    });
    ASSERT_TRUE(d.PickDate(std::string("2026-05-02")));
    EXPECT_EQ(open, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(d.DATEPICKED, "2026/05/31");
}

// A start that cannot be read opens on the clock's today, 31 January 2024. Next clamps it to 29
// February, and Escape closes without a pick. A second call with no start then reopens on the
// month and day last shown.
TEST_F(FgDateTest, OpensOnTodayForNoDateAndOnTheLastMonthWithoutOne) {
    frmFgDate d(session);
    std::string month, day;
    d.setWhenShown([&] {
        month = d.shownMonth();
        day = current(d);
        QTest::mouseClick(d.nextButton(), Qt::LeftButton);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    d.DATEPICKED = "kept";
    EXPECT_FALSE(d.PickDate(std::string("not a date")));
    EXPECT_EQ(d.DATEPICKED, "kept");
    EXPECT_EQ(month, "2024/01");
    EXPECT_EQ(day, "31");

    EXPECT_FALSE(d.PickDate());
    EXPECT_EQ(month, "2024/02");
    EXPECT_EQ(day, "29");
}

// The static PickDate drives the one shared instance for this owner, so the hook set on it runs
// there; the out string is written only on a pick and keeps "kept" when the calendar is left.
TEST_F(FgDateTest, TheProgramsEntryPointHandsBackThePick) {
    QWidget owner;
    frmFgDate& d = frmFgDate::shared(session, &owner);
    d.setWhenShown([&] {
        auto [r, c] = cellOf(d, 7);
        clickCell(d.grid(), r, c);
    });
    std::string picked = "kept";
    ASSERT_TRUE(frmFgDate::PickDate(session, &owner, picked, std::string("2026-03-01")));
    EXPECT_EQ(picked, "2026/03/07");

    d.setWhenShown([&] { d.exitButton()->click(); });
    picked = "kept";
    EXPECT_FALSE(frmFgDate::PickDate(session, &owner, picked));
    EXPECT_EQ(picked, "kept");
}

}  // namespace
