#include "gui/fmkestro.h"

#include "core/app/settings.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/password.h"
#include "core/app/session.h"
#include "core/app/system.h"
#include "core/db/connect.h"
#include "core/export/orders/payments.h"
#include "core/export/service/pass.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "gui/datafixpage.h"
#include "gui/dialogs/dialoghost.h"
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

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString versionText() { return QString("V.") + KESTRO_VERSION; }

// 轉出訂金付款檔's last word: what it wrote, or why it stopped.
std::string paymentSummary(Session& session, const PayCommandResult& r) {
    using O = PayCommandResult::Outcome;
    if (r.outcome == O::ServiceRunning) return "請先暫停服務";
    const PayFileStats& s = r.stats;
    std::string said = s.files == 0 && r.outcome == O::Done
                           ? std::string("沒有需要轉出的訂金付款")
                           : "訂金付款檔已轉出: 帳戶 " + std::to_string(s.accounts) + " 個, 檔案 " +
                                 std::to_string(s.files) + " 個, 付款 " + std::to_string(s.payments) + " 筆";
    if (s.refused > 0)
        said += "; " + std::to_string(s.refused) + " 個帳戶或分店的名稱不能做為檔名,其付款未轉出(見" +
                session.env.baseName + ".LOG)";
    if (r.outcome == O::NotDone) said += "; 作業未完成,其餘付款於下次轉出(見" + session.env.baseName + ".ERR)";
    return said;
}

}  // namespace

// The engine's service steps, with the window's modes and clock.
class fmKestro::WindowHost : public EngineHost {
public:
    explicit WindowHost(fmKestro& w) : EngineHost(w.session), w_(w) {}
    void setInitMode() override { w_.SetInitMode(); }
    void setOffLineMode() override { w_.SetOffLineMode(); }
    void showClock(const std::string& hms) override { w_.lblMode->setText(q(hms)); }

