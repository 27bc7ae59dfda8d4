/*
 * A page that sets one item's code: the select button fills the two boxes from the head office's
 * item names and a typed code, and the update button sends them back. It wires its own buttons in
 * the constructor. Every database step runs through the host's engine runner, and dialogs come
 * from the host. The update clears the boxes only on success, so a failed update leaves the text
 * to correct and retry.
 */
#include "gui/datafixpage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/items/maintenance.h"
#include "core/util/text.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/pagehost.h"

namespace kestro::gui {

DataFixPage::DataFixPage(Session& session, PageHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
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
    connect(cmdSelectItem, &QPushButton::clicked, this, &DataFixPage::cmdSelectItem_Click);
    connect(cmdUpdateItemCode, &QPushButton::clicked, this, &DataFixPage::cmdUpdateItemCode_Click);
}

void DataFixPage::cmdSelectItem_Click() {
    trap(session_, "fmKestro_cmdSelectItem_Click", [&] {
        session_.op().status("", false);
        if (!session_.mainConn) {
            DispElaMsg(session_, "請先啟請服務");
            return;
        }
        bool linked = false;
        // Connecting runs inside the engine runner. The page stops both when the runner refuses
        // and when reopenHeadOffice reports no link, so the item list is never read over a dead
        // connection.
        if (!host_.runEngine([&] { linked = reopenHeadOffice(session_); }) || !linked) return;
        std::string name;
        // The trimmed name box text goes in as the filter, so an empty box asks for the unfiltered
        // list.
        if (!host_.dialogs().pickItem(trim(txtItemName->text().toStdString()), name)) return;
        QString code;
        if (!host_.dialogs().aNumKey(code, "請輸入新的代碼")) return;
        // Its result is not checked, so the boxes are filled even when this step did not run.
        host_.runEngine([&] { showItemCode(session_, name); });
        txtItemName->setText(QString::fromStdString(name));
        txtItemCode->setText(code);
    });
}

void DataFixPage::cmdUpdateItemCode_Click() {
    trap(session_, "fmKestro_cmdUpdateItemCode_Click", [&] {
        const std::string name = txtItemName->text().toStdString(), code = txtItemCode->text().toStdString();
        bool updated = false;
        host_.runEngine([&] {
            // With a head-office connection that cannot be reopened, nothing is updated. Without
            // any connection the update is still tried, and updateItemCode decides what happens.
            if (session_.mainConn && !reopenHeadOffice(session_)) return;
            updated = updateItemCode(session_, name, code).ok();
        });
        // Stays false when the runner refused, when the reconnect failed, or when updateItemCode
        // did not report ok.
        if (!updated) return;
        txtItemName->clear();
        txtItemCode->clear();
    });
}

}  // namespace kestro::gui
