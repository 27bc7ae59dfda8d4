// The service in the window against a real PostgreSQL: started by the button
// and by the start-up count, stopped, the payment command and its guards,
// and the error box that must not hold an unattended service.
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/app/log.h"
#include "core/export/service/pass.h"
#include "gui/app.h"
#include "gui/dialogs/frmsure.h"
#include "gui/servicepage.h"
#include "gui/settingspage.h"
#include "gui/widgets.h"
#include "gui_fixture.h"
#include "support/pgdb.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() {
        clock = at(2016, 5, 7, 4, 0, 0);
        session.setClock([this] { return clock; });
        hqx.load("hqx_schema.sql");
        fs::create_directory(pf.path() + "/data");
        pf.setParam("OrderDir", pf.path() + "/data");
    }
    ~ServiceTest() override { fixture.reset(); }

    gui::fmKestro& open() { return fixture->open(); }
    ScriptedDialogs& dialogs() { return fixture->dialogs; }
    std::vector<std::string> logTypes(gui::fmKestro& w) {
        std::vector<std::string> types;
        for (int r = 0; r < child<QTableWidget>(w, "fgSysLog")->rowCount(); ++r)
            types.push_back(child<QTableWidget>(w, "fgSysLog")->item(r, 1)->text().toStdString());
        return types;
    }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::unique_ptr<WindowFixture> fixture = std::make_unique<WindowFixture>(session);
    DateTime clock;
};

TEST_F(ServiceTest, StartedFromTheButtonAndStopped) {
    gui::fmKestro& w = open();
    child<QTabWidget>(w, "tabPage")->setCurrentIndex(1);
    child<QPushButton>(w, "cmdStart")->click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    EXPECT_FALSE(w.scheduler().startTimerOn());  // a start by hand cancels the automatic one
    EXPECT_TRUE(child<QPushButton>(w, "cmdStart")->isHidden());
    EXPECT_FALSE(child<QPushButton>(w, "cmdStop")->isHidden());
    EXPECT_FALSE(child<QPushButton>(w, "cmdDataSource")->isEnabled());
    EXPECT_EQ(child<QTabWidget>(w, "tabPage")->currentIndex(), 0);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "服務已啟動...(2016/05/07 04:00:00)");
    // ERPLog was made first ("系統"), then the start row.
    EXPECT_EQ(logTypes(w), (std::vector<std::string>{"系統", "START"}));
    EXPECT_EQ(hqx.scalar("select count(*) from information_schema.tables where lower(table_name) = 'erplog'"), "1");

    clock = clock.addSeconds(1);
    w.Timer1_Timer();
    w.waitForEngine();
    EXPECT_EQ(child<QLabel>(w, "lblMode")->text(), "04:00:01");
    EXPECT_EQ(w.scheduler().cycleCount(), 1);

    child<QPushButton>(w, "cmdStop")->click();
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_FALSE(child<QPushButton>(w, "cmdStart")->isHidden());
    EXPECT_TRUE(child<QPushButton>(w, "cmdStop")->isHidden());
    EXPECT_TRUE(child<QPushButton>(w, "cmdDataSource")->isEnabled());
    EXPECT_EQ(logTypes(w), (std::vector<std::string>{"系統", "START", "ShutDown"}));
    EXPECT_NE(pf.log().find("*** Server ShutDown ***"), std::string::npos);
}

TEST_F(ServiceTest, StartsByItselfAfter120Ticks) {
    gui::fmKestro& w = open();
    for (int i = 0; i < 119; ++i) {
        clock = clock.addSeconds(1);
        w.TimerStart_Timer();
        w.waitForEngine();
    }
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_EQ(w.scheduler().startCount(), 119);
    clock = clock.addSeconds(1);
    w.TimerStart_Timer();
    w.waitForEngine();
    EXPECT_TRUE(w.scheduler().running());
    EXPECT_FALSE(w.scheduler().startTimerOn());
    EXPECT_FALSE(child<QPushButton>(w, "cmdStop")->isHidden());
    EXPECT_NE(pf.log().find("TimerStart_Timer"), std::string::npos);
}

