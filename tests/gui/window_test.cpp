// The main window without a database: set-up and its defaults, the modes,
// the settings page, the on-screen log, the notification-area icon and the end.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <map>

#include "core/app/ini.h"
#include "core/app/log.h"
#include "core/app/password.h"
#include "core/app/settings.h"
#include "core/db/connect.h"
#include "core/app/system.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"
#include "core/util/text.h"
#include "gui/guioperator.h"
#include "gui/invoicepage.h"
#include "gui/servicepage.h"
#include "gui/settingspage.h"
#include "gui/widgets.h"
#include "gui_fixture.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// The INI starts empty. The host box shows the computer name upper-cased, while the key keeps it
// as returned. The Postgres option, optDBProvider(1), is selected, and both the LOG and data
// folders exist as soon as the window is open.
TEST_F(WindowTest, FirstStartWithAnEmptyIniWritesTheDefaultsAndSelectsPostgres) {
    writeBytes(session.env.IniFile, "");
    gui::fmKestro& w = open();
    EXPECT_EQ(param("DataSource"), computerName());
    EXPECT_EQ(param("LoginUser"), "IDSA");
    EXPECT_EQ(param("OrderDir"), session.env.progDir + "/data");
    EXPECT_EQ(param("DownLoadTime"), "05:00");
    EXPECT_EQ(param("DBProvider"), "POSTGRES");
    EXPECT_TRUE(child<QRadioButton>(w, "optDBProvider(1)")->isChecked());
    EXPECT_FALSE(child<QRadioButton>(w, "optDBProvider(0)")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w, "txtDataSource")->text().toStdString(), toUpper(computerName()));
    EXPECT_EQ(w.windowTitle(), "Kestro");
    EXPECT_EQ(child<QTabWidget>(w, "tabPage")->currentIndex(), 0);
    EXPECT_TRUE(fs::is_directory(session.env.progDir + "/LOG"));
    // Made at once, so the first pass writes where the page says.
    EXPECT_TRUE(fs::is_directory(session.env.progDir + "/data"));
}

// What the window writes at its first start is what kestro-cli reads from a
// Kestro.INI without those keys: one table of defaults serves both.
TEST_F(WindowTest, TheWindowsDefaultsAreTheOnesTheHeadlessCommandsRead) {
    writeBytes(session.env.IniFile, "");
    // Read before the window opens, so this is what a headless command sees in an INI with no
    // keys.
    const DbSettings headless = readDbSettings(session);
    std::map<std::string, std::string> readByDefault;
    // Each key's value is recorded while it still comes from the built-in default.
    for (const SettingSpec& s : settingTable()) readByDefault[s.key] = setting(session, s.key);
    open();
    for (const SettingSpec& s : settingTable()) {
        SCOPED_TRACE(s.key);
        // Only flagged keys must be written, and then with the shared default. Every key, written
        // or not, must read the same afterwards, so writing the defaults changes no value anyone
        // reads.
        if (s.writtenAtFirstStart) {
            EXPECT_EQ(param(s.key), settingDefault(session, s.key));
        }
        EXPECT_EQ(setting(session, s.key), readByDefault[s.key]);
    }
    const DbSettings afterWindow = readDbSettings(session);
    EXPECT_EQ(afterWindow.server, headless.server);
    EXPECT_EQ(afterWindow.provider, headless.provider);
    EXPECT_EQ(afterWindow.port, headless.port);
    EXPECT_EQ(afterWindow.driver, headless.driver);
    EXPECT_EQ(afterWindow.user, headless.user);
}

