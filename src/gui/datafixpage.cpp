#include "gui/datafixpage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::gui {

DataFixPage::DataFixPage(QWidget* parent) : QWidget(parent) {
    setObjectName("pageDataFix");
    txtItemName = new QLineEdit(this);
    txtItemName->setObjectName("txtItemName");
    txtItemCode = new QLineEdit(this);
    txtItemCode->setObjectName("txtItemCode");
    cmdSelectItem = new QPushButton("選擇一個品項", this);
    cmdSelectItem->setObjectName("cmdSelectItem");
    cmdUpdateItemCode = new QPushButton("修改代碼", this);
    cmdUpdateItemCode->setObjectName("cmdUpdateItemCode");
    for (QPushButton* b : {cmdSelectItem, cmdUpdateItemCode}) b->setMinimumSize(120, 34);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("品項名稱", this), 0, 0);
    grid->addWidget(txtItemName, 0, 1);
    grid->addWidget(cmdSelectItem, 0, 2);
    grid->addWidget(new QLabel("產品代碼", this), 1, 0);
    grid->addWidget(txtItemCode, 1, 1);
    grid->addWidget(cmdUpdateItemCode, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch(1);
}

}  // namespace kestro::gui
