#include "gui/fmkestro.h"

#include "core/app/settings.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QThread>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSessionManager>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/password.h"
#include "core/app/session.h"
#include "core/app/system.h"
#include "core/db/connect.h"
#include "core/export/service/pass.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "gui/datafixpage.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/fmstoredisp.h"
#include "gui/dialogs/frmsure.h"
#include "gui/enginethread.h"
#include "gui/guioperator.h"
#include "gui/invoicepage.h"
#include "gui/otherpage.h"
#include "gui/servicepage.h"
#include "gui/settingspage.h"
#include "gui/statuspage.h"
#include "gui/widgets.h"

namespace kestro::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString versionText() { return QString("V.") + KESTRO_VERSION; }

}  // namespace

// The engine's service steps, with the window's modes and clock.
class fmKestro::WindowHost : public EngineHost {
public:
    explicit WindowHost(fmKestro& w) : EngineHost(w.session), w_(w) {}
    // Called on the engine's thread: what they show goes to the window's.
    void setInitMode() override {
        w_.onWindow([w = &w_] { w->SetInitMode(); });
    }
    void setOffLineMode() override {
        w_.onWindow([w = &w_] { w->SetOffLineMode(); });
    }
    void showClock(const std::string& hms) override {
        w_.onWindow([w = &w_, hms] { w->lblMode->setText(q(hms)); });
    }

    bool startService() override {
        // The INI's host would be used quietly while the box shows none.
        if (w_.dataSourceEmpty_) {
            DispElaMsg(w_.session, "主機名稱不可以為空值");
            return false;
        }
        const bool ok = EngineHost::startService();
        // "本作業120秒後自動啟動" is no longer true: nothing starts by itself now.
        if (!ok && lastStart.outcome == StartResult::NotConnected)
            DispElaMsg(w_.session, "服務未啟動:無法連線總部資料庫(HQX),請檢查設定頁的主機名稱與連接埠後按「啟動服務」");
        else if (!ok && lastStart.outcome == StartResult::NoERPLog)
            DispElaMsg(w_.session, "服務未啟動:無法建立ERPLog資料表,請查看" + w_.session.env.baseName + ".ERR");
        return ok;
    }

    void dailyPass(Timing timing) override {
        // The next pass is this one now, and the last one's result is in the grid.
        w_.onWindow([w = &w_] { w->lblNext->setText("轉檔中"); });
        w_.session.op().status("轉檔中,請稍候", false);
        EngineHost::dailyPass(timing);
        // A pass that reached few stores must not read like any other.
        const std::string summary = passSummary(lastPass);
        WriteFGLog(w_.session, "系統", summary);
        w_.session.op().status(summary, false);
        // Read once the engine is free again.
        w_.statusWanted_ = true;
    }

private:
    fmKestro& w_;
};

fmKestro::fmKestro(Session& s, Options options) : session(s), options_(options) {
    setObjectName("fmKestro");
    if (!options_.dialogs) ownDialogs_ = std::make_unique<DialogHost>(session, this);
    dialogs_ = options_.dialogs ? options_.dialogs : ownDialogs_.get();
    operator_ = std::make_unique<GuiOperator>(*this);
    host_ = std::make_unique<WindowHost>(*this);
    scheduler_ = std::make_unique<Scheduler>(session, *host_);
    host_->attach(*scheduler_);
    engine_ = std::make_unique<EngineThread>();
    trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    errorsSeen_ = errorEntriesWritten(session);
    endProcess = [this] {
        // A pass in progress is abandoned: the process ends where it stands.
        if (engineBusy_) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            std::_Exit(0);
        }
        QCoreApplication::exit(0);
    };
    buildWindow();
    host_->passOptions.showCheckTime = [this](const std::string& t) {
        onWindow([this, t] { service->showCheckTime(q(t)); });
    };
    host_->passOptions.showLastCheckTime = [this](const std::string& t) {
        onWindow([this, t] { service->showLastCheckTime(q(t)); });
    };
    // The program ends once the start that found this is over.
    host_->onFatalStart = [this] { fatalStart_ = true; };
    fmStoreDisp::setEngine([this](const std::function<void()>& call) { runOnEngine(call); });
    dialogs_->setEngine([this](const std::function<void()>& call) { runOnEngine(call); });
    settings->setBusy([this] { return pending_ > 0; }, [this] { return view_.running; });
    // The session manager's question comes before the windows are closed at
    // a log-out: from then on a close is the session's, not the operator's.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        sessionEnding_ = true;
        manager.setRestartHint(QSessionManager::RestartNever);
    });
    session.setOperator(operator_.get());
}

