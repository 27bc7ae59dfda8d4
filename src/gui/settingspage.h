#pragma once
#include "core/app/session.h"
// The page 設定: every change goes to Kestro.INI at once.
#include <QList>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kestro::gui {

class DialogHost;

class SettingsPage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    SettingsPage(Session& session, DialogHost& dialogs, QWidget* parent = nullptr);

    // Controls whose focus does not make a box check its text (the exit
    // button, the status bar).
    void skipValidationFor(QWidget* w) { noValidation_.append(w); }

    // The settings of Kestro.INI into the boxes; a missing one gets its
    // default, written back. The daily time is announced with dailyTimeChanged.
    void InitParam();
    bool hideInTray() const;
    // The host box, trimmed.
    QString dataSource() const;
    // The data folder box.
    std::string dataDir() const;
    QString dailyTime() const;
    void setFTPRoot(const QString& root);
    // Whether the engine is at work now (its settings must not change under
    // it), and whether the service runs.
    void setBusy(std::function<bool()> busy, std::function<bool()> running = {}) {
        busy_ = std::move(busy);
        running_ = std::move(running);
    }

public slots:
    void cmdDataSource_Click();
    void optDBProvider_Click();
    void cmdSetFTPRoot_Click();
    void cmdLoginUser_Click();
    void cmdLoginPWD_Click();
    void cmdSetting_Click();
    void cmdBackupDir_Click();
    void cmdDownLoadTime_Click();
    void chkHideInTray_Click();
    // The port box's hint: the default port of the provider selected.
    void showDefaultPort();
    // Leaving the boxes: false refuses (the focus goes back to the box).
    bool txtDataSource_Validate();
    bool txtDir_Validate();
    // DBPort: digits, 1-65535; empty for the provider's default.
    bool txtDBPort_Validate();
    // Why the port box cannot be saved, in the settings table's words; empty when it can.
    std::string portProblem() const;

signals:
    // 同步時間 changed the daily time.
    void dailyTimeChanged(const QString& hhmm);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool refuseFolderChange(const QString& to);
    void write(const std::vector<std::pair<std::string, std::string>>& values);
    void write(const std::string& key, const std::string& value);
    std::string orderDirInForce() const;
    std::function<bool()> busy_, running_;
    QPushButton* cmdDownLoadTime;
    QLineEdit* txtDownLoadTime;
    QPushButton* cmdBackupDir;
    QLineEdit* txtDir;
    QPushButton* cmdDataSource;
    QLineEdit* txtDataSource;
    QLineEdit* txtDBPort;
    QPushButton* cmdSetFTPRoot;
    QLineEdit* txtFTPRoot;
    QPushButton* cmdLoginUser;
    QLineEdit* txtLoginUser;
    QPushButton* cmdLoginPWD;
    QLineEdit* txtLoginPWD;
    QPushButton* cmdSetting;
    QRadioButton* optDBProvider[2];
    QCheckBox* chkHideInTray;
    DialogHost& dialogs_;
    QList<QWidget*> noValidation_;
    bool validating_ = false;
    bool portRefused_ = false;  // the status bar shows a refusal of the port
};

}  // namespace kestro::gui
