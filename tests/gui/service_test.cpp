// The service in the window against a real PostgreSQL: started by the button
// and by the start-up count, stopped, the payment command and its guards,
// and the error box that must not hold an unattended service.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>

#include "core/app/log.h"
#include "core/export/service/pass.h"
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
        setClock([this] { return clock; });
        hqx.load("hqx_schema.sql");
        fs::create_directory(pf.path() + "/data");
        pf.setParam("OrderDir", pf.path() + "/data");
    }
    ~ServiceTest() override { fixture.reset(); }

    gui::fmKestro& open() { return fixture->open(); }
    ScriptedDialogs& dialogs() { return fixture->dialogs; }
    std::vector<std::string> logTypes(gui::fmKestro& w) {
        std::vector<std::string> types;
        for (int r = 0; r < w.service->fgSysLog->rowCount(); ++r)
            types.push_back(w.service->fgSysLog->item(r, 1)->text().toStdString());
        return types;
    }

    ProgramFolder pf;
    PgDatabase hqx{"HQX"};
    std::unique_ptr<WindowFixture> fixture = std::make_unique<WindowFixture>();
    DateTime clock;
};

TEST_F(ServiceTest, StartedFromTheButtonAndStopped) {
    gui::fmKestro& w = open();
    w.tabPage->setCurrentIndex(1);
    w.service->cmdStart->click();
    ASSERT_TRUE(w.scheduler().running());
    EXPECT_FALSE(w.scheduler().startTimerOn());  // a start by hand cancels the automatic one
    EXPECT_TRUE(w.service->cmdStart->isHidden());
    EXPECT_FALSE(w.service->cmdStop->isHidden());
    EXPECT_FALSE(w.settings->cmdDataSource->isEnabled());
    EXPECT_EQ(w.tabPage->currentIndex(), 0);
    EXPECT_EQ(w.elaMsg->text(), "服務已啟動...(2016/05/07 04:00:00)");
    // ERPLog was made first ("系統"), then the start row.
    EXPECT_EQ(logTypes(w), (std::vector<std::string>{"系統", "START"}));
    EXPECT_EQ(hqx.scalar("select count(*) from information_schema.tables where lower(table_name) = 'erplog'"), "1");

    clock = clock.addSeconds(1);
    w.Timer1_Timer();
    EXPECT_EQ(w.lblMode->text(), "04:00:01");
    EXPECT_EQ(w.scheduler().cycleCount(), 1);

    w.service->cmdStop->click();
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_FALSE(w.service->cmdStart->isHidden());
    EXPECT_TRUE(w.service->cmdStop->isHidden());
    EXPECT_TRUE(w.settings->cmdDataSource->isEnabled());
    EXPECT_EQ(logTypes(w), (std::vector<std::string>{"系統", "START", "ShutDown"}));
    EXPECT_NE(pf.log().find("*** Server ShutDown ***"), std::string::npos);
}

TEST_F(ServiceTest, StartsByItselfAfter120Ticks) {
    gui::fmKestro& w = open();
    for (int i = 0; i < 119; ++i) {
        clock = clock.addSeconds(1);
        w.TimerStart_Timer();
    }
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_EQ(w.scheduler().startCount(), 119);
    clock = clock.addSeconds(1);
    w.TimerStart_Timer();
    EXPECT_TRUE(w.scheduler().running());
    EXPECT_FALSE(w.scheduler().startTimerOn());
    EXPECT_FALSE(w.service->cmdStop->isHidden());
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
        pagesEnabledInside = w.tabPage->isEnabled();
        w.cmdGenPayFile_Click();
        statusInside = w.elaMsg->text().toStdString();
        for (int i = 0; i < 130; ++i) w.TimerStart_Timer();
        w.cmdStart_Click();
    });
    w.service->cmdGenPayFile->click();
    ASSERT_TRUE(ranInside);
    EXPECT_FALSE(pagesEnabledInside);
    EXPECT_EQ(statusInside, "作業中,請稍候");
    EXPECT_FALSE(w.scheduler().running());
    EXPECT_EQ(w.scheduler().startCount(), 0);
    EXPECT_TRUE(w.tabPage->isEnabled());
    EXPECT_FALSE(w.engineBusy());
    EXPECT_TRUE(dialogs().sures.empty());

    // While the service runs the command refuses.
    w.cmdStart_Click();
    ASSERT_TRUE(w.scheduler().running());
    w.service->cmdGenPayFile->click();
    ASSERT_EQ(dialogs().sures.size(), 1u);
    EXPECT_EQ(dialogs().sures[0].message, "請先暫停服務");
    EXPECT_EQ(dialogs().sures[0].title, "");
    EXPECT_TRUE(dialogs().sures[0].okOnly);
}