TEST_F(ServiceTest, NoSecondEngineCallWhileOneRuns) {
    hqx.exec("INSERT INTO PaymentLog (PaymentNo, SendFlag) VALUES ('P1', NULL)");
    gui::fmKestro& w = open();
    bool ranInside = false, pagesEnabledInside = true;
    std::string statusInside;
    // The payment run lets window messages run after its claim: what the
    // operator or a timer could do then.
    QTimer::singleShot(0, &w, [&] {
        ranInside = true;
        pagesEnabledInside = child<QTabWidget>(w, "tabPage")->isEnabled();
        // The disabled button would not click: the command itself, as a shortcut could.
        child<gui::ServicePage>(w, "pageService")->cmdGenPayFile_Click();
        statusInside = child<gui::FloodBar>(w, "elaMsg")->text().toStdString();
        for (int i = 0; i < 130; ++i) w.TimerStart_Timer();
        w.cmdStart_Click();
    });
    child<QPushButton>(w, "cmdGenPayFile")->click();
    ASSERT_TRUE(ranInside);
    EXPECT_FALSE(pagesEnabledInside);
    EXPECT_EQ(statusInside, "作業中,請稍候");
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_EQ(w.scheduler().startCount(), 0);
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());
    EXPECT_FALSE(w.engineBusy());
    EXPECT_TRUE(dialogs().sures.empty());

    // While the service runs the command refuses.
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    child<QPushButton>(w, "cmdGenPayFile")->click();
    ASSERT_EQ(dialogs().sures.size(), 1u);
    EXPECT_EQ(dialogs().sures[0].message, "請先暫停服務");
    EXPECT_EQ(dialogs().sures[0].title, "");
    EXPECT_TRUE(dialogs().sures[0].okOnly);
}