fmKestro::~fmKestro() {
    // The engine's thread ends first: nothing it does reaches a window that is going.
    engine_.reset();
    fmStoreDisp::setEngine(nullptr);
    if (&session.op() == operator_.get()) session.setOperator(nullptr);
}

void fmKestro::onWindow(std::function<void()> call) {
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

EngineHost& fmKestro::host() { return *host_; }

void fmKestro::buildWindow() {
    setWindowTitle("Kestro");
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    auto* central = new QWidget(this);
    auto* top = new QVBoxLayout(central);
    top->addLayout(buildHeader(central));
    top->addWidget(buildPages(central), 1);
    setCentralWidget(central);
    buildStatusBar();
    buildTimers();
    connect(service, &ServicePage::startClicked, this, &fmKestro::cmdStart_Click);
    connect(service, &ServicePage::stopClicked, this, &fmKestro::cmdStop_Click);
    connect(cmdExit, &QPushButton::clicked, this, &fmKestro::cmdExit_Click);
    connect(settings, &SettingsPage::dailyTimeChanged, this, [this](const QString& t) {
        // The engine may be reading it: the next tick takes it.
        if (!engineBusy_) scheduler_->setDailyTime(t.toStdString());
        readScheduler();
        lblNext->setText(nextPassText());
    });
    connect(tabPage, &QTabWidget::currentChanged, this, [this](int) {
        // Mid-pass the head office's link is the pass's; the pass's end reads the page.
        if (tabPage->currentWidget() == statusPage && !engineBusy_ && !view_.working) refreshStatus();
    });
    // Enter on a focused button presses it, as Space does.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(true);
    buildTrayMenu();
    // Below this the pages' controls would overlap.
    setMinimumSize(minimumSizeHint().expandedTo(kMinimumSize));
    resize(900, 620);
}

QHBoxLayout* fmKestro::buildHeader(QWidget* central) {
    auto* header = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        lblHead[i] = new QLabel(central);
        lblHead[i]->setObjectName(QString("lblHead(%1)").arg(i));
    }
    lblHead[0]->setText("Kestro");
    lblHead[1]->setText("POS交易資料接收作業");
    QFont big = font();
    big.setPointSize(18);
    big.setBold(true);
    lblHead[0]->setFont(big);
    QFont mid = font();
    mid.setPointSize(14);
    lblHead[1]->setFont(mid);
    lblHead[2]->setFont(mid);
    header->addWidget(lblHead[0]);
    header->addSpacing(16);
    header->addWidget(lblHead[1]);
    header->addStretch(1);
    header->addWidget(lblHead[2]);
    return header;
}

QTabWidget* fmKestro::buildPages(QWidget* central) {
    tabPage = new QTabWidget(central);
    tabPage->setObjectName("tabPage");
    service = new ServicePage(session, *this, tabPage);
    settings = new SettingsPage(session, *dialogs_, tabPage);
    other = new OtherPage(session, *this, tabPage);
    dataFix = new DataFixPage(session, *this, tabPage);
    invoice = new InvoicePage(session, *this, tabPage);
    statusPage = new StatusPage(session, *this, tabPage);
    tabPage->addTab(service, "系統狀態");
    tabPage->addTab(settings, "設定");
    tabPage->addTab(other, "其它");
    tabPage->addTab(dataFix, "資料修正");
    tabPage->addTab(invoice, "發票資料轉出");
    tabPage->addTab(statusPage, "轉檔狀態");
    return tabPage;
}

