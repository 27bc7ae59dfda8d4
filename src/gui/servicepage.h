#pragma once
#include "core/app/session.h"
// The page 系統狀態: service buttons, the operator's export commands, the
// pass times, the three indicators and the on-screen log.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kestro::gui {

class PageHost;
class Shape;

class ServicePage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    ServicePage(Session& session, PageHost& host, QWidget* parent = nullptr);

    // The log grid: three columns under "時間|類型|訊息", header row only.
    void setUpLog();
    // WriteFGLog's row: the oldest goes once maxRows are held; the newest stays in view.
    void addLogRow(const QString& time, const QString& type, const QString& message, int maxRows);
    void showCheckTime(const QString& t);
    void showLastCheckTime(const QString& t);

signals:
    void startClicked();
    void stopClicked();

public slots:
    // "清除".
    void clearLog();
    void cmdViewLog_Click();
    void cmdImportItem_Click();
    void cmdExportData_Click();
    void cmdGenPayFile_Click();

private:
    PageHost& host_;
    QPushButton* cmdStart;
    QPushButton* cmdStop;
    QPushButton* cmdClear;
    QPushButton* cmdViewLog;
    QPushButton* cmdImportItem;
    QPushButton* cmdExportData;
    QCheckBox* chkExportPO;
    QPushButton* cmdGenPayFile;
    QLineEdit* txtCheckTime;
    QLineEdit* txtLastCheckTime;
    Shape* shpGo;
    Shape* shpWait;
    Shape* shpError;
    QTableWidget* fgSysLog;
};

}  // namespace kestro::gui