TEST_F(ServiceTest, StopDuringAPassOnlySaysSoAndThePassGoesOn) {
    gui::fmKestro& w = open();
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    bool workingInside = false;
    w.host().passOptions.showCheckTime = [&](const std::string&) {
        workingInside = w.scheduler().isWorking();
        child<QPushButton>(w, "cmdStop")->click();
    };
    clock = at(2016, 5, 7, 5, 0, 0);
    w.Timer1_Timer();
    w.waitForEngine();
    EXPECT_TRUE(workingInside);
    EXPECT_TRUE(w.host().lastPass.stopped.empty());
    EXPECT_TRUE(w.scheduler().running());
    // Said without waiting: nothing in the modal dialogs.
    EXPECT_TRUE(dialogs().sures.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    auto boxes = w.findChildren<gui::frmSure*>("frmSureNoWait");
    ASSERT_FALSE(boxes.empty());
    for (gui::frmSure* b : boxes) {
        EXPECT_EQ(b->findChild<QLabel*>("elaMsg")->text(), "作業中,請稍候");
        EXPECT_FALSE(b->isModal());
    }
}

TEST_F(ServiceTest, ErrorBoxDoesNotHoldTheRunningService) {
    gui::fmKestro& w = open();
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());

    ShowError(session, "WriteTEXT", Error(61, "Disk full"));
    ASSERT_NE(w.errorBox(), nullptr);
    EXPECT_TRUE(w.errorBox()->isVisible());
    EXPECT_FALSE(w.errorBox()->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(w.errorBox()->text().toStdString().find("處理程序: (WriteTEXT)"), std::string::npos);
    EXPECT_TRUE(dialogs().errorBoxes.empty());

    // The next entry goes to the error log and is counted in the open box.
    ShowError(session, "QuotDate", Error(13, "Type mismatch"));
    EXPECT_EQ(w.findChildren<QMessageBox*>("errorBox").size(), 1);
    EXPECT_EQ(w.errorsSinceBox(), 1);
    EXPECT_TRUE(w.errorBox()->informativeText().contains("1"));
    EXPECT_EQ(w.errorBox()->text().toStdString().find("QuotDate"), std::string::npos);

    // With the box still open the clock ticks on and the daily pass runs.
    int before = w.scheduler().cycleCount();
    clock = at(2016, 5, 7, 5, 0, 0);
    w.Timer1_Timer();
    w.waitForEngine();
    EXPECT_EQ(w.scheduler().cycleCount(), before + 1);
    EXPECT_TRUE(w.host().lastPass.stopped.empty());
    EXPECT_EQ(child<QLineEdit>(w, "txtLastCheckTime")->text(), "2016/05/07 05:00:00");
    clock = at(2016, 5, 7, 5, 1, 0);
    w.Timer1_Timer();
    w.waitForEngine();
    // The minute without ticks counts towards the order cycle as its seconds.
    EXPECT_EQ(w.scheduler().cycleCount(), before + 1 + 60);
    EXPECT_TRUE(w.errorBox()->isVisible());
    std::string err = pf.err();
    EXPECT_NE(err.find("(WriteTEXT)"), std::string::npos);
    EXPECT_NE(err.find("(QuotDate)"), std::string::npos);

    // Once closed, the next entry opens a fresh box.
    w.errorBox()->close();
    ShowError(session, "getCodeDscp", Error(5, "x"));
    EXPECT_TRUE(w.errorBox()->isVisible());
    EXPECT_EQ(w.errorsSinceBox(), 0);
    EXPECT_TRUE(w.errorBox()->informativeText().isEmpty());
}

// A pass ends with its counts on screen, and the row of a store that could
// not be reached names it and its catalog.
TEST_F(ServiceTest, APassEndsWithItsCountsInTheLogAndTheStatusBar) {
    PgDatabase a001{PgDatabase::uniqueName("a001")};
    a001.load("store_schema.sql");
    a001.load("txn/store_day.sql");
    hqx.load("txn/hqx_day.sql");
    // A catalog that cannot be named is given up at once, without retries.
    hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A001', '" + a001.name() +
             "', '1', 1), ('A002', 'bad;name', '1', 2);"
             "INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-06', 'A001'), ('2016-05-06', 'A002');");
    gui::fmKestro& w = open();
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    clock = at(2016, 5, 7, 5, 0, 0);
    w.Timer1_Timer();
    w.waitForEngine();
    ASSERT_TRUE(w.host().lastPass.stopped.empty());

    // The unreachable store's due day did not go: not tried, it is counted
    // apart and stays due, as the status page counts it.
    const std::string summary = "本次結果: 分店 2 家, 轉出 1 個店日, 失敗 0 個店日, 無法連線分店 1 家(1 個店日待轉)";
    auto* grid = child<QTableWidget>(w, "fgSysLog");
    const int last = grid->rowCount() - 1;
    ASSERT_GE(last, 1);
    EXPECT_EQ(grid->item(last - 1, 2)->text().toStdString(), "****本次作業完成****");
    EXPECT_EQ(grid->item(last, 2)->text().toStdString(), summary);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text().toStdString(), summary);
    std::vector<std::string> links;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 1)->text() == "連線") links.push_back(grid->item(r, 2)->text().toStdString());
    EXPECT_EQ(links, (std::vector<std::string>{"連線POS主機資料庫失敗!(資料庫:bad;name)",
                                               "無法連線分店 A002 的資料庫 bad;name,本次略過此分店"}));
    EXPECT_NE(pf.log().find(summary), std::string::npos);
}

