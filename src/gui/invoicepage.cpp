/*
 * Builds the invoice-export page: a one-column grid of store codes on the left and, on the right,
 * the store-select button, the two invoice-date boxes, the electronic-invoice checkbox and the
 * export button. load fills the dates from its caller and the checkbox from the per-user setting,
 * and clicking the checkbox writes that setting back. Store selection and export both stop while
 * the service runs, and each head-office call goes through host_.runEngine so it happens on the
 * engine's thread. Export gathers the grid, the dates and the checkbox into an InvoiceRequest and
 * reports counts on the status bar. Double-clicking a date box opens the date picker through the
 * event filter.
 */
#include "gui/invoicepage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QEvent>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/app/env.h"
#include "core/app/system.h"
#include "core/export/invoice/invoice.h"
#include "core/util/datetime.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/pagehost.h"

namespace kestro::gui {

InvoicePage::InvoicePage(Session& session, PageHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    setObjectName("pageInvoice");
    fgStore = new QTableWidget(this);
    fgStore->setObjectName("fgStore");
    cmdSelectStore = new QPushButton("選擇分店", this);
    cmdSelectStore->setObjectName("cmdSelectStore");
    txtInvDateB = new QLineEdit(this);
    txtInvDateB->setObjectName("txtInvDateB");
    txtInvDateE = new QLineEdit(this);
    txtInvDateE->setObjectName("txtInvDateE");
    for (QLineEdit* e : {txtInvDateB, txtInvDateE}) e->setFixedWidth(120);
    chkUseInvE = new QCheckBox("使用電子發票規格(文中)", this);
    chkUseInvE->setObjectName("chkUseInvE");
    cmdExportInv = new QPushButton("轉出發票", this);
    cmdExportInv->setObjectName("cmdExportInv");
    for (QPushButton* b : {cmdSelectStore, cmdExportInv}) b->setMinimumSize(120, 34);

    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel("發票開立日期", this));
    dates->addWidget(txtInvDateB);
    dates->addWidget(new QLabel("～", this));
    dates->addWidget(txtInvDateE);
    dates->addStretch(1);
    auto* right = new QVBoxLayout;
    auto* selectRow = new QHBoxLayout;
    selectRow->addWidget(cmdSelectStore);
    selectRow->addStretch(1);
    right->addLayout(selectRow);
    right->addSpacing(12);
    right->addLayout(dates);
    right->addWidget(chkUseInvE);
    right->addSpacing(12);
    auto* exportRow = new QHBoxLayout;
    exportRow->addWidget(cmdExportInv);
    exportRow->addStretch(1);
    right->addLayout(exportRow);
    right->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addWidget(fgStore, 1);
    top->addLayout(right, 1);

    fgStore->verticalHeader()->hide();
    fgStore->horizontalHeader()->setStretchLastSection(true);
    fgStore->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid starts with no columns, so this first call also sets the single header.
    clearStores();
    connect(chkUseInvE, &QCheckBox::clicked, this, &InvoicePage::chkUseInvE_Click);
    connect(cmdSelectStore, &QPushButton::clicked, this, &InvoicePage::cmdSelectStore_Click);
    connect(cmdExportInv, &QPushButton::clicked, this, &InvoicePage::cmdExportInv_Click);
    // QLineEdit has no double-click signal, so the page's eventFilter watches both date boxes for
    // MouseButtonDblClick.
    txtInvDateB->installEventFilter(this);
    txtInvDateE->installEventFilter(this);
}

void InvoicePage::load(const QString& from, const QString& to) {
    trap(session_, "InitForm", [&] { clearStores(); });
    trap(session_, "InitForm", [&] {
        txtInvDateB->setText(from);
        txtInvDateE->setText(to);
    });
    // Only a stored value of exactly "Y" checks the box; any other value leaves it unchecked.
    trap(session_, "InitForm", [&] { chkUseInvE->setChecked(getSetting("HQX", "Auto", "chkUseInvE") == "Y"); });
}

