#pragma once
// The main window: header, the six pages, the status bar, the two timers
// driving the scheduler, the notification-area icon and the end of the program.
#include <QMainWindow>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"
#include "core/export/service/host.h"
#include "core/export/service/scheduler.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace kestro::gui {

class DataFixPage;
class DialogHost;
class FloodBar;
class GuiOperator;
class InvoicePage;
class OtherPage;
class ServicePage;
class SettingsPage;
class StatusPage;

class fmKestro : public QMainWindow {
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
    void SetOffLineMode();
    void SetInitMode();

    void cmdStart_Click();
    void cmdStop_Click();
    void TimerStart_Timer();
    void Timer1_Timer();
    void cmdClear_Click();
    void cmdGenPayFile_Click();
    // "&Z結束": while an engine call or a pass runs, only after frmSure's yes.
    void cmdExit_Click();

    // The operator's commands on the pages.
    void cmdViewLog_Click();
    void cmdImportItem_Click();
    void cmdExportData_Click();
    void cmdSelectItem_Click();
    void cmdUpdateItemCode_Click();
    void cmdSetItemCode_Click();
    void cmdClearItemCode_Click();
    void cmdRemoveItemCode_Click();
    void cmdSave_Click();
    void cmdSelectStore_Click();
    void cmdExportInv_Click();
    void txtInvDateB_DblClick();
    void txtInvDateE_DblClick();
    // 轉檔狀態: a failed or due cell re-exports its store-day; 重試失敗 every
    // failed one of the grid; 重新整理 connects when needed and reads again.
    void fgStatus_DblClick(int row, int column);
    void cmdRetryFailed_Click();
    void cmdRefresh_Click();
    // The page reads ERPLog again, when the head office is connected.
    void refreshStatus();
    // The per-store log of a day ("YYYY/MM/DD"): under dataDir's LOG folder
    // (the current folder's when dataDir is empty), or under the program
    // folder when that folder is missing. Always an absolute path.
    static std::string storeLogFile(Session& session, const std::string& dataDir, const std::string& storeId, const std::string& day);

    // A left click on the notification-area icon.
    void Frame1_MouseDown();
    // A second start of the program: the window shown, restored and up front.
    void bringForward();

    // Runs one engine call with the pages disabled. False, with
    // "作業中,請稍候" in the status bar, while another call runs.
    bool runEngine(const std::function<void()>& call);
    bool engineBusy() const { return engineBusy_; }
    // True (the call refused with "請先暫停服務") while the service runs.
    bool refuseWhileServiceRuns();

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
    DialogHost& dialogs() { return *dialogs_; }
    GuiOperator& guiOperator() { return *operator_; }
    // Ends the process; a test puts in its own.
    std::function<void()> endProcess;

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

    // The question before ending while the engine works.
    static constexpr const char* kEndWhileWorking =
        "轉檔作業進行中,確定要結束程式嗎?\n未完成的作業會在下次執行時完成。";
    // The least size at which no control of a page covers another.
    static constexpr QSize kMinimumSize{760, 520};

    int MaxLogRows = 1000;
    bool HideInTray = false;
    std::string DBProvider;
    // Whether hiding into the notification area can be undone here.
    bool trayAvailable;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildWindow();
    // True when the program may end now (asked with frmSure while the engine works).
    bool mayEnd();
    // Removes the icon and ends the process.
    void endNow();
    void syncTimers();
    void refreshItemErr();
    void connectCommands();
    // The selected data row of fgItemErr, or -1.
    int selectedItemErrRow() const;
    // fgItemErr shows the list again, columns fitted, row select selected.
    void showItemErr(int select);
    void pickInvDate(QLineEdit* box);
    // Re-exports the store-days (store, day) and reads the page again.
    void reExportCells(const std::vector<std::pair<std::string, std::string>>& storeDays);

    Options options_;
    std::unique_ptr<DialogHost> ownDialogs_;
    DialogHost* dialogs_;
    std::unique_ptr<GuiOperator> operator_;
    class WindowHost;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<Scheduler> scheduler_;
    bool engineBusy_ = false;
    QMessageBox* errorBox_ = nullptr;
    unsigned long errorsAtBox_ = 0;
    QTimer* errorBoxTimer_ = nullptr;
    size_t shownItemErrRows_ = 0;
};

}  // namespace kestro::gui
