#include "gui/invoicepage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app/log.h"
#include "core/app/system.h"

namespace kestro::gui {

InvoicePage::InvoicePage(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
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
    clearStores();
    connect(chkUseInvE, &QCheckBox::clicked, this, &InvoicePage::chkUseInvE_Click);
}

void InvoicePage::clearStores() {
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

}  // namespace kestro::gui
