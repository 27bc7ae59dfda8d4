/*
 * Builds the settings page's buttons, boxes and provider choice, and writes each accepted change
 * to the settings as soon as it is made. Button slots ask for a value through the dialog host,
 * show it in its box, then hand it to write(), which writes the file alone while busy_ reports the
 * engine at work and calls writeSettings otherwise. Leaving the host, port or data folder box runs
 * that box's _Validate method through eventFilter, and a refusal sends the focus back. Every
 * change of data folder passes refuseFolderChange first. InitParam fills the boxes from the
 * settings and writes a default back for each empty one.
 */
#include "gui/settingspage.h"

#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/password.h"
#include "core/app/ini.h"
#include "core/app/settings.h"
#include "core/app/system.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "gui/dialogs/dialoghost.h"

namespace kestro::gui {

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// A push button with the given caption and object name, at least 120 by 34, parented to the page
// so Qt deletes it with the page.
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumSize(120, 34);
    return b;
}

QLineEdit* box(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// True only when stat succeeds on the path, given in the local 8-bit encoding, and the path is a
// directory; a missing path, a plain file or a stat error all give false.
bool isFolder(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Widgets are created first, then laid out, then connected; the event filters at the end make
// leaving three of the boxes check their text. The provider's real port hint is set later by
// showDefaultPort, called from InitParam and from the provider buttons.
SettingsPage::SettingsPage(Session& session, DialogHost& dialogs, QWidget* parent)
    : QWidget(parent), session_(session), dialogs_(dialogs) {
    setObjectName("pageSettings");
    cmdDownLoadTime = button("同步時間", "cmdDownLoadTime", this);
    txtDownLoadTime = box("txtDownLoadTime", this);
    txtDownLoadTime->setReadOnly(true);
    cmdBackupDir = button("資料檔路徑", "cmdBackupDir", this);
    txtDir = box("txtDir", this);
    cmdDataSource = button("主機名稱", "cmdDataSource", this);
    txtDataSource = box("txtDataSource", this);
    txtDBPort = box("txtDBPort", this);
    // The validator allows at most five digits, so 99999 can still be typed; the 1-65535 range is
    // left to portProblem when the box is left or 設定 is pressed.
    txtDBPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), txtDBPort));
    txtDBPort->setFixedWidth(90);
    txtDBPort->setPlaceholderText("5432");
    cmdSetFTPRoot = button("FTP根目錄", "cmdSetFTPRoot", this);
    txtFTPRoot = box("txtFTPRoot", this);
    cmdLoginUser = button("登入帳號", "cmdLoginUser", this);
    txtLoginUser = box("txtLoginUser", this);
    cmdLoginPWD = button("登入密碼", "cmdLoginPWD", this);
    txtLoginPWD = box("txtLoginPWD", this);
    txtLoginPWD->setEchoMode(QLineEdit::Password);
    cmdSetting = button("設定", "cmdSetting", this);
    optDBProvider[0] = new QRadioButton("SQL Server", this);
    optDBProvider[0]->setObjectName("optDBProvider(0)");
    optDBProvider[1] = new QRadioButton("Postgres", this);
    optDBProvider[1]->setObjectName("optDBProvider(1)");
    optDBProvider[0]->setChecked(true);
    // The group makes the two provider buttons exclusive, so exactly one of them is checked after
    // the constructor's setChecked.
    auto* group = new QButtonGroup(this);
    group->addButton(optDBProvider[0]);
    group->addButton(optDBProvider[1]);
    chkHideInTray = new QCheckBox("隱藏在系統列中", this);
    chkHideInTray->setObjectName("chkHideInTray");

    auto* grid = new QGridLayout;
    int row = 0;
    // Each call puts a button in column 0 and its box in column 1 of the next row; row is captured
    // by reference, so the host row built by hand below must advance it too.
    auto add = [&](QPushButton* b, QLineEdit* e) {
        grid->addWidget(b, row, 0);
        grid->addWidget(e, row, 1);
        ++row;
    };
    add(cmdDownLoadTime, txtDownLoadTime);
    add(cmdBackupDir, txtDir);
    {
        // The port sits beside the host: both name the server.
        grid->addWidget(cmdDataSource, row, 0);
        auto* host = new QHBoxLayout;
        host->addWidget(txtDataSource, 1);
        auto* portLabel = new QLabel("連接埠", this);
        portLabel->setBuddy(txtDBPort);
        host->addWidget(portLabel);
        host->addWidget(txtDBPort);
        grid->addLayout(host, row, 1);
        ++row;
    }
    add(cmdSetFTPRoot, txtFTPRoot);
    add(cmdLoginUser, txtLoginUser);
    add(cmdLoginPWD, txtLoginPWD);
    auto* options = new QHBoxLayout;
    options->addWidget(optDBProvider[0]);
    options->addWidget(optDBProvider[1]);
    options->addSpacing(24);
    options->addWidget(chkHideInTray);
    options->addStretch(1);
    grid->addLayout(options, row++, 1);
    auto* setRow = new QHBoxLayout;
    setRow->addWidget(cmdSetting);
    setRow->addStretch(1);
    grid->addLayout(setRow, row++, 1);
    // Only the box column stretches, so the buttons keep their width as the page widens.
    grid->setColumnStretch(1, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch(1);

    connect(cmdDataSource, &QPushButton::clicked, this, &SettingsPage::cmdDataSource_Click);
    connect(optDBProvider[0], &QRadioButton::clicked, this, &SettingsPage::optDBProvider_Click);
    connect(optDBProvider[1], &QRadioButton::clicked, this, &SettingsPage::optDBProvider_Click);
    connect(cmdSetFTPRoot, &QPushButton::clicked, this, &SettingsPage::cmdSetFTPRoot_Click);
    connect(cmdLoginUser, &QPushButton::clicked, this, &SettingsPage::cmdLoginUser_Click);
    connect(cmdLoginPWD, &QPushButton::clicked, this, &SettingsPage::cmdLoginPWD_Click);
    connect(cmdSetting, &QPushButton::clicked, this, &SettingsPage::cmdSetting_Click);
    connect(cmdBackupDir, &QPushButton::clicked, this, &SettingsPage::cmdBackupDir_Click);
    connect(cmdDownLoadTime, &QPushButton::clicked, this, &SettingsPage::cmdDownLoadTime_Click);
    connect(chkHideInTray, &QCheckBox::clicked, this, &SettingsPage::chkHideInTray_Click);
    // Only these three boxes are validated on leaving; eventFilter sends any watched box other
    // than host and port to txtDir_Validate, so a new filtered box needs its own branch there.
    txtDataSource->installEventFilter(this);
    txtDir->installEventFilter(this);
    txtDBPort->installEventFilter(this);
}

