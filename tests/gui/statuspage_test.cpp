// The page 轉檔狀態 against a real PostgreSQL: stores by the last fourteen
// business dates of ERPLog and what is due before them, the colour of each
// state, the counts kestro-cli status gives, and the re-export of a cell or
// of every failed one.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "core/db/connect.h"
#include "gui/statuspage.h"
#include "gui/widgets.h"
#include "gui_fixture.h"
#include "support/pgdb.h"

namespace kestro::test {
namespace {

// Each cell as one letter: g green (done), . grey (due), r red (failed),
// blank no colour; a line per store, the days due before the grid first.
std::vector<std::string> colours(const QTableWidget& t) {
    std::vector<std::string> lines;
    for (int r = 0; r < t.rowCount(); ++r) {
        std::string line = t.verticalHeaderItem(r)->text().toStdString() + " ";
        for (int c = 0; c < t.columnCount(); ++c) {
            const QBrush brush = t.item(r, c)->background();
            const QColor bg = brush.color();
            line += brush.style() == Qt::NoBrush                              ? ' '
                    : bg == gui::StatusPage::colorOf(StoreDay::State::Done)   ? 'g'
                    : bg == gui::StatusPage::colorOf(StoreDay::State::Due)    ? '.'
                    : bg == gui::StatusPage::colorOf(StoreDay::State::Failed) ? 'r'
                                                                              : '?';
        }
        lines.push_back(line);
    }
    return lines;
}

// Stores A001 and A002 on one store database that exports 2016-05-06, and
// B003 ahead of them in the pass's order; BeginDate 2016/05/05.
class StatusPageTest : public ::testing::Test {
protected:
    StatusPageTest() {
        session.setClock([] { return at(2016, 5, 7, 4, 0, 0); });
        world.hqx.exec(
            "INSERT INTO store (StoreID, compno, zoneno, listno, StoreName) VALUES "
            "('A002', '" +
            world.store.name() +
            "', '1', 2, '台中門市'), "
            "('B003', '" +
            world.store.name() + "', '0', 9, '高雄門市');");
        world.pf.setParam("BeginDate", "2016/05/05");
    }
    ~StatusPageTest() override {
        wf.reset();
        session.mainConn.reset();
    }

    // A window started once (ERPLog is made then) and paused, the page in front.
    gui::fmKestro& openStarted() {
        gui::fmKestro& w = wf->open();
        w.cmdStart_Click();
        w.waitForEngine();
        w.cmdStop_Click();
        return w;
    }
    void showPage(gui::fmKestro& w) {
        child<QTabWidget>(w, "tabPage")->setCurrentWidget(child<QWidget>(w, "pageStatus"));
        // The page is read on the engine's thread.
        w.waitForEngine();
    }
    void doubleClick(gui::fmKestro& w, int row, int column) {
        QTableWidget* t = child<QTableWidget>(w, "fgStatus");
        const QRect cell = t->visualItemRect(t->item(row, column));
        ASSERT_TRUE(t->viewport()->rect().contains(cell.center()));
        QSignalSpy spy(t, &QTableWidget::cellDoubleClicked);
        // As the desktop delivers it: a click, then the double-click.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_EQ(spy.count(), 1);
        // The page read again after the re-export.
        w.waitForEngine();
    }
    std::string remark(const std::string& store, const std::string& day) const {
        return world.hqx.scalar("select Remark || '/' || ExportCount from erplog where StoreID = '" + store +
                                "' and OPDate = '" + day + "'");
    }

    StoreDayWorld world{"stp"};

    Session& session = world.session;
    std::unique_ptr<WindowFixture> wf = std::make_unique<WindowFixture>(session);
};

TEST_F(StatusPageTest, ColoursEveryStoreDayAndReExportsAFailedOneOnADoubleClick) {
    gui::fmKestro& w = openStarted();
    world.hqx.exec(
        // Seventeen business days: only the last fourteen (from 04/23) are shown.
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) "
        "SELECT 'A001', d, 1, 'OK' FROM generate_series('2016-04-20'::date, '2016-05-03', '1 day') d;"
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, LastDate, Remark) VALUES "
        "('A001', '2016-05-06', 1, '2016-05-07 03:00:00', 'OK'), "
        "('A002', '2016-05-06', 2, '2016-05-06 23:10:00', '轉檔錯誤'), "
        "('A001', '2016-05-05', 0, NULL, ''), "
        "('B003', '2016-05-04', 0, NULL, ''), "  // before BeginDate: not due
        "('B003', '2016-05-05', 1, NULL, 'OK'), "
        "('Z999', '2016-05-06', 1, NULL, '轉檔錯誤');");  // not in table store: no row
    showPage(w);
    QTableWidget* t = child<QTableWidget>(w, "fgStatus");