TEST_F(WindowTest, KeptSettingsAreShownAndNotRewritten) {
    // Values go straight into the INI in forms the window itself would not write: lower-case host,
    // lower-case provider, a time without a colon.
    writeIniKey(session, "DataSource", "hq-db");
    writeIniKey(session, "DBProvider", "sql");
    writeIniKey(session, "DownLoadTime", "0530");
    writeIniKey(session, "OrderDir", "/srv/Orders");
    gui::fmKestro& w = open();
    // The box upper-cases the host while the key keeps "hq-db". The lower-case "sql" still selects
    // optDBProvider(0).
    EXPECT_EQ(child<QLineEdit>(w, "txtDataSource")->text(), "HQ-DB");
    EXPECT_EQ(param("DataSource"), "hq-db");
    EXPECT_TRUE(child<QRadioButton>(w, "optDBProvider(0)")->isChecked());
    // 0530 is accepted and shown, and compared, as 05:30.
    EXPECT_EQ(child<QLineEdit>(w, "txtDownLoadTime")->text(), "05:30");
    EXPECT_EQ(w.scheduler().dailyTime(), "05:30");
    EXPECT_EQ(param("DownLoadTime"), "0530");
    EXPECT_EQ(child<QLineEdit>(w, "txtDir")->text(), "/srv/Orders");  // a case-sensitive file system
}

TEST_F(WindowTest, InvoiceDatesAreThePreviousMonth) {
    // With today at 2024-03-15, the range is the whole of February 2024, which ends on the 29th in
    // that leap year. The header label still shows today.
    session.setClock([] { return at(2024, 3, 15, 10, 0, 0); });
    gui::fmKestro& w = open();
    EXPECT_EQ(child<QLineEdit>(w, "txtInvDateB")->text(), "2024/02/01");
    EXPECT_EQ(child<QLineEdit>(w, "txtInvDateE")->text(), "2024/02/29");
    EXPECT_EQ(child<QLabel>(w, "lblHead(2)")->text(), "2024/03/15");
}

// The POCycleTime text and the tick count expected from it. PrintTo shows just the text in gtest's
// case names.
struct CycleCase {
    std::string poCycleTime;
    int ticks;
    friend void PrintTo(const CycleCase& c, std::ostream* os) { *os << "'" << c.poCycleTime << "'"; }
};

class OrderCycle : public WindowTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(OrderCycle, TicksFromPOCycleTime) {
    writeIniKey(session, "POCycleTime", GetParam().poCycleTime);
    // "5" gives 300, minutes times sixty. Non-numeric, empty and zero all give 180.
    EXPECT_EQ(open().scheduler().poCycleTicks(), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Minutes, OrderCycle,
                         ::testing::Values(CycleCase{"5", 300}, CycleCase{"x", 180}, CycleCase{"", 180},
                                           CycleCase{"0", 180}));

// The mode to enter and the widget states expected after it.
struct ModeCase {
    bool started;
    bool startShown, stopShown, hostAndFolderEnabled;
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << (c.started ? "started" : "stopped"); }
};

class Modes : public WindowTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, ButtonsAndIndicators) {
    gui::fmKestro& w = open();
    // The settings tab is selected first, so the switch back to tab 0 in started mode can be seen.
    child<QTabWidget>(w, "tabPage")->setCurrentIndex(1);
    GetParam().started ? w.SetInitMode() : w.SetOffLineMode();
    const ModeCase& m = GetParam();
    // isHidden reads the widget's own hidden flag, whatever its ancestors' visibility.
    EXPECT_EQ(!child<QPushButton>(w, "cmdStart")->isHidden(), m.startShown);
    EXPECT_EQ(!child<QPushButton>(w, "cmdStop")->isHidden(), m.stopShown);
    EXPECT_EQ(child<QPushButton>(w, "cmdDataSource")->isEnabled(), m.hostAndFolderEnabled);
    EXPECT_EQ(child<QPushButton>(w, "cmdBackupDir")->isEnabled(), m.hostAndFolderEnabled);
    // The red light is on in both modes; green and yellow never are.
    EXPECT_FALSE(child<QWidget>(w, "shpError")->isHidden());
    EXPECT_TRUE(child<QWidget>(w, "shpGo")->isHidden());
    EXPECT_TRUE(child<QWidget>(w, "shpWait")->isHidden());
    EXPECT_EQ(child<QTabWidget>(w, "tabPage")->currentIndex(), m.started ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Service, Modes,
                         ::testing::Values(ModeCase{false, true, false, true}, ModeCase{true, false, true, false}));

TEST_F(WindowTest, SetUpAnnouncesTheAutomaticStartAndTheStopButtonIsHidden) {
    // Opening alone starts the countdown timer and announces it in the status bar.
    gui::fmKestro& w = open();
    EXPECT_TRUE(child<QPushButton>(w, "cmdStop")->isHidden());
    EXPECT_TRUE(w.scheduler().startTimerOn());
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "本作業120秒後自動啟動");
}