// With SQL Server chosen the host is asked with aNumKey, with Postgres with numKey. The dialog's
// return value is not checked: an empty input, as on a cancel, leaves both the box and the
// settings unchanged.
void SettingsPage::cmdDataSource_Click() {
    trap(session_, "fmKestro_cmdDataSource_Click", [&] {
        QString input;
        const QString head = "請輸入資料庫主機名稱";
        if (optDBProvider[0]->isChecked())
            dialogs_.aNumKey(input, head);
        else
            dialogs_.numKey(input, head);
        if (!input.isEmpty()) {
            txtDataSource->setText(input);
            write("DataSource", str(input));
        }
    });
}

// Text made only of spaces is refused with a message and false; otherwise the text is written as
// typed, not trimmed.
bool SettingsPage::txtDataSource_Validate() {
    bool ok = true;
    trap(session_, "fmKestro_txtDataSource_Validate", [&] {
        if (txtDataSource->text().trimmed().isEmpty()) {
            DispElaMsg(session_, "主機名稱不可以為空值");
            ok = false;
            return;
        }
        write("DataSource", str(txtDataSource->text()));
    });
    return ok;
}

// The settings table's own rule, so that the page and kestro-cli agree.
std::string SettingsPage::portProblem() const {
    // settingProblem gives an empty string for an acceptable value, which is returned as is; a
    // reason is prefixed with the box's name, so a reason R becomes "連接埠R".
    const std::string why = settingProblem("DBPort", str(txtDBPort->text()));
    return why.empty() ? why : "連接埠" + why;
}

// A refusal sets portRefused_, so the next accepted value also clears the refusal from the status
// bar. The value is written trimmed.
bool SettingsPage::txtDBPort_Validate() {
    bool ok = true;
    trap(session_, "fmKestro_txtDBPort_Validate", [&] {
        if (const std::string why = portProblem(); !why.empty()) {
            DispElaMsg(session_, why);
            portRefused_ = true;
            ok = false;
            return;
        }
        write("DBPort", trim(str(txtDBPort->text())));
        // The refusal shown before is no longer true.
        if (portRefused_) session_.op().status("", false);
        portRefused_ = false;
    });
    return ok;
}

// The first button checked writes SQL, anything else POSTGRES; the port box's text is left as it
// is, only its hint changes.
void SettingsPage::optDBProvider_Click() {
    trap(session_, "fmKestro_optDBProvider_Click", [&] {
        write("DBProvider", optDBProvider[0]->isChecked() ? "SQL" : "POSTGRES");
        showDefaultPort();
    });
}