    bool startService() override {
        // The INI's host would be used quietly while the box shows none.
        if (w_.settings->txtDataSource->text().trimmed().isEmpty()) {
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

    void dailyPass() override {
        EngineHost::dailyPass();
        // A pass that reached few stores must not read like any other.
        const std::string summary = passSummary(lastPass);
        WriteFGLog(w_.session, "系統", summary);
        w_.session.op().status(summary, false);
        w_.refreshStatus();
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
    trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    endProcess = [this] {
        // A pass in progress is abandoned: the process ends where it stands.
        if (engineBusy_) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            std::_Exit(0);
        }
        QCoreApplication::exit(0);
    };
    buildWindow();
    host_->passOptions.showCheckTime = [this](const std::string& t) { service->txtCheckTime->setText(q(t)); };
    host_->passOptions.showLastCheckTime = [this](const std::string& t) {
        service->txtLastCheckTime->setText(q(t));
    };
    host_->onFatalStart = [this] { cmdExit_Click(); };
    session.setOperator(operator_.get());
}

fmKestro::~fmKestro() {
    if (&session.op() == operator_.get()) session.setOperator(nullptr);
}

EngineHost& fmKestro::host() { return *host_; }

void fmKestro::buildWindow() {
    setWindowTitle("Kestro");
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    auto* central = new QWidget(this);
    auto* top = new QVBoxLayout(central);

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
    top->addLayout(header);

    tabPage = new QTabWidget(central);
    tabPage->setObjectName("tabPage");
    service = new ServicePage(session, tabPage);
    settings = new SettingsPage(session, *dialogs_, tabPage);
    other = new OtherPage(tabPage);
    dataFix = new DataFixPage(tabPage);
    invoice = new InvoicePage(session, tabPage);
    statusPage = new StatusPage(tabPage);
    tabPage->addTab(service, "系統狀態");
    tabPage->addTab(settings, "設定");
    tabPage->addTab(other, "其它");
    tabPage->addTab(dataFix, "資料修正");
    tabPage->addTab(invoice, "發票資料轉出");
    tabPage->addTab(statusPage, "轉檔狀態");
    top->addWidget(tabPage, 1);
    setCentralWidget(central);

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
    statusBar()->addWidget(lblMode);
    statusBar()->addWidget(elaMsg, 1);
    statusBar()->addPermanentWidget(lblStatus);
    statusBar()->addPermanentWidget(cmdExit);
    statusBar()->setSizeGripEnabled(false);
    settings->skipValidationFor(cmdExit);
    settings->skipValidationFor(elaMsg);

    TimerStart = new QTimer(this);
    TimerStart->setObjectName("TimerStart");
    TimerStart->setInterval(1000);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(TimerStart, &QTimer::timeout, this, &fmKestro::TimerStart_Timer);
    connect(Timer1, &QTimer::timeout, this, &fmKestro::Timer1_Timer);

    connect(service->cmdStart, &QPushButton::clicked, this, &fmKestro::cmdStart_Click);
    connect(service->cmdStop, &QPushButton::clicked, this, &fmKestro::cmdStop_Click);
    connect(service->cmdClear, &QPushButton::clicked, this, &fmKestro::cmdClear_Click);
    connect(service->cmdGenPayFile, &QPushButton::clicked, this, &fmKestro::cmdGenPayFile_Click);
    connect(cmdExit, &QPushButton::clicked, this, &fmKestro::cmdExit_Click);
    connect(settings, &SettingsPage::dailyTimeChanged, this,
            [this](const QString& t) { scheduler_->setDailyTime(t.toStdString()); });
    connectCommands();
    // Enter on a focused button presses it, as Space does.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(true);
    errorBoxTimer_ = new QTimer(this);
    errorBoxTimer_->setInterval(1000);
    connect(errorBoxTimer_, &QTimer::timeout, this, &fmKestro::refreshErrorBox);
    // Below this the pages' controls would overlap.
    setMinimumSize(minimumSizeHint().expandedTo(kMinimumSize));
    resize(900, 620);
}

void fmKestro::Form_Load() {
    const char* tag = "Form_Load";
    if (options_.runTimers) TimerStart->start();
    trap(session, tag, [&] {
        QFileInfo exe(QCoreApplication::applicationFilePath());
        if (exe.exists())
            lblHead[0]->setToolTip("檔案日期:" + exe.lastModified().toString("yyyy/MM/dd HH:mm:ss"));
    });
    trap(session, tag, [&] { lblHead[1]->setToolTip(versionText()); });
    trap(session, tag, [&] { lblHead[2]->setText(q(DBDateDisp(session, formatDate(session.now(), "YYYY/MM/DD")))); });
    trap(session, tag, [&] { lblStatus->setText(q(userName()).left(20)); });
    trap(session, tag, [&] { elaMsg->setText(versionText()); });
    trap(session, tag, [&] { lblMode->clear(); });
    trap(session, tag, [&] { QCoreApplication::processEvents(); });
    trap(session, tag, [&] { InitForm(); });
    trap(session, tag, [&] {
        // Hidden in the notification area only where an icon can bring it back.
        if (HideInTray && trayAvailable)
            hide();
        else
            showMinimized();
    });
}

void fmKestro::InitForm() {
    const char* tag = "InitForm";
    trap(session, tag, [&] { invoice->clearStores(); });
    trap(session, tag, [&] {
        auto [first, last] = previousMonth(session.now());
        invoice->txtInvDateB->setText(q(formatDate(first, "YYYY/MM/DD")));
        invoice->txtInvDateE->setText(q(formatDate(last, "YYYY/MM/DD")));
    });
    trap(session, tag, [&] { scheduler_->setOrderCycle(setting(session, "POCycleTime")); });
    trap(session, tag, [&] {
        if (QScreen* s = screen()) move(s->availableGeometry().topLeft());
    });
    trap(session, tag, [&] { scheduler_->setWorking(false); });
    try {
        other->setUpGrid();
        LoadItemErr(session);
        refreshItemErr();
    } catch (...) {
    }
    try {
        std::string logDir = session.env.progDir + "/LOG";
        if (!isFolder(logDir) && ::mkdir(logDir.c_str(), 0755) != 0)
            WriteFGLog(session, "系統錯誤", "無法建立LOG目錄,所有轉檔訊息將放在" + session.env.progDir + "下");
    } catch (...) {
    }
    trap(session, tag, [&] { service->setUpLog(); });
    trap(session, tag, [&] { InitParam(); });
    trap(session, tag, [&] { SetOffLineMode(); });
    trap(session, tag, [&] { MaxLogRows = 1000; });
    trap(session, tag, [&] { DispElaMsg(session, "本作業120秒後自動啟動"); });
    trap(session, tag, [&] {
        if (!HideInTray) return;
        QString ico = q(session.env.progDir + "/" + session.env.baseName + ".ico");
        if (QFileInfo::exists(ico)) setWindowIcon(QIcon(ico));
        tray = new QSystemTrayIcon(windowIcon(), this);
        tray->setObjectName("trayIcon");
        tray->setToolTip("Kestro");
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) Frame1_MouseDown();
        });
        tray->show();
    });
    trap(session, tag, [&] { settings->txtFTPRoot->setText(q(setting(session, "FTPRoot"))); });
    trap(session, tag, [&] { invoice->chkUseInvE->setChecked(getSetting("HQX", "Auto", "chkUseInvE") == "Y"); });
    trap(session, tag, [&] { tabPage->setCurrentIndex(0); });
}