// A store whose database does not answer (its checks locked by another
// session for two seconds) holds the engine's thread alone: all through the
// pass the window's event loop serves its timers within 100 ms, with one
// worker and with four.
TEST_F(ServiceTest, AStoreThatDoesNotAnswerNeverHoldsTheWindow) {
    PgDatabase a001{PgDatabase::uniqueName("calm")}, a002{PgDatabase::uniqueName("hang")};
    for (PgDatabase* db : {&a001, &a002}) {
        db->load("store_schema.sql");
        db->load("txn/store_day.sql");
    }
    hqx.load("txn/hqx_day.sql");
    hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A001', '" + a001.name() +
             "', '1', 1), ('A002', '" + a002.name() +
             "', '1', 2);"
             "INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-06', 'A001'), ('2016-05-06', 'A002');");
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(std::string(workers) + " worker(s)");
        pf.setParam("PassWorkers", workers);
        // The day's pass due again, on fresh books.
        hqx.exec("DROP TABLE IF EXISTS erplog;");
        fs::remove(pf.file("Kestro.PASS"));
        clock = at(2016, 5, 7, 4, 0, 0);
        gui::fmKestro& w = open();
        w.cmdStart_Click();
        w.waitForEngine();
        ASSERT_TRUE(w.scheduler().running());
        std::thread holder([&] {
            psql(a002.name(), "BEGIN; LOCK TABLE ocheck IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(2); COMMIT;");
        });
        // The lock taken before the pass reads the store.
        QTest::qWait(300);
        QElapsedTimer sinceLast, pass;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart()); });
        clock = at(2016, 5, 7, 5, 0, 0);
        pass.start();
        sinceLast.start();
        probe.start();
        w.Timer1_Timer();
        w.waitForEngine();
        probe.stop();
        holder.join();
        EXPECT_GE(pass.elapsed(), 1000) << "the store did not hold the pass";
        EXPECT_LT(longest, 100);
        EXPECT_EQ(w.host().lastPass.count("store-days"), 2);
        EXPECT_TRUE(w.host().lastPass.ok());
    }
}

// 轉出訂金付款檔 ends with what it wrote.
TEST_F(ServiceTest, ThePaymentCommandSaysWhatItWrote) {
    gui::fmKestro& w = open();
    child<QPushButton>(w, "cmdGenPayFile")->click();
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "沒有需要轉出的訂金付款");

    hqx.load("orders/codes.sql");
    hqx.load("orders/payments.sql");
    child<QPushButton>(w, "cmdGenPayFile")->click();
    const QString said = "訂金付款檔已轉出: 帳戶 3 個, 檔案 6 個, 付款 7 筆";
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), said);
    auto* grid = child<QTableWidget>(w, "fgSysLog");
    EXPECT_EQ(grid->item(grid->rowCount() - 1, 2)->text(), said);
}

// A failed start says so, in place of the count-down it ends; an empty host
// box is refused before anything is tried.
TEST_F(ServiceTest, AStartThatFailedOrWasRefusedSaysWhy) {
    gui::fmKestro& w = open();
    ASSERT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "本作業120秒後自動啟動");
    child<QLineEdit>(w, "txtDataSource")->clear();
    child<QPushButton>(w, "cmdStart")->click();
    w.waitForEngine();
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "主機名稱不可以為空值");
    EXPECT_TRUE(w.scheduler().startTimerOn());

    child<QLineEdit>(w, "txtDataSource")->setText("localhost");
    pf.setParam("DBPort", "1");  // nobody listens there
    // The start's line stays while it counts down, the seconds beside it.
    DispElaMsg(session, "本作業120秒後自動啟動");
    for (int i = 0; i < 119; ++i) {
        w.TimerStart_Timer();
        w.waitForEngine();
    }
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "本作業120秒後自動啟動");
    EXPECT_EQ(w.nextPassText(), "1秒後自動啟動");
    w.TimerStart_Timer();
    w.waitForEngine();
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_FALSE(w.scheduler().startTimerOn());
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text().toStdString(),
              "服務未啟動:無法連線總部資料庫(HQX),請檢查設定頁的主機名稱與連接埠後按「啟動服務」");
}