// Only the placeholder changes, so an empty port box keeps meaning the provider's default: 1433
// for SQL Server, 5432 for Postgres.
void SettingsPage::showDefaultPort() { txtDBPort->setPlaceholderText(optDBProvider[0]->isChecked() ? "1433" : "5432"); }

// The box is written as typed; an empty box writes nothing, so FTPRoot can be emptied only through
// 設定, which writes the box even when empty.
void SettingsPage::cmdSetFTPRoot_Click() {
    trap(session_, "fmKestro_cmdSetFTPRoot_Click", [&] {
        if (!txtFTPRoot->text().isEmpty()) write("FTPRoot", str(txtFTPRoot->text()));
    });
}

// The account is written only when the dialog returns true and the input is not empty.
void SettingsPage::cmdLoginUser_Click() {
    trap(session_, "fmKestro_cmdLoginUser_Click", [&] {
        QString input;
        if (dialogs_.aNumKey(input, "請輸登入帳號") && !input.isEmpty()) {
            txtLoginUser->setText(input);
            write("LoginUser", str(input));
        }
    });
}

void SettingsPage::cmdLoginPWD_Click() {
    trap(session_, "fmKestro_cmdLoginPWD_Click", [&] {
        // The password is kept with the settings' key, which the engine may be reading.
        if (busy_ && busy_()) {
            session_.op().status("作業中,請稍候", false);
            return;
        }
        QString input;
        // The box shows the typed password, masked by its echo mode; the settings receive what
        // storedPassword makes of it.
        if (dialogs_.aNumKey(input, "請輸登入密碼", {}, true) && !input.isEmpty()) {
            txtLoginPWD->setText(input);
            write("LoginPWD", storedPassword(session_, str(input)));
        }
    });
}

// The checks run in order: engine busy, empty host, port problem. Only after all pass are the five
// boxes written in one call; the provider, data folder, daily time and tray choice are written by
// their own controls and not here.
void SettingsPage::cmdSetting_Click() {
    trap(session_, "fmKestro_cmdSetting_Click", [&] {
        if (busy_ && busy_()) {
            session_.op().status("作業中,請稍候", false);
            return;
        }
        // An empty host name never reaches the INI file, by this button either.
        if (txtDataSource->text().trimmed().isEmpty()) {
            DispElaMsg(session_, "主機名稱不可以為空值");
            return;
        }
        // Every field checked first, then all written in one go, or none.
        if (const std::string why = portProblem(); !why.empty()) {
            DispElaMsg(session_, why);
            return;
        }
        write({{"FTPRoot", str(txtFTPRoot->text())},
               {"DBPort", trim(str(txtDBPort->text()))},
               {"DataSource", str(txtDataSource->text())},
               {"LoginUser", str(txtLoginUser->text())},
               {"LoginPWD", storedPassword(session_, str(txtLoginPWD->text()))}});
        DispElaMsg(session_, "設定完成");
    });
}

// Marked batches still in the journal of the data folder in force would be
// left behind by a new folder: the sweeps read the new one only.
bool SettingsPage::refuseFolderChange(const QString& to) {
    // Returns false, allowing the change, when the trimmed new folder equals the one in force.
    // Otherwise the change is refused while the engine is busy, or while the journal of the
    // current folder holds any pending hand-off. For example, three waiting batches give a message
    // naming 3, followed by advice that depends on whether the service runs.
    const std::string current = orderDirInForce();
    if (trim(str(to)) == current) return false;
    if (busy_ && busy_()) {
        // Mid-pass the folder is the pass's: changed once it is done.
        dialogs_.msg("轉檔作業進行中,現在不能變更資料檔路徑,請等作業完成後再變更。", 10);
        txtDir->setText(QString::fromStdString(current));
        return true;
    }
    size_t waiting = 0;
    trap(session_, "fmKestro_cmdBackupDir_Click",
         [&] { waiting = pendingHandOffs(dataFolder(session_, current)).size(); });
    if (waiting == 0) return false;
    // The service running archives them at its next cycle; stopped, it must be started.
    const QString advice = running_ && running_() ? "服務執行中,下次訂單轉出時會把它們歸檔,請稍後再變更。"
                                                  : "請先啟動服務(或執行 kestro-cli pass)讓它們歸檔,再變更。";
    dialogs_.msg(QString("原資料檔路徑還有 %1 批已標記的檔案尚未歸檔,現在不能變更資料檔路徑。\n").arg(waiting) + advice,
                 10);
    // The folder in force is shown again, not the one refused.
    txtDir->setText(QString::fromStdString(current));
    return true;
}