void fmKestro::buildStatusBar() {
    lblMode = new QLabel(this);
    lblMode->setObjectName("lblMode");
    lblMode->setMinimumWidth(80);
    elaMsg = new FloodBar(this);
    elaMsg->setObjectName("elaMsg");
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setMinimumWidth(100);
    cmdExit = new QPushButton("&Z結束", this);
    cmdExit->setObjectName("cmdExit");
    // Never the focus that an Enter meant for something else would press:
    // a click or Alt+Z ends the program, a stray Enter does not.
    cmdExit->setFocusPolicy(Qt::NoFocus);
    lblNext = new QLabel(this);
    lblNext->setObjectName("lblNext");
    passProgress = new QProgressBar(this);
    passProgress->setObjectName("passProgress");
    passProgress->setTextVisible(false);
    passProgress->setFixedWidth(120);
    passProgress->hide();
    lblProgress = new QLabel(this);
    lblProgress->setObjectName("lblProgress");
    lblProgress->hide();
    statusBar()->addWidget(lblMode);
    statusBar()->addWidget(lblNext);
    statusBar()->addWidget(passProgress);
    statusBar()->addWidget(lblProgress);
    statusBar()->addWidget(elaMsg, 1);
    statusBar()->addPermanentWidget(lblStatus);
    statusBar()->addPermanentWidget(cmdExit);
    statusBar()->setSizeGripEnabled(false);
    settings->skipValidationFor(cmdExit);
    settings->skipValidationFor(elaMsg);
}

void fmKestro::buildTimers() {
    TimerStart = new QTimer(this);
    TimerStart->setObjectName("TimerStart");
    TimerStart->setInterval(1000);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(TimerStart, &QTimer::timeout, this, &fmKestro::TimerStart_Timer);
    connect(Timer1, &QTimer::timeout, this, &fmKestro::Timer1_Timer);
    // A timer does not fire again while its own handler runs, and the tick
    // that runs a pass is Timer1's: the clock has a timer of its own.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, [this] {
        if (engineBusy_ && view_.running) lblMode->setText(q(formatDate(session.now(), "hh:mm:ss")));
        showHeaderDate();
    });
    clock->start();
    errorBoxTimer_ = new QTimer(this);
    errorBoxTimer_->setInterval(1000);
    connect(errorBoxTimer_, &QTimer::timeout, this, &fmKestro::refreshErrorBox);
}

void fmKestro::Form_Load() {
    const char* tag = "Form_Load";
    // Read once for the window's set-up; later edits come with the next command or tick.
    trap(session, tag, [&] { reloadSettings(session); });
    if (options_.runTimers) TimerStart->start();
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    if (exe.exists()) lblHead[0]->setToolTip("檔案日期:" + exe.lastModified().toString("yyyy/MM/dd HH:mm:ss"));
    lblHead[1]->setToolTip(versionText());
    showHeaderDate();
    lblStatus->setText(q(userName()).left(20));
    elaMsg->setText(versionText());
    lblMode->clear();
    QCoreApplication::processEvents();
    trap(session, tag, [&] { InitForm(); });
    // Hidden in the notification area only where an icon can bring it back.
    if (HideInTray && trayAvailable)
        hide();
    else
        showMinimized();
}

void fmKestro::showHeaderDate() {
    // Past midnight the header says the new day.
    const std::string today = formatDate(session.now(), "YYYY/MM/DD");
    if (today == headerDay_) return;
    trap(session, "Form_Load", [&] { lblHead[2]->setText(q(DBDateDisp(session, today))); });
    headerDay_ = today;
}

void fmKestro::InitForm() {
    const char* tag = "InitForm";
    {
        auto [first, last] = previousMonth(session.now());
        invoice->load(q(formatDate(first, "YYYY/MM/DD")), q(formatDate(last, "YYYY/MM/DD")));
    }
    scheduler_->setOrderCycle(kestro::settings(session).raw("POCycleTime"));
    if (QScreen* s = screen()) move(s->availableGeometry().topLeft());
    scheduler_->setWorking(false);
    other->setUpGrid();
    trap(session, tag, [&] { LoadItemErr(session); });
    other->refreshItemErr();
    trap(session, tag, [&] {
        if (!makeLogFolder(session, session.env.progDir))
            WriteFGLog(session, "系統錯誤", "無法建立LOG目錄,所有轉檔訊息將放在" + session.env.progDir + "下");
    });
    service->setUpLog();
    InitParam();
    SetOffLineMode();
    MaxLogRows = 1000;
    DispElaMsg(session, "本作業120秒後自動啟動");
    // The icon shows the service's state whether or not the window hides there.
    if (trayAvailable) showTrayIcon();
    settings->setFTPRoot(q(setting(session, "FTPRoot")));
    tabPage->setCurrentIndex(0);
}

