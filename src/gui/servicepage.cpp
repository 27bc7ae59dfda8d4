/*
 * Builds the service page. It holds the start/stop, clear, log-viewer and item-import buttons, and
 * the re-export row with its orders-only switch and the payment-file export. Below them are the
 * two read-only time boxes, three lamp shapes and the fgSysLog grid of time, type and message. The
 * window fills the grid through addLogRow and the time boxes through showCheckTime and
 * showLastCheckTime; the start and stop buttons go to startClicked and stopClicked. The import and
 * export commands refuse while the service runs, then do their head-office work inside
 * host_.runEngine, reopening the link first. They answer through the status bar, the log grid or a
 * dialog.
 */
#include "gui/servicepage.h"

#include "gui/reportview.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QFile>
#include <QVBoxLayout>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/orders/payments.h"
#include "core/export/orders/reexport.h"
#include "core/items/maintenance.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/pagehost.h"
#include "gui/widgets.h"

namespace kestro::gui {

namespace {

// Each button is owned by its parent and carries an object name, so findChild can reach it by that
// name.
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumHeight(34);
    return b;
}

}  // namespace

ServicePage::ServicePage(Session& session, PageHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    setObjectName("pageService");
    cmdStart = button("啟動服務", "cmdStart", this);
    cmdStop = button("暫停服務", "cmdStop", this);
    // Only cmdStart shows at first; both share one place in the button row.
    cmdStop->hide();
    cmdClear = button("清除", "cmdClear", this);
    cmdViewLog = button("檢視LOG", "cmdViewLog", this);
    cmdImportItem = button("匯入單品代碼", "cmdImportItem", this);
    cmdExportData = button("重轉指定日期的資料", "cmdExportData", this);
    chkExportPO = new QCheckBox("只轉出訂單資料(重轉)", this);
    chkExportPO->setObjectName("chkExportPO");
    cmdGenPayFile = button("轉出訂金付款檔", "cmdGenPayFile", this);
    txtCheckTime = new QLineEdit(this);
    txtCheckTime->setObjectName("txtCheckTime");
    txtLastCheckTime = new QLineEdit(this);
    txtLastCheckTime->setObjectName("txtLastCheckTime");
    for (QLineEdit* e : {txtCheckTime, txtLastCheckTime}) {
        e->setReadOnly(true);
        e->setMinimumWidth(170);
    }
    // Green, yellow and red lamps, placed in that order beside their label.
    shpGo = new Shape(QColor(0x00, 0xC0, 0x00), this);
    shpGo->setObjectName("shpGo");
    shpWait = new Shape(QColor(0xFF, 0xE0, 0x00), this);
    shpWait->setObjectName("shpWait");
    shpError = new Shape(QColor(0xE0, 0x00, 0x00), this);
    shpError->setObjectName("shpError");
    fgSysLog = new QTableWidget(this);
    fgSysLog->setObjectName("fgSysLog");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdStop);
    buttons->addWidget(cmdClear);
    buttons->addWidget(cmdViewLog);
    buttons->addWidget(cmdImportItem);
    buttons->addStretch(1);

    auto* exports = new QHBoxLayout;
    exports->addWidget(cmdExportData);
    exports->addWidget(chkExportPO);
    exports->addSpacing(16);
    exports->addWidget(cmdGenPayFile);
    exports->addStretch(1);

    auto* times = new QGridLayout;
    times->addWidget(new QLabel("本次資料傳送時間", this), 0, 0);
    times->addWidget(txtCheckTime, 0, 1);
    times->addWidget(new QLabel("上次資料傳送時間", this), 1, 0);
    times->addWidget(txtLastCheckTime, 1, 1);
    auto* lights = new QHBoxLayout;
    lights->addWidget(new QLabel("正在接收的交易檔", this));
    lights->addWidget(shpGo);
    lights->addWidget(shpWait);
    lights->addWidget(shpError);
    lights->addStretch(1);
    // The lamps span both time rows in column 2, and that column takes the spare width.
    times->addLayout(lights, 0, 2, 2, 1);
    times->setColumnStretch(2, 1);
    times->setHorizontalSpacing(12);

    auto* top = new QVBoxLayout(this);
    top->addLayout(buttons);
    top->addLayout(exports);
    top->addLayout(times);
    top->addWidget(fgSysLog, 1);
    setUpLog();

    connect(cmdStart, &QPushButton::clicked, this, &ServicePage::startClicked);
    connect(cmdStop, &QPushButton::clicked, this, &ServicePage::stopClicked);
    connect(cmdClear, &QPushButton::clicked, this, &ServicePage::clearLog);
    connect(cmdViewLog, &QPushButton::clicked, this, &ServicePage::cmdViewLog_Click);
    connect(cmdImportItem, &QPushButton::clicked, this, &ServicePage::cmdImportItem_Click);
    connect(cmdExportData, &QPushButton::clicked, this, &ServicePage::cmdExportData_Click);
    connect(cmdGenPayFile, &QPushButton::clicked, this, &ServicePage::cmdGenPayFile_Click);
}