TEST_F(ServiceTest, StopDuringAPassOnlySaysSoAndThePassGoesOn) {
    gui::fmKestro& w = open();
    w.cmdStart_Click();
    ASSERT_TRUE(w.scheduler().running());
    bool workingInside = false;
    w.host().passOptions.showCheckTime = [&](const std::string&) {
        workingInside = w.scheduler().isWorking();
        w.service->cmdStop->click();
    };
    clock = at(2016, 5, 7, 5, 0, 0);
    w.Timer1_Timer();
    EXPECT_TRUE(workingInside);
    EXPECT_TRUE(w.host().lastPass.finished);
    EXPECT_TRUE(w.scheduler().running());
    // Said without waiting: nothing in the modal dialogs.
    EXPECT_TRUE(dialogs().sures.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    auto boxes = w.findChildren<QMessageBox*>("frmSureNoWait");
    ASSERT_FALSE(boxes.empty());
    for (QMessageBox* b : boxes) EXPECT_EQ(b->text(), "作業中,請稍候");
}

TEST_F(ServiceTest, ErrorBoxDoesNotHoldTheRunningService) {
    gui::fmKestro& w = open();
    w.cmdStart_Click();
    ASSERT_TRUE(w.scheduler().running());

    ShowError("WriteTEXT", Error(61, "Disk full"));
    ASSERT_NE(w.errorBox(), nullptr);
    EXPECT_TRUE(w.errorBox()->isVisible());
    EXPECT_FALSE(w.errorBox()->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(w.errorBox()->text().toStdString().find("處理程序: (WriteTEXT)"), std::string::npos);
    EXPECT_TRUE(dialogs().errorBoxes.empty());

    // The next entry goes to the error log and is counted in the open box.
    ShowError("QuotDate", Error(13, "Type mismatch"));
    EXPECT_EQ(w.findChildren<QMessageBox*>("errorBox").size(), 1);
    EXPECT_EQ(w.errorsSinceBox(), 1);
    EXPECT_TRUE(w.errorBox()->informativeText().contains("1"));
    EXPECT_EQ(w.errorBox()->text().toStdString().find("QuotDate"), std::string::npos);

    // With the box still open the clock ticks on and the daily pass runs.
    int before = w.scheduler().cycleCount();
    clock = at(2016, 5, 7, 5, 0, 0);
    w.Timer1_Timer();
    EXPECT_EQ(w.scheduler().cycleCount(), before + 1);
    EXPECT_TRUE(w.host().lastPass.finished);
    EXPECT_EQ(w.service->txtLastCheckTime->text(), "2016/05/07 05:00:00");
    clock = at(2016, 5, 7, 5, 1, 0);
    w.Timer1_Timer();
    // The minute without ticks counts towards the order cycle as its seconds.
    EXPECT_EQ(w.scheduler().cycleCount(), before + 1 + 60);
    EXPECT_TRUE(w.errorBox()->isVisible());
    std::string err = pf.err();
    EXPECT_NE(err.find("(WriteTEXT)"), std::string::npos);
    EXPECT_NE(err.find("(QuotDate)"), std::string::npos);

    // Once closed, the next entry opens a fresh box.
    w.errorBox()->close();
    ShowError("getCodeDscp", Error(5, "x"));
    EXPECT_TRUE(w.errorBox()->isVisible());
    EXPECT_EQ(w.errorsSinceBox(), 0);
    EXPECT_TRUE(w.errorBox()->informativeText().isEmpty());
}

}  // namespace
}  // namespace kestro::test