    ASSERT_EQ(t->columnCount(), 15);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "更早");
    EXPECT_EQ(t->horizontalHeaderItem(1)->text(), "04/23");
    EXPECT_EQ(t->horizontalHeaderItem(14)->text(), "05/06");
    EXPECT_EQ(t->horizontalHeaderItem(14)->toolTip(), "2016/05/06");
    EXPECT_EQ(colours(*t), (std::vector<std::string>{
                               "B003              g ",
                               "A001  ggggggggggg .g",
                               "A002               r",
                           }));
    // Every date counts, Z999's too, as kestro-cli status counts them.
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text(), "最近14個營業日 | 全部: 已完成 16 · 待轉 3(含失敗 2)");
    EXPECT_EQ(t->item(2, 14)->toolTip(),
              "A002  2016/05/06\n轉出次數: 2\n最後轉檔時間: 2016-05-06 23:10:00\n備註: 轉檔錯誤\n(按兩下重新轉檔)");
    EXPECT_TRUE(t->item(2, 13)->toolTip().contains("沒有ERPLog資料"));
    EXPECT_TRUE(t->item(0, 12)->toolTip().contains("轉出次數: 0"));

    // While the service runs the double-click is refused, as the other buttons are.
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    showPage(w);  // the start brought the first page forward
    wf->dialogs.sures.clear();
    doubleClick(w, 2, 14);
    ASSERT_EQ(wf->dialogs.sures.size(), 1u);
    EXPECT_EQ(wf->dialogs.sures[0].message, "請先暫停服務");
    EXPECT_EQ(remark("A002", "2016-05-06"), "轉檔錯誤/2");
    w.cmdStop_Click();

    // A done cell is left alone.
    doubleClick(w, 1, 14);
    EXPECT_EQ(remark("A001", "2016-05-06"), "OK/1");

    doubleClick(w, 2, 14);
    EXPECT_EQ(remark("A002", "2016-05-06"), "OK/3");
    EXPECT_EQ(colours(*t)[2], "A002               g");
    // Z999's failed day is no cell: 重試失敗 has nothing to do.
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text(), "最近14個營業日 | 全部: 已完成 17 · 待轉 2(含失敗 1)");
    EXPECT_FALSE(child<QPushButton>(w, "cmdRetryFailed")->isEnabled());
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());
}

TEST_F(StatusPageTest, RetryFailedReExportsEveryFailedStoreDayOfTheGrid) {
    gui::fmKestro& w = openStarted();
    world.hqx.exec(
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES "
        "('A001', '2016-05-06', 1, '轉檔錯誤'), ('A002', '2016-05-06', 1, '轉檔錯誤'), "
        "('B003', '2016-05-06', 1, 'OK');");
    showPage(w);
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text(), "最近1個營業日 | 全部: 已完成 1 · 待轉 2(含失敗 2)");
    ASSERT_TRUE(child<QPushButton>(w, "cmdRetryFailed")->isEnabled());

    child<QPushButton>(w, "cmdRetryFailed")->click();
    w.waitForEngine();

    EXPECT_EQ(remark("A001", "2016-05-06"), "OK/2");
    EXPECT_EQ(remark("A002", "2016-05-06"), "OK/2");
    EXPECT_EQ(remark("B003", "2016-05-06"), "OK/1");
    EXPECT_EQ(colours(*child<QTableWidget>(w, "fgStatus")),
              (std::vector<std::string>{"B003  g", "A001  g", "A002  g"}));
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text(), "最近1個營業日 | 全部: 已完成 3 · 待轉 0");
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "重新轉檔 2 個分店營業日: 完成 2, 未完成 0");
}

// Days due before the fourteen shown (a store long unreachable) have a
// column of their own: counted, listed in the tooltip and re-exported
// together; a re-export that cannot reach the store says so.
TEST_F(StatusPageTest, DaysDueBeforeTheGridAreShownAndReExportedFromTheirCell) {
    world.pf.setParam("BeginDate", "2016/01/01");
    gui::fmKestro& w = openStarted();
    world.hqx.exec(
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) "
        "SELECT 'A001', d, 1, 'OK' FROM generate_series('2016-04-20'::date, '2016-05-03', '1 day') d;"
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES "
        "('A002', '2016-03-01', 1, '轉檔錯誤'), ('A002', '2016-03-02', 0, '');");
    showPage(w);
    QTableWidget* t = child<QTableWidget>(w, "fgStatus");
    ASSERT_EQ(t->columnCount(), 15);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "更早");
    EXPECT_EQ(t->item(2, 0)->text(), "2");
    EXPECT_EQ(t->item(2, 0)->toolTip(),
              "A002\n更早待轉的營業日 2 個(含失敗 1 個)\n2016/03/01\n2016/03/02\n(按兩下全部重新轉檔)");
    EXPECT_EQ(colours(*t)[2], "A002 r              ");
    EXPECT_EQ(t->item(1, 0)->text(), "");
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text(), "最近14個營業日 | 全部: 已完成 14 · 待轉 2(含失敗 1)");

    world.hqx.exec("UPDATE store SET compno = 'no_such_catalog' WHERE StoreID = 'A002';");
    doubleClick(w, 2, 0);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text().toStdString(),
              "重新轉檔 2 個分店營業日: 完成 0, 未完成 2 (無法連線到資料庫,分店:A002(no_such_catalog))");

    world.hqx.exec("UPDATE store SET compno = '" + world.store.name() + "' WHERE StoreID = 'A002';");
    doubleClick(w, 2, 0);
    EXPECT_EQ(remark("A002", "2016-03-01").substr(0, 3), "OK/");
    EXPECT_EQ(remark("A002", "2016-03-02").substr(0, 3), "OK/");
    EXPECT_EQ(t->item(2, 0)->text(), "");
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text(), "最近14個營業日 | 全部: 已完成 16 · 待轉 0");
}

TEST_F(StatusPageTest, APassReadsThePageAgain) {
    gui::fmKestro& w = openStarted();
    showPage(w);
    EXPECT_EQ(child<QTableWidget>(w, "fgStatus")->columnCount(), 0);
    // The pass adds the business dates of m_check to ERPLog and exports them.
    w.runEngine([&] { w.host().dailyPass(); });
    w.waitForEngine();
    EXPECT_GT(child<QTableWidget>(w, "fgStatus")->columnCount(), 0);
    EXPECT_EQ(child<QLabel>(w, "lblCounts")->text().toStdString(),
              "最近" + world.hqx.scalar("select least(count(distinct opdate), 14) from erplog") +
                  "個營業日 | 全部: 已完成 " + world.hqx.scalar("select count(*) from erplog where Remark = 'OK'") +
                  " · 待轉 0");
}

}  // namespace
}  // namespace kestro::test