// One keypad answer and what the box, the DownLoadTime key and the status bar hold after it.
struct TimeCase {
    std::string typed;
    std::string shown;    // txtDownLoadTime afterwards
    std::string written;  // DownLoadTime afterwards
    std::string status;   // the status bar afterwards
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << "'" << c.typed << "'"; }
};

class DownLoadTime : public WindowTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(DownLoadTime, KeypadEntryIsCheckedBeforeItIsKept) {
    gui::fmKestro& w = open();
    // The queued answer is what the recorded keypad returns when the button opens it.
    dialogs().answers.push_back(QString::fromStdString(GetParam().typed));
    child<QPushButton>(w, "cmdDownLoadTime")->click();
    ASSERT_EQ(dialogs().inputs.size(), 1u);
    EXPECT_EQ(dialogs().inputs[0].head, "同步時間(四碼數字)");
    EXPECT_TRUE(dialogs().inputs[0].numeric);
    EXPECT_EQ(child<QLineEdit>(w, "txtDownLoadTime")->text().toStdString(), GetParam().shown);
    EXPECT_EQ(param("DownLoadTime"), GetParam().written);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text().toStdString(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Times, DownLoadTime,
                         ::testing::Values(TimeCase{"0530", "05:30", "05:30", "本作業120秒後自動啟動"},
                                           TimeCase{"0930", "09:30", "09:30", "本作業120秒後自動啟動"},
                                           TimeCase{"2360", "05:00", "05:00", "分鐘要在0-59之間"},
                                           TimeCase{"2400", "05:00", "05:00", "小時要在0-23之間"},
                                           TimeCase{"12a4", "05:00", "05:00", "請輸入四碼數字"},
                                           TimeCase{"930", "05:00", "05:00", "請輸入四碼數字"},
                                           TimeCase{"", "", "", "本作業120秒後自動啟動"}));

TEST_F(WindowTest, ACancelledTimeKeypadChangesNothing) {
    gui::fmKestro& w = open();
    // nullopt stands for a cancelled keypad. Box and key keep the default 05:00.
    dialogs().answers.push_back(std::nullopt);
    child<QPushButton>(w, "cmdDownLoadTime")->click();
    EXPECT_EQ(child<QLineEdit>(w, "txtDownLoadTime")->text(), "05:00");
    EXPECT_EQ(param("DownLoadTime"), "05:00");
}

TEST_F(WindowTest, PasswordIsKeptEncipheredAndShowsAfterARestart) {
    // The first character equals the key's: enciphered it is a NUL.
    const QString password = QString(kDefaultPasswordKey[0]) + "w\u5bc6";
    gui::fmKestro& w = open();
    dialogs().answers.push_back(password);
    child<QPushButton>(w, "cmdLoginPWD")->click();
    ASSERT_EQ(dialogs().inputs.size(), 1u);
    // The keypad masks what is typed, and the settings box shows the password masked too.
    EXPECT_TRUE(dialogs().inputs[0].masked);
    EXPECT_EQ(child<QLineEdit>(w, "txtLoginPWD")->echoMode(), QLineEdit::Password);
    std::string stored = param("LoginPWD");
    EXPECT_EQ(stored, storedPassword(session, password.toStdString()));
    // The NUL from the first character survives as a leading "00" in the stored text, so a zero
    // byte does not cut the value short.
    EXPECT_EQ(stored.substr(0, 2), "00");
    // Encrypt with the same key undoes itself, so enciphering twice gives back the plain text.
    EXPECT_EQ(Encrypt(Encrypt(password.toStdString(), passwordKey(session)), passwordKey(session)),
              password.toStdString());

    // A second window reads the stored form and deciphers it into the box.
    gui::fmKestro& again = open();
    EXPECT_EQ(child<QLineEdit>(again, "txtLoginPWD")->text(), password);
}

TEST_F(WindowTest, HostNameKeypadFollowsTheProvider) {
    gui::fmKestro& w = open();
    child<QTabWidget>(w, "tabPage")->setCurrentIndex(1);
    // Each option writes DBProvider at once, in upper case.
    child<QRadioButton>(w, "optDBProvider(0)")->click();
    EXPECT_EQ(param("DBProvider"), "SQL");
    dialogs().answers.push_back(QString("HQ1"));
    child<QPushButton>(w, "cmdDataSource")->click();
    child<QRadioButton>(w, "optDBProvider(1)")->click();
    EXPECT_EQ(param("DBProvider"), "POSTGRES");
    dialogs().answers.push_back(QString("10.0.0.5"));
    child<QPushButton>(w, "cmdDataSource")->click();
    ASSERT_EQ(dialogs().inputs.size(), 2u);
    // With SQL the host keypad takes any text. With Postgres it is the numeric keypad, and the
    // dotted address is accepted and written.
    EXPECT_FALSE(dialogs().inputs[0].numeric);
    EXPECT_TRUE(dialogs().inputs[1].numeric);
    EXPECT_EQ(dialogs().inputs[1].head, "請輸入資料庫主機名稱");
    EXPECT_EQ(param("DataSource"), "10.0.0.5");
}

// Focus tests need a real focus change, so the window is made active and put on its settings tab
// before any box is left.
class LeavingTheBox : public WindowTest {
protected:
    gui::fmKestro& onSettings() {
        gui::fmKestro& w = open();
        QApplication::setActiveWindow(&w);
        child<QTabWidget>(w, "tabPage")->setCurrentIndex(1);
        QApplication::processEvents();
        return w;
    }
    // The box is entered with a mouse reason and left with a Tab reason. Any check on leaving runs
    // while events are processed.
    void leave(QLineEdit* box, QWidget* next) {
        box->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        next->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
};

TEST_F(LeavingTheBox, AnEmptyHostNameIsRefusedAndKeepsTheFocus) {
    gui::fmKestro& w = onSettings();
    const std::string before = param("DataSource");
    // Blanks alone count as empty.
    child<QLineEdit>(w, "txtDataSource")->setText("   ");
    leave(child<QLineEdit>(w, "txtDataSource"), child<QLineEdit>(w, "txtFTPRoot"));
    EXPECT_TRUE(child<QLineEdit>(w, "txtDataSource")->hasFocus());
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "主機名稱不可以為空值");
    EXPECT_EQ(param("DataSource"), before);
    // Nor does 設定 write it.
    child<QPushButton>(w, "cmdSetting")->click();
    EXPECT_EQ(param("DataSource"), before);