// The box counts every entry written to Kestro.ERR after it, also those that
// open no box; its first line says in plain words what to check.
TEST_F(ServiceTest, TheErrorBoxCountsEveryLaterEntryOfTheErrorLog) {
    gui::fmKestro& w = open();
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    ShowError(session, "WriteTEXT", Error(61, "Disk full"));
    ASSERT_NE(w.errorBox(), nullptr);
    EXPECT_TRUE(w.errorBox()->text().startsWith("磁碟空間已滿"));
    for (int i = 0; i < 18; ++i) LogError(session, "fmKestro_GenTxnFile", Error(-1, "server closed the connection"));
    ShowError(session, "QuotDate", Error(13, "Type mismatch"));
    EXPECT_EQ(w.errorsSinceBox(), 19);
    EXPECT_EQ(w.errorBox()->informativeText(), "之後另有 19 筆錯誤,已寫入 Kestro.ERR");
    EXPECT_EQ(errEntries(readBytes(pf.file("Kestro.ERR"))).size(), 20u);
}

struct AdviceCase {
    const char* tag;
    std::shared_ptr<const std::exception> error;  // of its own type: the advice reads it
    const char* starts;
};

template <typename E, typename... A>
std::shared_ptr<const std::exception> err(A&&... args) {
    return std::make_shared<E>(std::forward<A>(args)...);
}

TEST(ErrorAdvice, TheFirstLineNamesWhatToCheck) {
    Session session;
    const AdviceCase cases[] = {
        {"WriteTEXT", err<Error>(61, "Disk full"), "磁碟空間已滿"},
        {"MoveFile", err<Error>(75, "Cannot write /d/SA/x.zip: No space left on device"), "磁碟空間已滿"},
        // What the error says, not what its number suggests.
        {"MoveFile", err<Error>(75, "Cannot create folder /d/SA: File exists"), "名稱被佔用"},
        {"MoveFile", err<Error>(75, "/d/SA is a file, not a folder; refused"), "名稱被佔用"},
        {"MoveFile", err<Error>(75, "/d/TX1.txt is a symbolic link, not a file; refused"), "名稱被佔用"},
        {"MoveFile", err<Error>(75, "Path/File access error"), "無法存取檔案"},
        {"WriteTEXT", err<Error>(5, "open: Permission denied"), "沒有寫入權限"},
        {"WriteTEXT", err<Error>(75, "Cannot open /d/x: Read-only file system"), "沒有寫入權限"},
        {"MoveFile", err<Error>(76, "Path not found: /x"), "找不到資料夾或檔案"},
        {"fmKestro_GenTxnFile", err<BrokenConnection>(-1, "server closed the connection unexpectedly", "COMMIT"),
         "與資料庫的連線中斷"},
        {"fmKestro_ConnectServer", err<Error>(-1, "could not connect to server"), "無法連線到資料庫"},
        {"getCodeDscp", err<DbError>(-1, "relation \"xxcode\" does not exist", "select 1", "42P01"), "資料庫讀寫失敗"},
        {"QuotDate", err<Error>(13, "Type mismatch"), "資料格式不正確"},
        {"InitGlobal", err<Error>(5, "Invalid procedure call"), "處理時發生錯誤"},
        {"InitGlobal", err<std::runtime_error>("bad_alloc"), "處理時發生錯誤"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.starts);
        EXPECT_EQ(errorAdvice(session, c.tag, *c.error).rfind(c.starts, 0), 0u)
            << errorAdvice(session, c.tag, *c.error);
    }
}