// The folder dialog starts from the box's text. A cancel leaves picked false, but the steps after
// it still check and write whatever the box holds.
void SettingsPage::cmdBackupDir_Click() {
    bool picked = false;
    QString folder = txtDir->text();
    trap(
        session_, "SelectDir", [&] { picked = dialogs_.selectDir(folder); }, true);
    trap(session_, "fmKestro_cmdBackupDir_Click", [&] {
        if (picked) txtDir->setText(folder);
        if (txtDir->text().isEmpty()) return;
        if (refuseFolderChange(txtDir->text())) return;
        // OrderDir is written before the LOG folder is made, so a failure to make it leaves the
        // new folder saved and only shows a message.
        if (isFolder(txtDir->text())) {
            write("OrderDir", str(txtDir->text()));
            if (!makeLogFolder(session_, str(txtDir->text()))) DispElaMsg(session_, "無法建立LOG資料夾");
        } else {
            // Unlike txtDir_Validate, the box keeps the folder that was not found.
            dialogs_.msg("找不到您所設定的資料夾", 10);
        }
    });
}

// An empty box is accepted without writing. A change refused by refuseFolderChange still returns
// true, since that method has already put the folder in force back into the box. Only a folder
// that does not exist returns false, which sends the focus back.
bool SettingsPage::txtDir_Validate() {
    bool ok = true;
    trap(session_, "fmKestro_txtDir_Validate", [&] {
        if (txtDir->text().isEmpty()) return;
        if (refuseFolderChange(txtDir->text())) return;
        if (isFolder(txtDir->text())) {
            write("OrderDir", str(txtDir->text()));
            return;
        }
        ok = false;
        dialogs_.msg("找不到您所設定的資料夾", 10);
        // The folder in force is shown again, not the one refused.
        txtDir->setText(QString::fromStdString(orderDirInForce()));
    });
    return ok;
}

// An unset busy_ counts as idle, so writeSettings is used.
void SettingsPage::write(const std::vector<std::pair<std::string, std::string>>& values) {
    // While the engine works it reads the snapshot: the file alone is
    // written, and its next reading takes it.
    if (busy_ && busy_())
        writeSettingsToFile(session_, values);
    else
        writeSettings(session_, values);
}

// A single key written through the same busy check as a batch.
void SettingsPage::write(const std::string& key, const std::string& value) { write({{key, value}}); }

// Mirrors write(): while busy the latest writes are only in the INI file, so PARAM/OrderDir is
// read from it; otherwise from settings(session_). Both are trimmed to match refuseFolderChange's
// comparison.
std::string SettingsPage::orderDirInForce() const {
    if (busy_ && busy_()) return trim(ReadIni(session_.env.IniFile, "PARAM", "OrderDir"));
    return trim(settings(session_).raw("OrderDir"));
}

bool SettingsPage::hideInTray() const { return chkHideInTray->isChecked(); }
QString SettingsPage::dataSource() const { return txtDataSource->text().trimmed(); }
std::string SettingsPage::dataDir() const { return str(txtDir->text()); }
QString SettingsPage::dailyTime() const { return txtDownLoadTime->text(); }
void SettingsPage::setFTPRoot(const QString& root) { txtFTPRoot->setText(root); }