    child<QLineEdit>(w, "txtDataSource")->setText("db2");
    leave(child<QLineEdit>(w, "txtDataSource"), child<QLineEdit>(w, "txtFTPRoot"));
    // A valid host moves the focus on and is written at once.
    EXPECT_TRUE(child<QLineEdit>(w, "txtFTPRoot")->hasFocus());
    EXPECT_EQ(param("DataSource"), "db2");
}

TEST_F(LeavingTheBox, AMissingFolderIsRefusedAndKeepsTheFocus) {
    gui::fmKestro& w = onSettings();
    const std::string before = param("OrderDir");
    child<QLineEdit>(w, "txtDir")->setText(QString::fromStdString(session.env.progDir + "/no-such-folder"));
    leave(child<QLineEdit>(w, "txtDir"), child<QLineEdit>(w, "txtFTPRoot"));
    EXPECT_TRUE(child<QLineEdit>(w, "txtDir")->hasFocus());
    // The refusal comes as one message box, not through the status bar as the host's refusal does.
    ASSERT_EQ(dialogs().msgs.size(), 1u);
    EXPECT_EQ(dialogs().msgs[0].first, "找不到您所設定的資料夾");
    EXPECT_EQ(dialogs().msgs[0].second, 10);
    EXPECT_EQ(param("OrderDir"), before);

    // The folder in force is shown again.
    EXPECT_EQ(child<QLineEdit>(w, "txtDir")->text().toStdString(), before);

    // The exit button does not ask the box.
    child<QLineEdit>(w, "txtDir")->setText("/no-such-folder");
    // Moving the focus to the exit button runs no check, so no second message is recorded.
    leave(child<QLineEdit>(w, "txtDir"), child<QPushButton>(w, "cmdExit"));
    EXPECT_EQ(dialogs().msgs.size(), 1u);
}

// Typed text, the box's text after typing, and whether it is accepted.
struct PortCase {
    const char* typed;
    const char* shown;  // what the box holds after typing (digits only)
    bool kept;          // written to DBPort, the focus moves on
};

TEST_F(LeavingTheBox, ThePortBesideTheHostTakesOneTo65535) {
    gui::fmKestro& w = onSettings();
    // Beside the host name, on its row.
    EXPECT_EQ(child<QLineEdit>(w, "txtDBPort")->y(), child<QLineEdit>(w, "txtDataSource")->y());
    EXPECT_GT(child<QLineEdit>(w, "txtDBPort")->x(), child<QLineEdit>(w, "txtDataSource")->x());
    writeIniKey(session, "DBPort", "5432");
    const PortCase cases[] = {
        {"6543", "6543", true},    {"65535", "65535", true}, {"1", "1", true},        {"", "", true},
        {"65536", "65536", false}, {"0", "0", false},        {"54a32", "5432", true}, {"-5", "5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The key is reset before each case, so a refusal shows as 5432 still in place.
        writeIniKey(session, "DBPort", "5432");
        child<gui::FloodBar>(w, "elaMsg")->clear();
        child<QLineEdit>(w, "txtDBPort")->clear();
        child<QLineEdit>(w, "txtDBPort")->setFocus(Qt::MouseFocusReason);
        // Real key events go through the box's input filter, which setText would bypass.
        QTest::keyClicks(child<QLineEdit>(w, "txtDBPort"), c.typed);
        EXPECT_EQ(child<QLineEdit>(w, "txtDBPort")->text(), c.shown);
        leave(child<QLineEdit>(w, "txtDBPort"), child<QLineEdit>(w, "txtFTPRoot"));
        EXPECT_EQ(param("DBPort"), c.kept ? c.shown : "5432");
        EXPECT_EQ(child<QLineEdit>(w, "txtDBPort")->hasFocus(), !c.kept);
        EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text().toStdString(), c.kept ? "" : "連接埠要在1-65535之間");
    }
    // Shown again at the next start.
    writeIniKey(session, "DBPort", "6000");
    // A value written straight into the INI reaches a newly opened window.
    EXPECT_EQ(child<QLineEdit>(open(), "txtDBPort")->text(), "6000");
}

TEST_F(WindowTest, ChosenDataFolderIsKeptAndGetsItsLogFolder) {
    gui::fmKestro& w = open();
    fs::create_directory(session.env.progDir + "/orders");
    // The recorded folder dialog returns this path when the button asks for a folder.
    dialogs().folder = QString::fromStdString(session.env.progDir + "/orders");
    child<QPushButton>(w, "cmdBackupDir")->click();
    EXPECT_EQ(param("OrderDir"), session.env.progDir + "/orders");
    EXPECT_TRUE(fs::is_directory(session.env.progDir + "/orders/LOG"));
}

// A batch marked sent whose file still waits in the journal of the data
// folder in force would be stranded by a new folder: the change is refused
// until it has gone.
TEST_F(WindowTest, TheDataFolderStaysWhileItsJournalHoldsMarkedFiles) {
    gui::fmKestro& w = open();
    const std::string old = session.env.progDir + "/old", fresh = session.env.progDir + "/new";
    fs::create_directory(old);
    fs::create_directory(fresh);
    // Set before the hand-off, so dataFolder resolves inside the old folder.
    writeIniKey(session, "OrderDir", old);
    HandOff h;
    h.mark = HandOff::Mark::Orders;
    h.zipName = "240131102030.zip";
    h.folder = dataFolder(session, old);
    h.files = {{"POS51024013101.txt", "OR"}};
    writeBytes(old + "/POS51024013101.txt", "H||S510\r\n");
    journalHandOff(h);

    dialogs().folder = QString::fromStdString(fresh);
    child<QPushButton>(w, "cmdBackupDir")->click();
    // Both key and box keep the old folder, and the message gives the count of marked batches.
    EXPECT_EQ(param("OrderDir"), old);
    EXPECT_EQ(child<QLineEdit>(w, "txtDir")->text().toStdString(), old);
    ASSERT_EQ(dialogs().msgs.size(), 1u);
    EXPECT_EQ(dialogs().msgs[0].first,
              "原資料檔路徑還有 1 批已標記的檔案尚未歸檔,現在不能變更資料檔路徑。\n"
              "請先啟動服務(或執行 kestro-cli pass)讓它們歸檔,再變更。");

    // Typed into the box: refused the same way.
    child<QLineEdit>(w, "txtDir")->setText(QString::fromStdString(fresh));
    // Called directly instead of through a focus change; the key still stays at the old folder.
    EXPECT_TRUE(w.findChild<gui::SettingsPage*>()->txtDir_Validate());
    EXPECT_EQ(param("OrderDir"), old);

    // Gone from the journal, the folder may change.
    abandonHandOff(h, Unmarked::KeepFiles);
    child<QPushButton>(w, "cmdBackupDir")->click();
    EXPECT_EQ(param("OrderDir"), fresh);
}

TEST_F(WindowTest, CheckBoxesAreKeptWhereTheyBelong) {
    gui::fmKestro& w = open();
    child<QTabWidget>(w, "tabPage")->setCurrentIndex(1);
    // The click writes "Y" at once, but the window's HideInTray member is set only when a window
    // starts.
    child<QCheckBox>(w, "chkHideInTray")->click();
    EXPECT_EQ(param("HideForm"), "Y");
    EXPECT_FALSE(w.HideInTray);  // until the next start
    child<QTabWidget>(w, "tabPage")->setCurrentIndex(4);
    child<QCheckBox>(w, "chkUseInvE")->click();
    // This box is stored under the HQX "Auto" section, not PARAM, and a new window reads it back
    // checked.
    EXPECT_EQ(getSetting("HQX", "Auto", "chkUseInvE"), "Y");
    EXPECT_TRUE(child<QCheckBox>(open(), "chkUseInvE")->isChecked());
}

TEST_F(WindowTest, LogGridStaysBoundedWithTheNewestRowInView) {
    gui::fmKestro& w = open();
    QTableWidget* grid = child<QTableWidget>(w, "fgSysLog");
    // With N rows allowed, N+5 writes drop the oldest five, leaving rows 5 to N+4.
    for (int i = 0; i < w.MaxLogRows + 5; ++i) WriteFGLog(session, "系統", "row " + std::to_string(i));
    QApplication::processEvents();
    ASSERT_EQ(grid->rowCount(), w.MaxLogRows);
    // Column 1 holds the source and column 2 the message.
    EXPECT_EQ(grid->item(0, 2)->text(), "row 5");
    EXPECT_EQ(grid->item(grid->rowCount() - 1, 2)->text(), QString("row %1").arg(w.MaxLogRows + 4));
    EXPECT_EQ(grid->item(0, 1)->text(), "系統");
    QRect last = grid->visualItemRect(grid->item(grid->rowCount() - 1, 2));
    // The grid must have scrolled, so the last row lies inside the viewport.
    EXPECT_TRUE(grid->viewport()->rect().contains(last)) << "newest row out of view";
    // The message alone goes to the operation log.
    EXPECT_NE(opLog().find(" => row 0\r\n"), std::string::npos);

    // Clearing removes the rows but keeps the three columns.
    child<QPushButton>(w, "cmdClear")->click();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(grid->columnCount(), 3);
}

TEST_F(WindowTest, HiddenInTheNotificationAreaAndBroughtBackByALeftClick) {
    // A lower-case "y" is honoured as well.
    writeIniKey(session, "HideForm", "y");
    auto window = std::make_unique<gui::fmKestro>(session, gui::fmKestro::Options{&dialogs(), false});
    int ends = 0;
    // Replaces the process exit so the close can be counted instead of ending the test.
    window->endProcess = [&] { ++ends; };
    // Forced on, since a test machine may report no notification area.
    window->trayAvailable = true;
    window->Form_Load();
    QApplication::processEvents();
    EXPECT_TRUE(window->HideInTray);
    EXPECT_FALSE(window->isVisible());
    ASSERT_NE(window->findChild<QSystemTrayIcon*>("trayIcon"), nullptr);
    EXPECT_TRUE(window->findChild<QSystemTrayIcon*>("trayIcon")->isVisible());

    // Trigger is the activation a left click sends. It brings the window back, not minimized.
    emit window->findChild<QSystemTrayIcon*>("trayIcon")->activated(QSystemTrayIcon::Trigger);
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());