void fmKestro::showTrayIcon() {
    const QString ico = q(session.env.progDir + "/" + session.env.baseName + ".ico");
    if (QFileInfo::exists(ico)) setWindowIcon(QIcon(ico));
    tray = new QSystemTrayIcon(trayIcon(trayState_), this);
    tray->setObjectName("trayIcon");
    tray->setContextMenu(trayMenu_);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) Frame1_MouseDown();
    });
    refreshTray();
    tray->show();
}

void fmKestro::InitParam() {
    MaxLogRows = 1000;
    settings->InitParam();
    HideInTray = settings->hideInTray();
    trap(session, "fmKestro_InitParam", [&] { service->showLastCheckTime(q(lastCheckTime(session))); });
}

namespace {

// Each control's part in the two modes: shown or enabled while the service
// runs, and while it is idle.
struct ModeRow {
    const char* control;
    bool visibility;  // false: enabled/disabled
    bool running;
    bool idle;
};

constexpr ModeRow kModes[] = {
    {"cmdStop", true, true, false},       {"cmdStart", true, false, true}, {"shpGo", true, false, false},
    {"shpWait", true, false, false},      {"shpError", true, true, true},  {"cmdDataSource", false, false, true},
    {"cmdBackupDir", false, false, true},
};

}  // namespace

void fmKestro::applyMode(bool serviceRunning) {
    const char* tag = serviceRunning ? "fmKestro_SetInitMode" : "fmKestro_SetOffLineMode";
    const QPointer<QWidget> had = QApplication::focusWidget();
    // The service clock stops with the service: no time frozen at the stop.
    if (!serviceRunning) lblMode->clear();
    for (const ModeRow& m : kModes)
        trap(session, tag, [&] {
            auto* w = findChild<QWidget*>(m.control);
            if (!w) throw Error(kErrInvalidCall, std::string("Invalid procedure call: ") + m.control);
            const bool on = serviceRunning ? m.running : m.idle;
            m.visibility ? w->setVisible(on) : w->setEnabled(on);
        });
    // The button pressed is hidden now: its counterpart takes the focus, not
    // the next in line (清除, which an Enter would press).
    if (had && !had->isVisible())
        if (auto* other = findChild<QWidget*>(serviceRunning ? "cmdStop" : "cmdStart")) other->setFocus();
}

void fmKestro::SetOffLineMode() { applyMode(false); }

void fmKestro::SetInitMode() {
    applyMode(true);
    tabPage->setCurrentIndex(0);
}

void fmKestro::readScheduler() {
    view_.running = scheduler_->running();
    view_.startTimerOn = scheduler_->startTimerOn();
    view_.working = scheduler_->isWorking();
    view_.startCount = scheduler_->startCount();
    view_.poCycleTicks = scheduler_->poCycleTicks();
    view_.cycleCount = scheduler_->cycleCount();
    view_.lastPassFailedDays = host_->lastPass.failedDays();
    view_.lastPassUnreachable = host_->lastPass.unreachableStores();
}

void fmKestro::syncTimers() {
    if (!engineBusy_) readScheduler();
    refreshErrorBox();
    endProgress();
    // The tooltip's countdown follows every tick.
    refreshTray();
    if (!options_.runTimers) return;
    if (view_.running != Timer1->isActive()) view_.running ? Timer1->start() : Timer1->stop();
    if (view_.startTimerOn != TimerStart->isActive()) view_.startTimerOn ? TimerStart->start() : TimerStart->stop();
}