void ServicePage::showCheckTime(const QString& t) { txtCheckTime->setText(t); }
void ServicePage::showLastCheckTime(const QString& t) { txtLastCheckTime->setText(t); }

void ServicePage::setUpLog() {
    fgSysLog->clear();
    fgSysLog->setColumnCount(3);
    fgSysLog->setRowCount(0);
    fgSysLog->setHorizontalHeaderLabels({"時間", "類型", "訊息"});
    fgSysLog->verticalHeader()->hide();
    fgSysLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgSysLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    fgSysLog->horizontalHeader()->setStretchLastSection(true);
    // Rows are the font's height plus 6 pixels.
    fgSysLog->verticalHeader()->setDefaultSectionSize(fgSysLog->fontMetrics().height() + 6);
    fgSysLog->resizeColumnsToContents();
}

void ServicePage::addLogRow(const QString& time, const QString& type, const QString& message, int maxRows) {
    trap(session_, "fmKestro_WriteFGLog", [&] {
        // The oldest row goes, so the grid stays bounded and the newest is last.
        while (maxRows > 0 && fgSysLog->rowCount() >= maxRows) fgSysLog->removeRow(0);
    });
    trap(session_, "fmKestro_WriteFGLog", [&] {
        int r = fgSysLog->rowCount();
        fgSysLog->insertRow(r);
        fgSysLog->setItem(r, 0, new QTableWidgetItem(time));
        fgSysLog->setItem(r, 1, new QTableWidgetItem(type));
        auto* said = new QTableWidgetItem(message);
        // A long row is cut at the grid's edge: the whole of it on hover.
        said->setToolTip(message);
        fgSysLog->setItem(r, 2, said);
    });
    trap(session_, "fmKestro_WriteFGLog", [&] {
        // Only the new row can widen a column: measuring all rows each time
        // would cost a full grid per row.
        const QFontMetrics fm(fgSysLog->font());
        // The padding is twice the style's focus-frame margin plus 8 pixels.
        const int pad = 2 * fgSysLog->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, fgSysLog) + 8;
        const QString cells[2] = {time, type};
        for (int c = 0; c < 2; ++c) {
            // For example, a header hint of 60 and text of 40 plus padding 12 gives a need of 60:
            // a column 55 wide widens to 60. A column never narrows here.
            int need = std::max(fm.horizontalAdvance(cells[c]) + pad, fgSysLog->horizontalHeader()->sectionSizeHint(c));
            if (need > fgSysLog->columnWidth(c)) fgSysLog->setColumnWidth(c, need);
        }
    });
    // Keeps the newest row in view.
    trap(session_, "fmKestro_WriteFGLog", [&] { fgSysLog->scrollToBottom(); });
}

void ServicePage::clearLog() {
    // The columns and their header stay; only the rows go.
    trap(session_, "fmKestro_cmdClear_Click", [&] { fgSysLog->setRowCount(0); });
}

