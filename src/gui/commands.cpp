// The operator's commands on the pages: the per-store log, item codes, the
// re-export of a date or of the status page's store-days and the invoice export. Each calls the engine function
// that kestro-cli calls for the same command.
#include <QCoreApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <filesystem>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/invoice/invoice.h"
#include "core/export/orders/reexport.h"
#include "core/export/service/status.h"
#include "core/items/itemcodes.h"
#include "core/items/maintenance.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "gui/datafixpage.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/fmkestro.h"
#include "gui/invoicepage.h"
#include "gui/otherpage.h"
#include "gui/servicepage.h"
#include "gui/settingspage.h"
#include "gui/statuspage.h"
#include "gui/widgets.h"

namespace kestro::gui {

namespace {

// q reads a std::string as UTF-8 into a QString, and text gives a line edit's content back as
// UTF-8, the form the engine functions take.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string text(const QLineEdit* box) { return box->text().toStdString(); }

// A window whose service never started has no head-office connection yet;
// the exports connect as kestro-cli does.
void reopenHeadOffice(Session& session) {
    // An open link is kept as it is, so every command can call this freely. A new connection is
    // made only when there is none or it has closed, and the result is left in session.mainConn.
    if (!session.mainConn || !session.mainConn->isOpen()) ConnectServer(session, "HQX", session.mainConn);
}

}  // namespace

// Needs the pages (service, dataFix, other, invoice, statusPage) and tabPage already built, since
// it takes their widgets by pointer. Each button calls one slot below. The two invoice date boxes
// get this window as event filter because a line edit emits no double-click signal.
void fmKestro::connectCommands() {
    connect(service->cmdViewLog, &QPushButton::clicked, this, &fmKestro::cmdViewLog_Click);
    connect(service->cmdImportItem, &QPushButton::clicked, this, &fmKestro::cmdImportItem_Click);
    connect(service->cmdExportData, &QPushButton::clicked, this, &fmKestro::cmdExportData_Click);
    connect(dataFix->cmdSelectItem, &QPushButton::clicked, this, &fmKestro::cmdSelectItem_Click);
    connect(dataFix->cmdUpdateItemCode, &QPushButton::clicked, this, &fmKestro::cmdUpdateItemCode_Click);
    connect(other->cmdSetItemCode, &QPushButton::clicked, this, &fmKestro::cmdSetItemCode_Click);
    connect(other->cmdClearItemCode, &QPushButton::clicked, this, &fmKestro::cmdClearItemCode_Click);
    connect(other->cmdRemoveItemCode, &QPushButton::clicked, this, &fmKestro::cmdRemoveItemCode_Click);
    connect(other->cmdSave, &QPushButton::clicked, this, &fmKestro::cmdSave_Click);
    connect(invoice->cmdSelectStore, &QPushButton::clicked, this, &fmKestro::cmdSelectStore_Click);
    connect(invoice->cmdExportInv, &QPushButton::clicked, this, &fmKestro::cmdExportInv_Click);
    connect(statusPage->fgStatus, &QTableWidget::cellDoubleClicked, this, &fmKestro::fgStatus_DblClick);
    connect(statusPage->cmdRetryFailed, &QPushButton::clicked, this, &fmKestro::cmdRetryFailed_Click);
    connect(statusPage->cmdRefresh, &QPushButton::clicked, this, &fmKestro::cmdRefresh_Click);
    // Switching to the status page refreshes it only when nothing is running. During a pass the
    // page is left alone and the pass refreshes it when it ends.
    connect(tabPage, &QTabWidget::currentChanged, this, [this](int) {
        // Mid-pass the head office's link is the pass's; the pass's end reads the page.
        if (tabPage->currentWidget() == statusPage && !engineBusy_ && !scheduler_->isWorking()) refreshStatus();
    });
    invoice->txtInvDateB->installEventFilter(this);
    invoice->txtInvDateE->installEventFilter(this);
}

// A double-click on either invoice date box opens the date picker. Returning true consumes the
// event, so the box does not also act on it, for example by selecting a word. Every other event
// goes to QMainWindow.
bool fmKestro::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == invoice->txtInvDateB) {
            txtInvDateB_DblClick();
            return true;
        }
        if (watched == invoice->txtInvDateE) {
            txtInvDateE_DblClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The folder is the data folder's LOG when it exists, else the program folder itself, with no LOG
// under it. It is made absolute and normalized when possible; on failure the relative form is
// kept. For store S01 and a day whose YYYYMMDD form is D, the result is folder/D/S01_D.txt. A day
// that does not parse throws kErrTypeMismatch.
std::string fmKestro::storeLogFile(Session& session, const std::string& dataDir, const std::string& storeId, const std::string& day) {
    // An empty data folder leaves "LOG" under the current folder.
    std::string folder = AddDirSep(dataDir) + "LOG";
    if (!DirExists(folder)) folder = session.env.progDir;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (!ec) folder = absolute.lexically_normal().string();
    auto d = parseDate(day);
    if (!d) throw Error(kErrTypeMismatch, "Type mismatch: " + day + " is not a date");
    const std::string ymd = formatDate(*d, "YYYYMMDD");
    return folder + "/" + ymd + "/" + storeId + "_" + ymd + ".txt";
}

// Asks for a day (today offered first), then a store, and opens that store's log with the
// desktop's opener. Cancelling either dialog ends quietly.
void fmKestro::cmdViewLog_Click() {
    trap(session, 
        "fmKestro_cmdViewLog_Click",
        [&] {
            // "LOG檔案不存在" of an earlier day is no longer true.
            elaMsg->clear();
            // Before the first start there is no store list to choose from.
            if (!session.mainConn) return;
            std::string day, storeId;
            if (!dialogs_->pickDate(day, formatDate(session.now(), "YYYY/MM/DD"))) return;
            if (!dialogs_->selectOneStore(storeId)) return;
            const std::string file = storeLogFile(session, text(settings->txtDir), storeId, day);
            // A store code from the database that is no plain name could lead out of
            // the LOG folder.
            if (!pathPartProblem(storeId).empty() || !FileExists(file)) {
                DispElaMsg(session, "LOG檔案不存在");
                return;
            }
            // The opener's result is not checked here.
            dialogs_->openUrl(QUrl::fromLocalFile(QFile::decodeName(file.c_str())));
        },
        true);
}

// Refused while the service runs. The chosen name is turned into the file system's byte form with
// QFile::encodeName, so a non-ASCII path reaches the engine as the disk knows it. Connecting and
// importing both run inside the engine runner.
void fmKestro::cmdImportItem_Click() {
    trap(session, "fmKestro_cmdImportItem_Click", [&] {
        if (refuseWhileServiceRuns()) return;
        QString path;
        if (!dialogs_->openFile(path, "單品資料(*.csv)")) return;
        const std::string file = QFile::encodeName(path).toStdString();
        runEngine([&] {
            reopenHeadOffice(session);
            importItemsCommand(session, file, false);
        });
    });
}

// A busy engine gets a wait message instead of a second run. The date picker's result is ignored:
// a cancelled picker leaves the day empty, which re-exports nothing.
void fmKestro::cmdExportData_Click() {
    trap(session, "fmKestro_cmdExportData_Click", [&] {
        if (refuseWhileServiceRuns()) return;
        if (engineBusy_) {
            session.op().status("作業中,請稍候", false);
            return;
        }
        // The store dialog lists the stores of the head office.
        reopenHeadOffice(session);
        // A closed picker leaves the date empty, which selects nothing.
        std::string day, storeId;
        dialogs_->pickDate(day);
        const bool ordersOnly = service->chkExportPO->isChecked();
        // A closed store dialog means every store.
        if (!ordersOnly && !dialogs_->selectOneStore(storeId)) storeId.clear();
        // runEngine returns whether the work ran; the status page is redrawn only then.
        if (runEngine([&] { reExportDay(session, day, storeId, ordersOnly, false); })) refreshStatus();
    });
}

// Without any head-office connection this stops with a message instead of trying to connect. The
// item list comes from selectItemSql filtered by the trimmed name box. Cancelling the item list or
// the code prompt leaves both boxes as they were.
void fmKestro::cmdSelectItem_Click() {
    trap(session, "fmKestro_cmdSelectItem_Click", [&] {
        session.op().status("", false);
        if (!session.mainConn) {
            DispElaMsg(session, "請先啟請服務");
            return;
        }
        reopenHeadOffice(session);
        std::string name;
        if (!dialogs_->pickItem(selectItemSql(session, trim(text(dataFix->txtItemName))), name)) return;
        QString code;
        if (!dialogs_->aNumKey(code, "請輸入新的代碼")) return;
        showItemCode(session, name);
        dataFix->txtItemName->setText(q(name));
        dataFix->txtItemCode->setText(code);
    });
}

// Reconnects only when a connection object already exists. The boxes are cleared inside the engine
// run, and only when updateItemCode reports done, so a refused update keeps the text for another
// try.
void fmKestro::cmdUpdateItemCode_Click() {
    trap(session, "fmKestro_cmdUpdateItemCode_Click", [&] {
        if (session.mainConn) reopenHeadOffice(session);
        const std::string name = text(dataFix->txtItemName), code = text(dataFix->txtItemCode);
        runEngine([&] {
            if (!updateItemCode(session, name, code).done()) return;
            dataFix->txtItemName->clear();
            dataFix->txtItemCode->clear();
        });
    });
}

// Returns the first selected grid row, or -1 when nothing is selected or when the grid row is past
// the end of ItemErr's list. The set, clear and remove commands index the list with it only after
// this check.
int fmKestro::selectedItemErrRow() const {
    const QModelIndexList rows = other->fgItemErr->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int row = rows.first().row();
    return row < static_cast<int>(ItemErr(session).rows().size()) ? row : -1;
}

// Redraws the grid from ItemErr, records how many rows are now shown, and reselects row select
// when it is still in range; -1 selects nothing.
void fmKestro::showItemErr(int select) {
    other->show(ItemErr(session));
    shownItemErrRows_ = ItemErr(session).rows().size();
    other->fgItemErr->resizeColumnsToContents();
    if (select >= 0 && select < other->fgItemErr->rowCount()) other->fgItemErr->selectRow(select);
}

// Changes only the in-memory code of the selected row; nothing is written until cmdSave. A
// cancelled prompt changes nothing.
void fmKestro::cmdSetItemCode_Click() {
    trap(session, "fmKestro_cmdSetItemCode_Click", [&] {
        const int row = selectedItemErrRow();
        if (row < 0) return;
        QString code;
        if (!dialogs_->aNumKey(code, {})) return;
        ItemErr(session).rows()[static_cast<size_t>(row)].code = code.toStdString();
        showItemErr(row);
    });
}

void fmKestro::cmdClearItemCode_Click() {
    trap(session, "fmKestro_cmdClearItemCode_Click", [&] {
        const int row = selectedItemErrRow();
        if (row < 0) return;
        ItemErr(session).rows()[static_cast<size_t>(row)].code.clear();
        showItemErr(row);
    });
}

// After the erase, the rows below move up by one. The selection is cleared and redrawn with -1 so
// no row is left marked at the removed index.
void fmKestro::cmdRemoveItemCode_Click() {
    trap(session, "fmKestro_cmdRemoveItemCode_Click", [&] {
        const int row = selectedItemErrRow();
        if (row < 0) return;
        auto& rows = ItemErr(session).rows();
        rows.erase(rows.begin() + row);
        other->fgItemErr->clearSelection();
        showItemErr(-1);
    });
}

// Writes the current ItemErr list, edits included, through SaveItemErr.
void fmKestro::cmdSave_Click() {
    trap(session, "fmKestro_cmdSave_Click", [&] { SaveItemErr(session); });
}

// Unlike the re-export, a busy engine here ends silently, with no wait message.
void fmKestro::cmdSelectStore_Click() {
    trap(session, 
        "fmKestro_cmdSelectStore_Click",
        [&] {
            if (refuseWhileServiceRuns()) return;
            if (engineBusy_) return;
            reopenHeadOffice(session);
            dialogs_->selectStoreToGrid(invoice->fgStore);
        },
        true);
}

// Stores are column 0 of the store grid, top to bottom; a row whose cell has no item is skipped.
// The date boxes are passed as their raw text. The count message replaces the progress line only
// when the export finished.
void fmKestro::cmdExportInv_Click() {
    trap(session, 
        "fmKestro_cmdExportInv_Click",
        [&] {
            if (refuseWhileServiceRuns()) return;
            std::vector<std::string> stores;
            for (int r = 0; r < invoice->fgStore->rowCount(); ++r)
                if (const QTableWidgetItem* cell = invoice->fgStore->item(r, 0))
                    stores.push_back(cell->text().toStdString());
            const std::string b = text(invoice->txtInvDateB), e = text(invoice->txtInvDateE);
            const bool useInvE = invoice->chkUseInvE->isChecked();
            runEngine([&] {
                reopenHeadOffice(session);
                const InvExportResult r = exportInvoices(session, b, e, stores, useInvE, false);
                // The last store's progress line is over; its reason, when it stopped, stays.
                if (r.finished)
                    session.op().status(r.files.empty() ? "沒有轉出任何發票檔"
                                                : "發票檔已轉出: " + std::to_string(r.files.size()) + " 個檔案",
                                false);
            });
        },
        true);
}

// Shared by both date boxes, so both report errors under one trap name. A cancelled picker leaves
// the box as it was.
void fmKestro::pickInvDate(QLineEdit* box) {
    trap(session, 
        "fmKestro_txtInvDate_DblClick",
        [&] {
            std::string day;
            if (!dialogs_->pickDate(day)) return;
            box->setText(q(DBDateDisp(session, day)));
        },
        true);
}

void fmKestro::txtInvDateB_DblClick() { pickInvDate(invoice->txtInvDateB); }
void fmKestro::txtInvDateE_DblClick() { pickInvDate(invoice->txtInvDateE); }

// Three outcomes: no open link, no ERPLog table yet, or the grid from statusGrid. This never
// connects; cmdRefresh does that first.
void fmKestro::refreshStatus() {
    trap(session, "fmKestro_refreshStatus", [&] {
        if (!session.mainConn || !session.mainConn->isOpen()) {
            statusPage->showNothing("尚未連線總部資料庫,請按「重新整理」");
            return;
        }
        if (!DBTableExists(session.mainConn, "ERPLog")) {
            statusPage->showNothing("尚無作業記錄檔(ERPLog),請先啟動服務");
            return;
        }
        statusPage->show(statusGrid(session));
    });
}

// Refused with a wait message while a command or a scheduler pass is running. Otherwise it
// reconnects and then redraws the status page.
void fmKestro::cmdRefresh_Click() {
    trap(session, "fmKestro_cmdRefresh_Click", [&] {
        if (engineBusy_ || scheduler_->isWorking()) {
            session.op().status("作業中,請稍候", false);
            return;
        }
        reopenHeadOffice(session);
        refreshStatus();
    });
}

// Re-exports each store-day in the given order in one engine run, counting those whose result
// reports allDone. The status page is redrawn whenever the run happened. The count line appears
// for several cells or when none finished, so one successful cell is silent. For example, 3 cells
// with 2 done show 完成 2, 未完成 1.
void fmKestro::reExportCells(const std::vector<std::pair<std::string, std::string>>& storeDays) {
    if (refuseWhileServiceRuns()) return;
    int done = 0;
    const bool ran = runEngine([&] {
        reopenHeadOffice(session);
        for (const auto& [store, day] : storeDays) done += reExportDay(session, day, store, false, false).allDone();
    });
    if (!ran) return;
    refreshStatus();
    if (storeDays.size() > 1 || done == 0)
        session.op().status("重新轉檔 " + std::to_string(storeDays.size()) + " 個分店營業日: 完成 " + std::to_string(done) +
                        ", 未完成 " + std::to_string(storeDays.size() - static_cast<size_t>(done)),
                    false);
}

// Only Failed and Due cells react; other cells and blank spots do nothing. The row picks the store
// and the column picks the day from the grid on display.
void fmKestro::fgStatus_DblClick(int row, int column) {
    trap(session, "fmKestro_fgStatus_DblClick", [&] {
        const StoreDay* cell = statusPage->cell(row, column);
        if (!cell || (cell->state != StoreDay::State::Failed && cell->state != StoreDay::State::Due)) return;
        const StatusGrid& g = statusPage->grid();
        reExportCells({{g.stores[static_cast<size_t>(row)], g.days[static_cast<size_t>(column)]}});
    });
}

// Collects only Failed cells, row by row across the days, skipping Due ones. With none, nothing
// runs and no message is shown.
void fmKestro::cmdRetryFailed_Click() {
    trap(session, "fmKestro_cmdRetryFailed_Click", [&] {
        const StatusGrid& g = statusPage->grid();
        std::vector<std::pair<std::string, std::string>> failed;
        for (size_t r = 0; r < g.cells.size(); ++r)
            for (size_t c = 0; c < g.cells[r].size(); ++c)
                if (g.cells[r][c].state == StoreDay::State::Failed) failed.emplace_back(g.stores[r], g.days[c]);
        if (failed.empty()) return;
        reExportCells(failed);
    });
}

}  // namespace kestro::gui