bool InvoicePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == txtInvDateB) {
            txtInvDateB_DblClick();
            // Returning true consumes the double click, so the line edit does not also act on it.
            return true;
        }
        if (watched == txtInvDateE) {
            txtInvDateE_DblClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InvoicePage::clearStores() {
    // The header is set once; later calls drop only the data rows, and the column and its label
    // stay.
    if (fgStore->columnCount() == 0) {
        // The store dialog hands back codes only.
        fgStore->setColumnCount(1);
        fgStore->setHorizontalHeaderLabels({"分店代號"});
    }
    fgStore->setRowCount(0);
}

void InvoicePage::chkUseInvE_Click() {
    trap(session_, "fmKestro_chkUseInvE_Click",
         [&] { saveSetting("HQX", "Auto", "chkUseInvE", chkUseInvE->isChecked() ? "Y" : "N"); });
}

void InvoicePage::cmdSelectStore_Click() {
    trap(
        session_, "fmKestro_cmdSelectStore_Click",
        [&] {
            // A busy engine returns here quietly; the link is reopened on the engine's thread
            // before the store dialog needs it. runEngine returning false, or a link that did not
            // open, ends the command with no dialog.
            if (host_.refuseWhileServiceRuns()) return;
            if (host_.engineBusy()) return;
            bool linked = false;
            // linked is set inside the engine call and read only after runEngine has returned.
            if (!host_.runEngine([&] { linked = reopenHeadOffice(session_); }) || !linked) return;
            host_.dialogs().selectStoreToGrid(fgStore);
        },
        true);
}

void InvoicePage::cmdExportInv_Click() {
    trap(
        session_, "fmKestro_cmdExportInv_Click",
        [&] {
            if (host_.refuseWhileServiceRuns()) return;
            std::vector<std::string> stores;
            // A row with no item in column 0 is skipped.
            for (int r = 0; r < fgStore->rowCount(); ++r)
                if (const QTableWidgetItem* cell = fgStore->item(r, 0)) stores.push_back(cell->text().toStdString());
            InvoiceRequest request;
            request.dateB = txtInvDateB->text().toStdString();
            request.dateE = txtInvDateE->text().toStdString();
            request.stores = stores;
            // Checked gives Workbook; unchecked gives RangeFiles.
            request.form = chkUseInvE->isChecked() ? InvoiceRequest::Form::Workbook : InvoiceRequest::Form::RangeFiles;
            // The result is not checked here: when another call is running, PageHost puts its busy
            // message on the status bar itself.
            host_.runEngine([&] {
                if (!reopenHeadOffice(session_)) return;
                const Report r = exportInvoices(session_, request);
                // The last store's progress line is over; its reason, when it stopped, stays.
                if (r.stop != Report::Stop::None) return;
                // For example, 3 files with 2 failed invoices gives "發票檔已轉出: 3 個檔案; 2
                // 張發票沒有POS編號,未轉出"; no files gives "沒有轉出任何發票檔".
                std::string said = r.files.empty() ? "沒有轉出任何發票檔"
                                                   : "發票檔已轉出: " + std::to_string(r.files.size()) + " 個檔案";
                if (!r.failed.empty()) said += "; " + std::to_string(r.failed.size()) + " 張發票沒有POS編號,未轉出";
                // session_.op() is called here on the engine's thread, inside runEngine's call.
                session_.op().status(said, false);
            });
        },
        true);
}

void InvoicePage::pickInvDate(QLineEdit* box) {
    trap(
        session_, "fmKestro_txtInvDate_DblClick",
        [&] {
            std::string day;
            // A closed picker leaves the box as it was; a chosen day is shown in the form
            // DBDateDisp gives.
            if (!host_.dialogs().pickDate(day)) return;
            box->setText(QString::fromStdString(DBDateDisp(session_, day)));
        },
        true);
}

// Both boxes share pickInvDate, which writes the chosen day into the box it is given.
void InvoicePage::txtInvDateB_DblClick() { pickInvDate(txtInvDateB); }
void InvoicePage::txtInvDateE_DblClick() { pickInvDate(txtInvDateE); }

}  // namespace kestro::gui