void fmKestro::InitParam() {
    const char* tag = "fmKestro_InitParam";
    trap(session, tag, [&] { MaxLogRows = 1000; });
    trap(session, tag, [&] {
        HideInTray = toUpper(setting(session, "HideForm")) == "Y";
        settings->chkHideInTray->setChecked(HideInTray);
    });
    trap(session, tag, [&] {
        std::string v = readParam(session, "DataSource");
        if (v.empty()) {
            v = settingDefault(session, "DataSource");
            writeParam(session, "DataSource", v);
        }
        settings->txtDataSource->setText(q(toUpper(v)));
    });
    trap(session, tag, [&] {
        std::string v = readParam(session, "LoginUser");
        if (v.empty()) {
            v = settingDefault(session, "LoginUser");
            writeParam(session, "LoginUser", v);
        }
        settings->txtLoginUser->setText(q(toUpper(v)));
    });
    trap(session, tag, [&] { settings->txtLoginPWD->setText(q(readStoredPassword(session, readParam(session, "LoginPWD")))); });
    trap(session, tag, [&] {
        // Not upper-cased: on a case-sensitive file system it would name another folder.
        std::string v = readParam(session, "OrderDir");
        const std::string byDefault = settingDefault(session, "OrderDir");
        if (v.empty()) {
            v = byDefault;
            writeParam(session, "OrderDir", v);
        }
        // Made here, or the first pass would put its archives in the program folder.
        if (v == byDefault && !isFolder(v) && ::mkdir(v.c_str(), 0755) != 0)
            throw Error(kErrPathFileAccess, "Path/File access error: " + v);
        settings->txtDir->setText(q(v));
    });
    trap(session, tag, [&] {
        std::string t = replaceAll(readParam(session, "DownLoadTime"), ":", ""), message;
        if (!CheckTime(t, message, false)) {
            t = settingDefault(session, "DownLoadTime");
            writeParam(session, "DownLoadTime", t);
        }
        // 0530 is shown and compared as 05:30.
        settings->txtDownLoadTime->setText(q(t));
        scheduler_->setDailyTime(t);
        if (!t.empty()) DispElaMsg(session, "自動備份時間(BackupTime): " + t);
    });
    trap(session, tag, [&] {
        DBProvider = toUpper(readParam(session, "DBProvider"));
        if (DBProvider.empty()) {
            DBProvider = settingDefault(session, "DBProvider");
            writeParam(session, "DBProvider", DBProvider);
        }
        if (DBProvider == "SQL") settings->optDBProvider[0]->setChecked(true);
        if (DBProvider == "POSTGRES") settings->optDBProvider[1]->setChecked(true);
        settings->showDefaultPort();
    });
    trap(session, tag, [&] { settings->txtDBPort->setText(q(trim(readParam(session, "DBPort")))); });
    trap(session, tag, [&] { service->txtLastCheckTime->setText(q(lastCheckTime(session))); });
}

void fmKestro::SetOffLineMode() {
    const char* tag = "fmKestro_SetOffLineMode";
    trap(session, tag, [&] { service->cmdStop->hide(); });
    trap(session, tag, [&] { service->cmdStart->show(); });
    trap(session, tag, [&] { service->shpGo->hide(); });
    trap(session, tag, [&] { service->shpWait->hide(); });
    trap(session, tag, [&] { service->shpError->show(); });
    trap(session, tag, [&] { settings->cmdDataSource->setEnabled(true); });
    trap(session, tag, [&] { settings->cmdBackupDir->setEnabled(true); });
}

void fmKestro::SetInitMode() {
    const char* tag = "fmKestro_SetInitMode";
    trap(session, tag, [&] { service->cmdStop->show(); });
    trap(session, tag, [&] { service->cmdStart->hide(); });
    trap(session, tag, [&] { service->shpGo->hide(); });
    trap(session, tag, [&] { service->shpWait->hide(); });
    trap(session, tag, [&] { service->shpError->show(); });
    trap(session, tag, [&] { settings->cmdDataSource->setEnabled(false); });
    trap(session, tag, [&] { settings->cmdBackupDir->setEnabled(false); });
    trap(session, tag, [&] { tabPage->setCurrentIndex(0); });
}

void fmKestro::syncTimers() {
    refreshErrorBox();
    if (!options_.runTimers) return;
    if (scheduler_->running() != Timer1->isActive()) scheduler_->running() ? Timer1->start() : Timer1->stop();
    if (scheduler_->startTimerOn() != TimerStart->isActive())
        scheduler_->startTimerOn() ? TimerStart->start() : TimerStart->stop();
}

