// What the window tells at a glance: the progress of an engine call in the
// status bar, the start-up countdown, and the notification-area icon with
// its tooltip and menu.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSystemTrayIcon>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "gui_fixture.h"

namespace kestro::test {
namespace {

using gui::fmKestro;

// The status bar's progress as one line: label and bar (hidden ones say "-").
std::string progressLine(fmKestro& w) {
    // When both the bar and the label are hidden, no engine call is in progress. Otherwise the
    // line reads, for example, "分店 2/3 [2/3]".
    auto* bar = child<QProgressBar>(w, "passProgress");
    auto* label = child<QLabel>(w, "lblProgress");
    if (bar->isHidden() && label->isHidden()) return "-";
    return label->text().toStdString() + " [" + std::to_string(bar->value()) + "/" + std::to_string(bar->maximum()) +
           "]";
}

// Texts of the tray menu's entries in order, with separators skipped.
std::vector<std::string> menuTexts(const fmKestro& w) {
    std::vector<std::string> out;
    for (QAction* a : w.trayMenu()->actions())
        if (!a->isSeparator()) out.push_back(a->text().toStdString());
    return out;
}

// Each progress(n, total, day) call shows "分店 n/total". A given day is added as yyyy/MM/dd,
// whether written with dashes or slashes, and any time is dropped. A total of 0 leaves the line as
// it was. The tray shows Running throughout, then Idle with the line hidden once runEngine ends.
TEST_F(WindowTest, AnEngineCallsProgressShowsInTheStatusBarUntilItEnds) {
    fmKestro& w = open();
    struct Step {
        int n, total;
        const char* day;
        const char* shown;
    } steps[] = {
        {1, 3, "2016-05-06", "分店 1/3 · 2016/05/06 [1/3]"},
        {2, 3, "", "分店 2/3 [2/3]"},  // a store not yet at a day
        {3, 3, "2016/05/07 00:00:00", "分店 3/3 · 2016/05/07 [3/3]"},
        {0, 0, "", "分店 3/3 · 2016/05/07 [3/3]"},  // nothing to count: left as it was
    };
    EXPECT_EQ(progressLine(w), "-");
    std::vector<std::string> seen;
    std::vector<fmKestro::TrayState> states;
    w.runEngine([&] {
        for (const Step& s : steps) {
            session.op().progress(s.n, s.total, s.day);
            // Read on the window's thread, after what the engine sent it.
            QMetaObject::invokeMethod(
                &w,
                [&] {
                    seen.push_back(progressLine(w));
                    states.push_back(w.trayState());
                },
                Qt::BlockingQueuedConnection);
        }
    });
    std::vector<std::string> expected;
    for (const Step& s : steps) expected.push_back(s.shown);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(states, std::vector<fmKestro::TrayState>(std::size(steps), fmKestro::TrayState::Running));
    EXPECT_EQ(progressLine(w), "-");
    EXPECT_EQ(w.trayState(), fmKestro::TrayState::Idle);
}

// With the start timer on, five ticks bring the countdown from 120 to 115 seconds, both in the
// label beside the clock and in nextPassText.
TEST_F(WindowTest, TheAutomaticStartCountsDownBesideTheClock) {
    fmKestro& w = open();
    ASSERT_TRUE(w.scheduler().startTimerOn());
    for (int i = 0; i < 5; ++i) {
        w.TimerStart_Timer();
        w.waitForEngine();
    }
    EXPECT_EQ(child<QLabel>(w, "lblNext")->text(), "115秒後自動啟動");
    EXPECT_EQ(w.nextPassText(), "115秒後自動啟動");
}

// A logged error turns the tray to Errors and adds a count of new errors to the tooltip. 顯示視窗
// counts as a look and brings the tray back to Idle. The last menu action ends the program once.
TEST_F(WindowTest, TheTrayIconTellsIdleRunningOrErrorsSinceTheLastLook) {
    fmKestro& w = open();
    EXPECT_EQ(w.trayState(), fmKestro::TrayState::Idle);
    EXPECT_EQ(menuTexts(w), (std::vector<std::string>{"顯示視窗", "啟動服務", "結束"}));
    EXPECT_EQ(w.trayToolTip(), "Kestro\n下次轉檔: 服務未啟動\n自動啟動倒數: 120 秒\n上次失敗: 0 個分店營業日");

    LogError(session, "WriteTEXT", Error(kErrDiskFull, "Disk full"));
    w.refreshTray();
    EXPECT_EQ(w.trayState(), fmKestro::TrayState::Errors);
    EXPECT_EQ(w.trayToolTip(),
              "Kestro\n下次轉檔: 服務未啟動\n自動啟動倒數: 120 秒\n上次失敗: 0 個分店營業日\n新的錯誤: 1 筆");

    // 顯示視窗 is a look: the errors are seen.
    w.hide();
    w.trayMenu()->actions().at(0)->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.trayState(), fmKestro::TrayState::Idle);

    w.trayMenu()->actions().last()->trigger();
    EXPECT_EQ(ended(), 1);
}

// Samples each state's 32x32 icon: the fill at (8,20), whether the centre pixel is white, and a
// fully transparent corner.
TEST_F(WindowTest, TheThreeFacesDifferInColourAndShape) {
    struct Face {
        fmKestro::TrayState state;
        QColor fill;
        bool whiteAtCentre;
    } faces[] = {
        {fmKestro::TrayState::Idle, QColor(0x20, 0xA0, 0x40), false},
        {fmKestro::TrayState::Running, QColor(0xF0, 0xB0, 0x00), true},
        {fmKestro::TrayState::Errors, QColor(0xD0, 0x20, 0x20), true},
    };
    for (const Face& f : faces) {
        SCOPED_TRACE(static_cast<int>(f.state));
        const QImage img = fmKestro::trayIcon(f.state).pixmap(32, 32).toImage();
        ASSERT_EQ(img.size(), QSize(32, 32));
        EXPECT_EQ(img.pixelColor(8, 20).rgb(), f.fill.rgb());
        EXPECT_EQ(img.pixelColor(16, 16).rgb() == QColor(Qt::white).rgb(), f.whiteAtCentre);
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    }
}

// With HideForm set, Form_Load creates the real QSystemTrayIcon, which uses the window's menu and
// tooltip. A timer tick after a logged error updates the icon's tooltip to match.
TEST_F(WindowTest, TheRealIconCarriesTheMenuAndTheTooltip) {
    writeIniKey(session, "HideForm", "Y");
    auto window = std::make_unique<fmKestro>(session, fmKestro::Options{&dialogs(), false});
    window->endProcess = [] {};
    // Marks the tray as available, so Form_Load makes the icon whatever the offscreen platform
    // reports.
    window->trayAvailable = true;
    window->Form_Load();
    auto* tray = window->findChild<QSystemTrayIcon*>("trayIcon");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->contextMenu(), window->trayMenu());
    EXPECT_EQ(tray->toolTip(), window->trayToolTip());
    LogError(session, "WriteTEXT", Error(kErrDiskFull, "Disk full"));
    window->TimerStart_Timer();
    window->waitForEngine();
    EXPECT_EQ(tray->toolTip(), window->trayToolTip());
    EXPECT_NE(tray->toolTip().indexOf("新的錯誤: 1 筆"), -1) << tray->toolTip().toStdString();
}

}  // namespace
}  // namespace kestro::test