// One engine job at a time, each holding the flag from its start on this
// thread to its end here. An operator's command also holds the pages and
// shows the wait cursor; a tick of the service does not, so that the log
// can be read and the tabs switched during a pass.
void fmKestro::beginBusy(Holds holds) {
    engineBusy_ = true;
    if (holds == Holds::Flag) return;
    // The pages held, the focus would move on to what lies outside them.
    heldFocus_ = QApplication::focusWidget();
    tabPage->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void fmKestro::endBusy(Holds holds) {
    if (holds == Holds::Window) {
        QApplication::restoreOverrideCursor();
        tabPage->setEnabled(true);
        if (heldFocus_ && heldFocus_->isVisible() && heldFocus_->isEnabled()) heldFocus_->setFocus();
    }
    engineBusy_ = false;
}

void fmKestro::onEngine(std::function<void()> job, std::function<void()> done, Holds holds) {
    // Work (a tick, a start, a command) holds the flag; a reading does not:
    // it goes ahead of nothing and holds up nothing the operator does.
    if (holds != Holds::Nothing) beginBusy(holds);
    ++pending_;
    engine_->post(std::move(job), this, [this, done = std::move(done), holds] {
        --pending_;
        if (holds != Holds::Nothing) endBusy(holds);
        if (done) done();
        afterEngine();
    });
}

void fmKestro::afterEngine() {
    if (!engineBusy_) readScheduler();
    refreshErrorBox();
    emit engineIdle();
    if (fatalStart_) {
        fatalStart_ = false;
        cmdExit_Click();
        return;
    }
    if (statusWanted_ && !engineBusy_) refreshStatus();
}

void fmKestro::waitForEngine() {
    if (pending_ == 0) return;
    QEventLoop loop;
    connect(this, &fmKestro::engineIdle, &loop, [&] {
        if (pending_ == 0) loop.quit();
    });
    loop.exec();
}

void fmKestro::runOnEngine(const std::function<void()>& call) {
    // A dialog's reading of the books, after whatever the engine has in hand.
    bool finished = false;
    QEventLoop loop;
    onEngine([&call] { call(); },
             [&] {
                 finished = true;
                 loop.quit();
             },
             Holds::Nothing);
    if (!finished) loop.exec();
}

void fmKestro::cmdStart_Click() {
    if (engineBusy_) {
        session.op().status("作業中,請稍候", false);
        return;
    }
    if (settings->dataSource().isEmpty()) {
        DispElaMsg(session, "主機名稱不可以為空值");
        return;
    }
    dataSourceEmpty_ = false;
    onEngine([this] { scheduler_->start(); }, [this] { syncTimers(); });
}

void fmKestro::cmdStop_Click() {
    if (engineBusy_) {
        // Answered at once: the pass finishes what it has in hand, and the
        // service runs on until it is asked again.
        if (view_.working || view_.running)
            operator_->confirm("作業中,請稍候", "訊息視窗", true);
        else
            session.op().status("作業中,請稍候", false);
        return;
    }
    scheduler_->stop();
    syncTimers();
}

void fmKestro::TimerStart_Timer() {
    // Nothing starts while another engine call runs; the count waits too.
    if (engineBusy_) return;
    dataSourceEmpty_ = settings->dataSource().isEmpty();
    onEngine([this] { scheduler_->startTimerTick(); },
             [this] {
                 syncTimers();
                 // Said until the start (the count beside it, lblNext, gives the seconds left).
                 if (!view_.startTimerOn && elaMsg->text() == "本作業120秒後自動啟動") elaMsg->clear();
             });
}

void fmKestro::Timer1_Timer() {
    if (engineBusy_) {
        // The engine is at work (a pass, say): the clock goes on.
        if (view_.running) lblMode->setText(q(formatDate(session.now(), "hh:mm:ss")));
        return;
    }
    scheduler_->setDailyTime(settings->dailyTime().toStdString());
    onEngine([this] { scheduler_->serviceTick(); },
             [this] {
                 other->refreshItemErr();
                 syncTimers();
             });
}

bool fmKestro::refuseWhileServiceRuns() {
    if (!view_.running) return false;
    session.op().confirm("請先暫停服務", "", true);
    return true;
}

bool fmKestro::passWorking() const { return view_.working; }

std::string fmKestro::dataDir() const { return settings->dataDir(); }

std::string fmKestro::statusText() const { return elaMsg->text().toStdString(); }

void fmKestro::refreshStatus(bool reconnect) {
    // Mid-pass the head office's link is the pass's: read once it is done.
    if (engineBusy_) {
        statusWanted_ = true;
        return;
    }
    statusWanted_ = false;
    auto read = std::make_shared<StatusPage::Reading>();
    onEngine([this, read, reconnect] { *read = StatusPage::read(session, reconnect); },
             [this, read] { statusPage->showReading(*read); }, Holds::Nothing);
}

void fmKestro::addLogRow(const QString& time, const QString& type, const QString& message) {
    service->addLogRow(time, type, message, MaxLogRows);
}

void fmKestro::showStatus(const QString& message, bool flash) {
    // Beside the progress the line may be cut: the whole of it on hover.
    elaMsg->setToolTip(message);
    if (flash)
        elaMsg->flash(message);
    else
        elaMsg->setText(message);
}

bool reopenHeadOffice(Session& session) {
    // A link can look open and be dead (the server restarted): it is asked
    // once before a command's dialogs, not found out after them.
    if (session.mainConn && session.mainConn->isOpen()) {
        try {
            session.mainConn->query("select 1");
            return true;
        } catch (const std::exception&) {
            session.mainConn->close();
        }
    }
    if (ConnectServer(session, "HQX", session.mainConn)) return true;
    session.op().status(connectFailureText("HQX"), false);
    return false;
}

bool fmKestro::runEngine(const std::function<void()>& call) {
    if (engineBusy_) {
        session.op().status("作業中,請稍候", false);
        return false;
    }
    refreshTray();
    // A prompt or refusal of an earlier command is no longer true.
    elaMsg->clear();
    bool finished = false;
    QEventLoop loop;
    onEngine(
        [this, &call] {
            // A command reads the settings once, as kestro-cli does.
            trap(session, "fmKestro_runEngine", [&] {
                reloadSettings(session);
                call();
            });
        },
        [&] {
            finished = true;
            loop.quit();
        },
        Holds::Window);
    // The window goes on meanwhile (the clock, the tabs, the quit question).
    if (!finished) loop.exec();
    endProgress();
    other->refreshItemErr();
    refreshErrorBox();
    return true;
}

void fmKestro::showProgress(int n, int total, const std::string& day) {
    if (total <= 0) return;
    passProgress->setRange(0, total);
    passProgress->setValue(std::clamp(n, 0, total));
    QString said = QString("分店 %1/%2").arg(n).arg(total);
    if (auto d = parseDate(day)) said += " · " + q(formatDate(*d, "YYYY/MM/DD"));
    lblProgress->setText(said);
    passProgress->show();
    lblProgress->show();
    refreshTray();
}

void fmKestro::showAtWork(int done, int total, const std::vector<std::string>& stores) {
    if (total <= 0) return;
    passProgress->setRange(0, total);
    passProgress->setValue(std::clamp(done, 0, total));
    // The bar has room for the counts; the stores at work, each with its
    // day, are on hover.
    QString said = QString("完成 %1/%2 家 · 進行中 %3 家").arg(done).arg(total).arg(stores.size());
    QStringList at;
    for (const auto& s : stores) at << q(s);
    lblProgress->setText(said);
    lblProgress->setToolTip(at.isEmpty() ? said : said + ":\n" + at.join("\n"));
    passProgress->show();
    lblProgress->show();
    refreshTray();
}

void fmKestro::endProgress() {
    passProgress->hide();
    lblProgress->hide();
    lblProgress->clear();
    lblProgress->setToolTip(QString());
    lblNext->setText(nextPassText());
    refreshTray();
}

namespace {

// The next daily pass after t: today's minute while it is still ahead, else tomorrow's.
std::optional<DateTime> nextPass(const Scheduler& s, const DateTime& t) {
    std::optional<DateTime> at = s.dailyMoment(t);
    if (at && !(t < *at)) at = at->addDays(1);
    return at;
}

}  // namespace

QString fmKestro::nextPassText() const {
    if (view_.startTimerOn && !view_.running)
        return QString("%1秒後自動啟動").arg(std::max(0, Scheduler::kStartDelayTicks - view_.startCount));
    if (!view_.running || view_.working || engineBusy_) return {};
    std::optional<DateTime> at = nextPass(*scheduler_, session.now());
    return at ? "下次轉檔 " + q(formatDate(*at, "MM/DD HH:mm")) : QString();
}

QIcon fmKestro::trayIcon(TrayState state) {
    const QColor fill = state == TrayState::Errors    ? QColor(0xD0, 0x20, 0x20)
                        : state == TrayState::Running ? QColor(0xF0, 0xB0, 0x00)
                                                      : QColor(0x20, 0xA0, 0x40);
    QIcon icon;
    for (int size : {16, 22, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(fill.darker(150), std::max(1, size / 16)));
        p.setBrush(fill);
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        // A shape as well as a colour: a bar for running, "!" for errors.
        p.setPen(QPen(Qt::white, std::max(2, size / 8), Qt::SolidLine, Qt::RoundCap));
        const double c = size / 2.0;
        if (state == TrayState::Running) {
            p.drawLine(QPointF(size * 0.3, c), QPointF(size * 0.7, c));
        } else if (state == TrayState::Errors) {
            p.drawLine(QPointF(c, size * 0.25), QPointF(c, size * 0.58));
            p.drawPoint(QPointF(c, size * 0.76));
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QString fmKestro::trayToolTip() const {
    QString tip = "Kestro";
    if (trayState_ == TrayState::Running) tip += " - 轉檔中";
    if (!lblProgress->text().isEmpty()) tip += "\n" + lblProgress->text();
    std::optional<DateTime> at;
    if (!engineBusy_) at = nextPass(*scheduler_, session.now());
    tip += "\n下次轉檔: " + (view_.running && at ? q(formatDate(*at, "YYYY/MM/DD HH:mm"))
                                                 : QString(view_.running ? "轉檔中" : "服務未啟動"));
    if (view_.startTimerOn)
        tip += QString("\n自動啟動倒數: %1 秒").arg(Scheduler::kStartDelayTicks - view_.startCount);
    else if (view_.running && !view_.working) {
        const int left = std::max(0, view_.poCycleTicks - view_.cycleCount);
        tip += QString("\n下次訂單轉出: %1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar('0'));
    }
    tip += QString("\n上次失敗: %1 個分店營業日").arg(view_.lastPassFailedDays);
    if (view_.lastPassUnreachable > 0) tip += QString("\n上次無法連線: %1 家分店").arg(view_.lastPassUnreachable);
    const unsigned long errors = errorEntriesWritten(session) - errorsSeen_;
    if (errors > 0) tip += QString("\n新的錯誤: %1 筆").arg(errors);
    return tip;
}

void fmKestro::markErrorsSeen() {
    errorsSeen_ = errorEntriesWritten(session);
    refreshTray();
}

void fmKestro::buildTrayMenu() {
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("trayMenu");
    actShow_ = trayMenu_->addAction("顯示視窗", this, [this] {
        markErrorsSeen();
        bringForward();
    });
    actShow_->setObjectName("actShow");
    actService_ =
        trayMenu_->addAction("啟動服務", this, [this] { view_.running ? cmdStop_Click() : cmdStart_Click(); });
    actService_->setObjectName("actService");
    trayMenu_->addSeparator();
    actExit_ = trayMenu_->addAction("結束", this, [this] { cmdExit_Click(); });
    actExit_->setObjectName("actExit");
}

void fmKestro::refreshTray() {
    if (engineBusy_ || view_.working)
        trayState_ = TrayState::Running;
    else if (errorEntriesWritten(session) > errorsSeen_)
        trayState_ = TrayState::Errors;
    else
        trayState_ = TrayState::Idle;
    if (actService_) actService_->setText(view_.running ? "暫停服務" : "啟動服務");
    if (!tray) return;
    static const QIcon faces[] = {trayIcon(TrayState::Idle), trayIcon(TrayState::Running), trayIcon(TrayState::Errors)};
    tray->setIcon(faces[static_cast<int>(trayState_)]);
    tray->setToolTip(trayToolTip());
}

void fmKestro::showErrorBox(const QString& text) {
    QString shown = text;
    shown.replace("\r\n", "\n");
    // Unattended, a box that waits would stop the exports until someone came.
    bool unattended = view_.running || view_.startTimerOn || engineBusy_;
    if (!unattended) {
        dialogs_->errorBox(shown);
        return;
    }
    if (errorBox_ && errorBox_->isVisible()) {
        refreshErrorBox();
        return;
    }
    if (!errorBox_) {
        errorBox_ = new QMessageBox(QMessageBox::Warning, "Kestro", {}, QMessageBox::Ok, this);
        errorBox_->setObjectName("errorBox");
        errorBox_->setModal(false);
        errorBox_->setWindowModality(Qt::NonModal);
        // Wide enough for the advice's line: a narrower box cut it off.
        errorBox_->setStyleSheet("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 520px; }");
    }
    // Its own entry is already written: what comes after it is counted.
    errorsAtBox_ = errorEntriesWritten(session);
    errorBox_->setText(shown);
    errorBox_->setInformativeText({});
    errorBox_->show();
    if (options_.runTimers) errorBoxTimer_->start();
}

int fmKestro::errorsSinceBox() const { return static_cast<int>(errorEntriesWritten(session) - errorsAtBox_); }

void fmKestro::refreshErrorBox() {
    // Every entry of Kestro.ERR counts, also those that opened no box.
    if (!errorBox_ || !errorBox_->isVisible()) {
        if (errorBoxTimer_) errorBoxTimer_->stop();
        return;
    }
    const int later = errorsSinceBox();
    errorBox_->setInformativeText(
        later == 0
            ? QString()
            : QString("之後另有 %1 筆錯誤,已寫入 %2").arg(later).arg(QFileInfo(q(session.env.ErrFile)).fileName()));
}

void fmKestro::Frame1_MouseDown() {
    // Hidden there or only minimised, the window comes back up front.
    bringForward();
    QApplication::restoreOverrideCursor();
}

void fmKestro::bringForward() {
    markErrorsSeen();
    showNormal();
    raise();
    activateWindow();
}

void fmKestro::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // The operator has the window in front: the errors are no news any more.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) markErrorsSeen();
    // Hidden once the minimise has ended: showMinimized() shows the window after the state change.
    if (e->type() == QEvent::WindowStateChange && HideInTray && trayAvailable && isMinimized())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
}

bool fmKestro::working() const { return engineBusy_ || view_.working; }

// Asked while the work goes on: a question that waited for its answer would
// hold the pass. 取消 is the default, so a stray Enter ends nothing.
void fmKestro::askEndWhileWorking() {
    if (endQuestion_) {
        endQuestion_->raise();
        endQuestion_->activateWindow();
        return;
    }
    auto* box = new frmSure(session, this);
    box->setObjectName("frmSureEnd");
    box->prepare(kEndWhileWorking, "Kestro", frmSure::Buttons::OkCancel);
    box->preferCancel();
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    connect(box, &QDialog::finished, this, [this](int answer) {
        endQuestion_ = nullptr;
        if (answer == QDialog::Accepted) endNow();
    });
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    endQuestion_ = box;
    box->show();
}

void fmKestro::cmdExit_Click() {
    if (working()) {
        askEndWhileWorking();
        return;
    }
    endNow();
}

void fmKestro::endNow() {
    // What a stop forgets is forgotten; a pass owed stays owed.
    if (scheduler_) scheduler_->quit();
    elaMsg->clear();
    if (tray) {
        tray->hide();
        delete tray;
        tray = nullptr;
    }
    if (endProcess) endProcess();
}

void fmKestro::sessionEnds() {
    sessionEnding_ = true;
    endNow();
}

void fmKestro::closeEvent(QCloseEvent* e) {
    // Closed by the session's end, not by a hand: no question.
    if (!sessionEnding_ && working()) {
        e->ignore();
        askEndWhileWorking();
        return;
    }
    elaMsg->clear();
    endNow();
    e->accept();
}

}  // namespace kestro::gui