    // Minimizing hides the window again into the notification area.
    window->showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());

    // The close box ends the program and takes the icon with it.
    window->show();
    // Closing ends the program once and destroys the icon as a child, so none is left to find.
    window->close();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(window->findChild<QSystemTrayIcon*>("trayIcon"), nullptr);
    EXPECT_EQ(window->findChildren<QSystemTrayIcon*>().size(), 0);
}

TEST_F(WindowTest, ExitButtonEndsTheProgram) {
    gui::fmKestro& w = open();
    child<QPushButton>(w, "cmdExit")->click();
    EXPECT_EQ(ended(), 1);
    // Ending also clears the countdown announcement from the status bar.
    EXPECT_TRUE(child<gui::FloodBar>(w, "elaMsg")->text().isEmpty());
}

TEST_F(WindowTest, ErrorBoxWaitsForTheOperatorOnlyAtAnIdleWindow) {
    gui::fmKestro& w = open();
    // Counting towards the automatic start: unattended, so no waiting.
    ShowError(session, "InitGlobal", Error(5, "Invalid procedure call"));
    EXPECT_TRUE(dialogs().errorBoxes.empty());
    ASSERT_NE(w.errorBox(), nullptr);
    EXPECT_TRUE(w.errorBox()->isVisible());
    w.errorBox()->close();

    // No database provider, so the start attempt fails. waitForEngine lets that attempt finish
    // before the checks.
    writeIniKey(session, "DBProvider", "NONE");
    w.cmdStart_Click();  // no database here: the service stays stopped
    w.waitForEngine();
    ASSERT_FALSE(w.scheduler().startTimerOn());
    ASSERT_FALSE(w.scheduler().running());
    // Now idle, the same error opens a box that waits for the operator and names the procedure.
    ShowError(session, "InitGlobal", Error(5, "Invalid procedure call"));
    ASSERT_EQ(dialogs().errorBoxes.size(), 1u);
    EXPECT_NE(dialogs().errorBoxes[0].toStdString().find("處理程序: (InitGlobal)"), std::string::npos);
    // Both errors reach the error log, whichever way they were shown.
    EXPECT_EQ(errEntries(errLog()).size(), 2u);
}

}  // namespace
}  // namespace kestro::test
