#include "gui/otherpage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/items/itemcodes.h"

namespace kestro::gui {

OtherPage::OtherPage(QWidget* parent) : QWidget(parent) {
    setObjectName("pageOther");
    fgItemErr = new QTableWidget(this);
    fgItemErr->setObjectName("fgItemErr");
    auto make = [this](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setMinimumHeight(34);
        return b;
    };
    cmdSetItemCode = make("設定產品代碼", "cmdSetItemCode");
    cmdClearItemCode = make("清除產品代碼", "cmdClearItemCode");
    cmdRemoveItemCode = make("刪除列表中的產品", "cmdRemoveItemCode");
    cmdSave = make("存檔", "cmdSave");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {cmdSetItemCode, cmdClearItemCode, cmdRemoveItemCode, cmdSave}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addWidget(fgItemErr, 1);
    top->addLayout(buttons);
    setUpGrid();
}

void OtherPage::setUpGrid() {
    fgItemErr->clear();
    fgItemErr->setColumnCount(2);
    fgItemErr->setRowCount(0);
    fgItemErr->setHorizontalHeaderLabels({"產品名稱", "代碼"});
    fgItemErr->verticalHeader()->hide();
    fgItemErr->setSelectionBehavior(QAbstractItemView::SelectRows);
    fgItemErr->setSelectionMode(QAbstractItemView::SingleSelection);
    // Codes are typed on the keypad, so that the list and the grid never differ.
    fgItemErr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgItemErr->horizontalHeader()->setStretchLastSection(true);
}

void OtherPage::show(const ItemErrList& list) {
    const auto& rows = list.rows();
    fgItemErr->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        fgItemErr->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(rows[i].name)));
        fgItemErr->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(rows[i].code)));
    }
    fgItemErr->resizeColumnToContents(0);
}

}  // namespace kestro::gui