void fmKestro::cmdStart_Click() {
    if (engineBusy_) {
        session.op().status("作業中,請稍候", false);
        return;
    }
    if (settings->txtDataSource->text().trimmed().isEmpty()) {
        DispElaMsg(session, "主機名稱不可以為空值");
        return;
    }
    engineBusy_ = true;
    scheduler_->start();
    engineBusy_ = false;
    syncTimers();
}

void fmKestro::cmdStop_Click() {
    scheduler_->stop();
    syncTimers();
}

void fmKestro::TimerStart_Timer() {
    // Nothing starts while another engine call runs; the count waits too.
    if (engineBusy_) return;
    engineBusy_ = true;
    scheduler_->startTimerTick();
    engineBusy_ = false;
    syncTimers();
}

void fmKestro::Timer1_Timer() {
    if (engineBusy_) return;
    engineBusy_ = true;
    scheduler_->setDailyTime(settings->txtDownLoadTime->text().toStdString());
    scheduler_->serviceTick();
    engineBusy_ = false;
    refreshItemErr();
    syncTimers();
}

void fmKestro::cmdClear_Click() { service->clearLog(); }

bool fmKestro::refuseWhileServiceRuns() { return kestro::refuseWhileServiceRuns(session, scheduler_->running()); }

bool fmKestro::runEngine(const std::function<void()>& call) {
    if (engineBusy_) {
        session.op().status("作業中,請稍候", false);
        return false;
    }
    engineBusy_ = true;
    // A prompt or refusal of an earlier command is no longer true.
    elaMsg->clear();
    tabPage->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    trap(session, "fmKestro_runEngine", call);
    QApplication::restoreOverrideCursor();
    tabPage->setEnabled(true);
    engineBusy_ = false;
    refreshItemErr();
    refreshErrorBox();
    return true;
}

void fmKestro::cmdGenPayFile_Click() {
    trap(session, "fmKestro_cmdGenPayFile_Click", [&] {
        if (refuseWhileServiceRuns()) return;
        runEngine([this] {
            // A window whose service never started has no head-office connection yet.
            if (!session.mainConn || !session.mainConn->isOpen()) ConnectServer(session, "HQX", session.mainConn);
            const std::string said = paymentSummary(session, genPayFileCommand(session, false));
            WriteFGLog(session, "傳送資料", said);
            session.op().status(said, false);
        });
    });
}

void fmKestro::refreshItemErr() {
    try {
        const ItemErrList& list = ItemErr(session);
        if (list.rows().size() != shownItemErrRows_ ||
            static_cast<size_t>(other->fgItemErr->rowCount()) != list.rows().size()) {
            other->show(list);
            shownItemErrRows_ = list.rows().size();
        }
    } catch (...) {
    }
}

void fmKestro::showErrorBox(const QString& text) {
    QString shown = text;
    shown.replace("\r\n", "\n");
    // Unattended, a box that waits would stop the exports until someone came.
    bool unattended = scheduler_->running() || scheduler_->startTimerOn() || engineBusy_;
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
        errorBox_->setStyleSheet("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 380px; }");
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
    errorBox_->setInformativeText(later == 0 ? QString()
                                             : QString("之後另有 %1 筆錯誤,已寫入 %2")
                                                   .arg(later)
                                                   .arg(QFileInfo(q(session.env.ErrFile)).fileName()));
}

void fmKestro::Frame1_MouseDown() {
    if (HideInTray) {
        QCoreApplication::processEvents();
        showNormal();
        activateWindow();
    }
    QApplication::restoreOverrideCursor();
}

void fmKestro::bringForward() {
    showNormal();
    raise();
    activateWindow();
}

void fmKestro::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Hidden once the minimise has ended: showMinimized() shows the window after the state change.
    if (e->type() == QEvent::WindowStateChange && HideInTray && trayAvailable && isMinimized())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
}

bool fmKestro::mayEnd() {
    if (!engineBusy_ && !scheduler_->isWorking()) return true;
    // The hourglass of the engine call is not over the question.
    const bool busyCursor = QApplication::overrideCursor() != nullptr;
    if (busyCursor) QApplication::restoreOverrideCursor();
    const bool ok = dialogs_->sure(kEndWhileWorking, "Kestro", false);
    if (busyCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
    return ok;
}

void fmKestro::cmdExit_Click() {
    if (!mayEnd()) return;
    endNow();
}

void fmKestro::endNow() {
    elaMsg->clear();
    if (tray) {
        tray->hide();
        delete tray;
        tray = nullptr;
    }
    if (endProcess) endProcess();
}

void fmKestro::closeEvent(QCloseEvent* e) {
    if (!mayEnd()) {
        e->ignore();
        return;
    }
    elaMsg->clear();
    endNow();
    e->accept();
}

}  // namespace kestro::gui
