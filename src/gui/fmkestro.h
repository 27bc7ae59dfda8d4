#pragma once
// The main window: header, the six pages, the status bar, the two timers
// driving the scheduler, the notification-area icon and the end of the program.
#include <QMainWindow>
#include <QDialog>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"
#include "core/export/service/engine_host.h"
#include "core/export/service/scheduler.h"
#include "gui/pagehost.h"

class QHBoxLayout;
class QLabel;
class QAction;
class QIcon;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace kestro::gui {

class DataFixPage;
class EngineThread;
class DialogHost;
class FloodBar;
class GuiOperator;
class InvoicePage;
class OtherPage;
class ServicePage;
class SettingsPage;
class StatusPage;

class fmKestro : public QMainWindow, public PageHost {
    Q_OBJECT
public:
    struct Options {
        DialogHost* dialogs = nullptr;  // not owned; null: the real dialogs
        bool runTimers = true;          // false: the ticks come from the caller only
    };
    // The window works for the session it is given; it outlives the window.
    fmKestro(Session& session, Options options);
    explicit fmKestro(Session& session) : fmKestro(session, Options{}) {}
    Session& session;
    ~fmKestro() override;

    void Form_Load();
    void InitForm();
    void InitParam();
    void showTrayIcon();
    // The two modes of the controls, from one table: idle, and the service running.
    void SetOffLineMode();
    void SetInitMode();

    void cmdStart_Click();
    void cmdStop_Click();
    void TimerStart_Timer();
    void Timer1_Timer();
    // "&Z結束": while an engine call or a pass runs, only after frmSure's yes.
    void cmdExit_Click();
    // The desktop session logs out or the machine shuts down (the session
    // manager asks, or SIGTERM/SIGHUP comes): the program ends without a
    // question, which could hold the shutdown; the journal finishes what was
    // in hand at the next start.
    void sessionEnds();

    // A left click on the notification-area icon.
    void Frame1_MouseDown();
    // A second start of the program: the window shown, restored and up front.
    void bringForward();

    // PageHost.
    DialogHost& dialogs() override { return *dialogs_; }
    bool runEngine(const std::function<void()>& call) override;
    bool engineBusy() const override { return engineBusy_; }
    bool passWorking() const override;
    bool refuseWhileServiceRuns() override;
    std::string dataDir() const override;
    std::string statusText() const override;
    void refreshStatus(bool reconnect = false) override;

    // Returns once the engine's thread has finished what the window gave it
    // (a tick, a start): for whoever must see its result.
    void waitForEngine();
    // Runs the call on the engine's thread once it is free, the window going
    // on meanwhile, and returns after it: a dialog's reading of the books.
    void runOnEngine(const std::function<void()>& call);

    // The Operator's widgets: a row of the on-screen log and the status bar.
    void addLogRow(const QString& time, const QString& type, const QString& message);
    void showStatus(const QString& message, bool flash);

    // A pass or a re-export at its n-th of total stores, on day: the status
    // bar's progress bar and "分店 n/N · 日期". Gone when the engine call ends.
    void showProgress(int n, int total, const std::string& day);
    // Several stores at once: how many are done and those at work.
    void showAtWork(int done, int total, const std::vector<std::string>& stores);
    // The automatic start's countdown, or the next pass time beside the clock.
    QString nextPassText() const;

    // The notification-area icon's three faces.
    enum class TrayState { Idle, Running, Errors };
    TrayState trayState() const { return trayState_; }
    QString trayToolTip() const;
    // The icon's right-click menu (also when no icon can be shown).
    QMenu* trayMenu() const { return trayMenu_; }
    static QIcon trayIcon(TrayState state);
    // Errors since the last look are seen: the window was shown.
    void markErrorsSeen();
    // Icon, tooltip and menu follow the state.
    void refreshTray();

    // ShowError's box. While the service or the start-up count runs it does
    // not wait: one box at a time, later entries counted in it.
    void showErrorBox(const QString& text);
    QMessageBox* errorBox() const { return errorBox_; }
    // Entries written to Kestro.ERR since the open box was opened.
    int errorsSinceBox() const;
    // The box's count brought up to date.
    void refreshErrorBox();