// Ending the program while the engine works asks first, and says that the
// work in hand is finished by the next run. The question does not hold the
// work: the command runs on to its end while it stands unanswered, and
// 取消 is its default.
TEST_F(ServiceTest, EndingDuringAnEngineCallAsksWithoutHoldingIt) {
    hqx.exec("INSERT INTO PaymentLog (PaymentNo, SendFlag) VALUES ('P1', NULL)");
    gui::fmKestro& w = open();
    QPointer<QDialog> question;
    int questions = 0;
    QTimer::singleShot(0, &w, [&] {
        w.cmdExit_Click();
        w.close();  // the same question, not a second one
        questions = static_cast<int>(w.findChildren<QDialog*>("frmSureEnd").size());
        question = w.findChild<QDialog*>("frmSureEnd");
    });
    child<QPushButton>(w, "cmdGenPayFile")->click();
    // The command ended while the question stood.
    EXPECT_EQ(questions, 1);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->isVisible());
    EXPECT_FALSE(question->isModal());
    EXPECT_EQ(question->findChild<QLabel*>("elaMsg")->text(), gui::fmKestro::kEndWhileWorking);
    EXPECT_EQ(fixture->ended, 0);
    EXPECT_TRUE(dialogs().sures.empty());
    // Enter answers 取消.
    auto* cancel = question->findChild<QPushButton*>("cmdCancel");
    EXPECT_TRUE(cancel->isDefault());
    QTest::keyClick(question, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(question && question->isVisible());
    EXPECT_EQ(fixture->ended, 0);

    // Asked again and confirmed: it ends.
    QTimer::singleShot(0, &w, [&] {
        w.cmdExit_Click();
        if (auto* again = w.findChild<QDialog*>("frmSureEnd")) again->findChild<QPushButton*>("cmdOK")->click();
    });
    child<QPushButton>(w, "cmdGenPayFile")->click();
    EXPECT_EQ(fixture->ended, 1);

    // Idle, it ends without a word.
    w.cmdExit_Click();
    EXPECT_EQ(fixture->ended, 2);
    EXPECT_TRUE(dialogs().sures.empty());
}

// After a command the keyboard focus is where the operator left it: an
// Enter then presses that button again, never Z結束 or 清除.
TEST_F(ServiceTest, EnterAfterACommandNeitherEndsNorClears) {
    gui::fmKestro& w = open();
    QApplication::setActiveWindow(&w);
    auto* start = child<QPushButton>(w, "cmdStart");
    auto* stop = child<QPushButton>(w, "cmdStop");
    EXPECT_EQ(child<QPushButton>(w, "cmdExit")->focusPolicy(), Qt::NoFocus);

    start->setFocus();
    QTest::keyClick(start, Qt::Key_Return);
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    EXPECT_EQ(QApplication::focusWidget(), stop);
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_FALSE(w.scheduler().running());
    EXPECT_EQ(QApplication::focusWidget(), start);

    auto* pay = child<QPushButton>(w, "cmdGenPayFile");
    pay->setFocus();
    QTest::keyClick(pay, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), pay);
}

// A retry's pause (a store that cannot be reached) lets the window run:
// its clock, clicks and the quit question are not held for the seconds.
TEST_F(ServiceTest, ARetrysPauseLetsTheWindowRun) {
    gui::fmKestro& w = open();
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(50);
    w.session.op().wait(0.5);
    EXPECT_GE(ticks, 5);
}

// A log-out or a shutdown is no quit by hand: no question holds it, even
// while a command works; the journal finishes the work at the next start.
TEST_F(ServiceTest, TheSessionsEndEndsWithoutAQuestion) {
    hqx.exec("INSERT INTO PaymentLog (PaymentNo, SendFlag) VALUES ('P1', NULL)");
    gui::fmKestro& w = open();
    int endedInside = -1;
    QTimer::singleShot(0, &w, [&] {
        w.sessionEnds();
        endedInside = fixture->ended;
        w.close();
    });
    child<QPushButton>(w, "cmdGenPayFile")->click();
    EXPECT_EQ(endedInside, 1);
    EXPECT_TRUE(dialogs().sures.empty());
}

// SIGTERM reaches the window's thread as a call, not as the process's end
// wherever it stands.
TEST(Termination, ASignalToEndReachesTheWindowsThread) {
    QObject owner;
    int ends = 0;
    gui::onTermination(&owner, [&] { ++ends; });
    ::raise(SIGTERM);
    for (int i = 0; i < 200 && ends == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ends, 1);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace kestro::test