// Each setting is read in its own trap call under the same tag. Host and user are upper-cased for
// display only; a stored "abc" shows as "ABC", and a later validation of the host box writes the
// upper-cased text back.
void SettingsPage::InitParam() {
    const char* tag = "fmKestro_InitParam";
    auto q = [](const std::string& v) { return QString::fromStdString(v); };
    // HideForm is compared upper-cased, so "y" also checks the box; any other value unchecks it.
    trap(session_, tag, [&] { chkHideInTray->setChecked(toUpper(settings(session_).text("HideForm")) == "Y"); });
    trap(session_, tag, [&] {
        std::string v = trim(settings(session_).raw("DataSource"));
        if (v.empty()) {
            v = settingDefault(session_, "DataSource");
            write("DataSource", v);
        }
        txtDataSource->setText(q(toUpper(v)));
    });
    trap(session_, tag, [&] {
        std::string v = trim(settings(session_).raw("LoginUser"));
        if (v.empty()) {
            v = settingDefault(session_, "LoginUser");
            write("LoginUser", v);
        }
        txtLoginUser->setText(q(toUpper(v)));
    });
    // The stored password goes through readStoredPassword before the box shows it, mirroring
    // storedPassword on writing.
    trap(session_, tag,
         [&] { txtLoginPWD->setText(q(readStoredPassword(session_, settings(session_).raw("LoginPWD")))); });
    trap(session_, tag, [&] {
        // Not upper-cased: on a case-sensitive file system it would name another folder.
        std::string v = trim(settings(session_).raw("OrderDir"));
        const std::string byDefault = settingDefault(session_, "OrderDir");
        if (v.empty()) {
            v = byDefault;
            write("OrderDir", v);
        }
        // Made here, or the first pass would put its archives in the program folder.
        if (v == byDefault && !isFolder(q(v))) makeFolder(v);
        txtDir->setText(q(v));
    });
    trap(session_, tag, [&] {
        // Colons are removed first, so "05:30" is checked as "0530"; a time CheckTime refuses is
        // replaced by the default and written back.
        std::string t = replaceAll(trim(settings(session_).raw("DownLoadTime")), ":", ""), message;
        if (!CheckTime(t, message, false)) {
            t = settingDefault(session_, "DownLoadTime");
            write("DownLoadTime", t);
        }
        // 0530 is shown and compared as 05:30.
        txtDownLoadTime->setText(q(t));
        // Emitted even when nothing changed, so listeners learn the starting daily time.
        emit dailyTimeChanged(q(t));
        if (!t.empty()) DispElaMsg(session_, "自動備份時間(BackupTime): " + t);
    });
    trap(session_, tag, [&] {
        std::string provider = toUpper(trim(settings(session_).raw("DBProvider")));
        if (provider.empty()) {
            provider = settingDefault(session_, "DBProvider");
            write("DBProvider", provider);
        }
        // A provider that is neither SQL nor POSTGRES leaves the constructor's choice, SQL Server,
        // checked but unwritten.
        if (provider == "SQL") optDBProvider[0]->setChecked(true);
        if (provider == "POSTGRES") optDBProvider[1]->setChecked(true);
        showDefaultPort();
    });
    // Set after the provider so an empty stored port shows the hint just chosen.
    trap(session_, tag, [&] { txtDBPort->setText(q(trim(settings(session_).raw("DBPort")))); });
}

// A false return from the dialog changes nothing. A non-empty time goes through CheckTime, and
// whatever CheckTime leaves in time is what the box shows and what is written and announced; a
// refused time only shows CheckTime's message.
void SettingsPage::cmdDownLoadTime_Click() {
    trap(session_, "fmKestro_cmdDownLoadTime_Click", [&] {
        QString input;
        if (!dialogs_.numKey(input, "同步時間(四碼數字)", "")) return;
        if (input.isEmpty()) {
            // No daily pass until a time is set again.
            txtDownLoadTime->clear();
            write("DownLoadTime", "");
            emit dailyTimeChanged({});
            return;
        }
        std::string time = str(input), message;
        if (CheckTime(time, message, false)) {
            txtDownLoadTime->setText(QString::fromStdString(time));
            write("DownLoadTime", trim(time));
            emit dailyTimeChanged(txtDownLoadTime->text());
        } else {
            DispElaMsg(session_, message);
        }
    });
}

void SettingsPage::chkHideInTray_Click() {
    // The tray choice is stored as Y or N, the form InitParam reads back.
    trap(session_, "fmKestro_chkHideInTray_Click", [&] { write("HideForm", chkHideInTray->isChecked() ? "Y" : "N"); });
}

// validating_ blocks a second check while one runs, since a message shown during validation takes
// the focus and would raise another FocusOut. Losing focus to window activation or a popup, or to
// a widget in noValidation_, checks nothing.
bool SettingsPage::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut && !validating_) {
        auto* fe = static_cast<QFocusEvent*>(e);
        QWidget* next = QApplication::focusWidget();
        bool moved = fe->reason() != Qt::ActiveWindowFocusReason && fe->reason() != Qt::PopupFocusReason;
        if (moved && !noValidation_.contains(next)) {
            auto* edit = qobject_cast<QLineEdit*>(watched);
            validating_ = true;
            // Any watched box that is neither host nor port is taken to be the data folder box.
            bool ok = edit == txtDataSource ? txtDataSource_Validate()
                      : edit == txtDBPort   ? txtDBPort_Validate()
                                            : txtDir_Validate();
            validating_ = false;
            // The focus goes back once the move that left the box has ended.
            if (!ok) QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
        }
    }
    // The base filter's result is returned, so the focus event still reaches the box.
    return QWidget::eventFilter(watched, e);
}

}  // namespace kestro::gui