    Scheduler& scheduler() { return *scheduler_; }
    EngineHost& host();
    GuiOperator& guiOperator() { return *operator_; }
    // Ends the process; a test puts in its own.
    std::function<void()> endProcess;

    // The question before ending while the engine works.
    static constexpr const char* kEndWhileWorking =
        "轉檔作業進行中,確定要結束程式嗎?\n未完成的作業會在下次執行時完成。";
    // The least size at which no control of a page covers another.
    static constexpr QSize kMinimumSize{760, 520};

    int MaxLogRows = 1000;
    bool HideInTray = false;
    // Whether hiding into the notification area can be undone here.
    bool trayAvailable;

signals:
    // The engine's thread finished the job the window gave it.
    void engineIdle();

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildWindow();
    QHBoxLayout* buildHeader(QWidget* central);
    QTabWidget* buildPages(QWidget* central);
    void buildStatusBar();
    void buildTimers();
    void applyMode(bool serviceRunning);
    // True when the program may end now (asked with frmSure while the engine works).
    bool working() const;
    void askEndWhileWorking();
    QPointer<QDialog> endQuestion_;
    // Removes the icon and ends the process.
    void endNow();
    void syncTimers();
    void showHeaderDate();
    std::string headerDay_;
    // The work a tick or a click gives the engine: the flag held meanwhile,
    // then done on this thread.
    enum class Holds { Nothing, Flag, Window };
    void onEngine(std::function<void()> job, std::function<void()> done, Holds holds = Holds::Flag);
    void beginBusy(Holds holds);
    void endBusy(Holds holds);
    // What the engine left to the window: a status page to read again, a
    // start that found the books unusable.
    void afterEngine();
    // Runs on the window's thread: at once from it, queued from the engine's.
    void onWindow(std::function<void()> call);
    void endProgress();
    void buildTrayMenu();

    Options options_;
    std::unique_ptr<DialogHost> ownDialogs_;
    DialogHost* dialogs_;
    std::unique_ptr<GuiOperator> operator_;
    class WindowHost;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<Scheduler> scheduler_;
    // The scheduler as the window last saw it, between the engine's jobs: the
    // window never reads the scheduler while the engine may change it.
    struct SchedulerView {
        bool running = false, startTimerOn = true, working = false;
        int startCount = 0, poCycleTicks = 180, cycleCount = 0;
        long lastPassFailedDays = 0, lastPassUnreachable = 0;
    };
    SchedulerView view_;
    void readScheduler();
    bool engineBusy_ = false;  // a tick, a start or a command is with the engine
    int pending_ = 0;          // jobs given to the engine and not yet back, readings too
    QPointer<QWidget> heldFocus_;
    bool statusWanted_ = false;     // a status read asked for while the engine worked
    bool dataSourceEmpty_ = false;  // the host box as the start found it
    bool fatalStart_ = false;       // the start found the books unusable: the program ends
    std::unique_ptr<EngineThread> engine_;
    QMessageBox* errorBox_ = nullptr;
    unsigned long errorsAtBox_ = 0;
    QTimer* errorBoxTimer_ = nullptr;

    QLabel* lblHead[3];
    QTabWidget* tabPage;
    ServicePage* service;
    SettingsPage* settings;
    OtherPage* other;
    DataFixPage* dataFix;
    InvoicePage* invoice;
    StatusPage* statusPage;
    QLabel* lblMode;
    FloodBar* elaMsg;
    QLabel* lblStatus;
    QPushButton* cmdExit;
    QTimer* TimerStart;
    QTimer* Timer1;
    QSystemTrayIcon* tray = nullptr;
    QProgressBar* passProgress;
    QLabel* lblProgress;
    QLabel* lblNext;
    QMenu* trayMenu_ = nullptr;
    QAction* actShow_ = nullptr;
    QAction* actService_ = nullptr;
    QAction* actExit_ = nullptr;
    TrayState trayState_ = TrayState::Idle;
    bool sessionEnding_ = false;
    unsigned long errorsSeen_ = 0;
};

}  // namespace kestro::gui