void ServicePage::cmdViewLog_Click() {
    trap(
        session_, "fmKestro_cmdViewLog_Click",
        [&] {
            // "LOG檔案不存在" of an earlier day is no longer true; anything else stays.
            if (host_.statusText() == "LOG檔案不存在") session_.op().status("", false);
            // Before the first start there is no store list to choose from.
            if (!session_.mainConn) return;
            std::string day, storeId;
            // The picker opens on today's date; closing it ends the command.
            if (!host_.dialogs().pickDate(day, formatDate(session_.now(), "YYYY/MM/DD"))) return;
            if (!host_.dialogs().selectOneStore(storeId)) return;
            // The file's path is built from the data folder the settings page shows, the store and
            // the day.
            const std::string file = storeLogFile(session_, host_.dataDir(), storeId, day);
            // A store code from the database that is no plain name could lead out of
            // the LOG folder.
            if (!pathPartProblem(storeId).empty() || !FileExists(file)) {
                DispElaMsg(session_, "LOG檔案不存在");
                return;
            }
            // decodeName turns the local 8-bit path back into a QString for the viewer.
            host_.dialogs().viewLog(QFile::decodeName(file.c_str()));
        },
        true);
}

void ServicePage::cmdImportItem_Click() {
    trap(session_, "fmKestro_cmdImportItem_Click", [&] {
        if (host_.refuseWhileServiceRuns()) return;
        QString path;
        // Closing the file dialog ends the command.
        if (!host_.dialogs().openFile(path, "單品資料(*.csv)")) return;
        // The automatic start may have come while the dialog was open.
        if (host_.refuseWhileServiceRuns()) return;
        // encodeName gives the path in the local 8-bit form that the engine's std::string file
        // calls take.
        const std::string file = QFile::encodeName(path).toStdString();
        Report imported;
        bool linked = false;
        host_.runEngine([&] {
            // A link that fails leaves linked false, and the import does not run.
            if (!(linked = reopenHeadOffice(session_))) return;
            imported = importItemsCommand(session_, file);
        });
        // If runEngine refused the call, its lambda never ran and linked is still false, so
        // neither a refused call nor a stopped import opens the summary.
        if (linked && imported.stop == Report::Stop::None) host_.dialogs().importSummary(imported, path);
    });
}

void ServicePage::cmdExportData_Click() {
    trap(session_, "fmKestro_cmdExportData_Click", [&] {
        if (host_.refuseWhileServiceRuns()) return;
        // Same text as runEngine's own busy message, given before the head-office link is touched.
        if (host_.engineBusy()) {
            session_.op().status("作業中,請稍候", false);
            return;
        }
        // The store dialog lists the stores of the head office.
        bool linked = false;
        if (!host_.runEngine([&] { linked = reopenHeadOffice(session_); }) || !linked) return;
        // A closed picker ends the command: nothing is set due again.
        std::string day, storeId;
        if (!host_.dialogs().pickDate(day)) return;
        // Orders only skips the store dialog, and storeId stays empty.
        const bool ordersOnly = chkExportPO->isChecked();
        // A closed store dialog means every store.
        if (!ordersOnly && !host_.dialogs().selectOneStore(storeId)) storeId.clear();
        // The automatic start may have come while a dialog was open.
        if (host_.refuseWhileServiceRuns()) return;
        Report result;
        // The orders-only switch picks OrdersOnly, otherwise Days.
        const ReExportRequest request{day, storeId,
                                      ordersOnly ? ReExportRequest::What::OrdersOnly : ReExportRequest::What::Days};
        // A refused call ends here without refreshing the status page.
        if (!host_.runEngine([&] { result = reExportDay(session_, request); })) return;
        // The status page reads ERPLog again after the re-export.
        host_.refreshStatus();
        // A failed store-day is in Kestro.ERR; the operator reads the grid.
        if (!result.ok()) showReport(session_, result, "資料轉出", reExportSummary(result, request.what));
    });
}

void ServicePage::cmdGenPayFile_Click() {
    trap(session_, "fmKestro_cmdGenPayFile_Click", [&] {
        if (host_.refuseWhileServiceRuns()) return;
        // Unlike the re-export, the report is shown from inside the engine call, on the engine's
        // thread.
        host_.runEngine([this] {
            // When the link cannot be reopened, no payment file is made and no report is written.
            if (!reopenHeadOffice(session_)) return;
            const Report paid = genPayFileCommand(session_);
            showReport(session_, paid, "傳送資料", paymentSummary(session_, paid));
        });
    });
}

}  // namespace kestro::gui
