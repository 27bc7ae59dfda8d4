/*
 * Builds the 其它 page: a two-column grid of item names and codes that mirrors the session's ItemErr
 * list, with buttons to set, clear or remove the selected row's code and to save the list. The
 * grid is never edited in place. Each button changes the list through ItemErr(session_) and then
 * redraws the grid from it with showItemErr. refreshItemErr redraws only when the list's size
 * differs from the size last shown, which is kept in shownItemErrRows_. Save runs SaveItemErr on
 * the engine's thread through host_.runEngine.
 */
#include "gui/otherpage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app/log.h"
#include "core/app/session.h"
#include "core/items/itemcodes.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/pagehost.h"

namespace kestro::gui {

OtherPage::OtherPage(Session& session, PageHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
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
    connect(cmdSetItemCode, &QPushButton::clicked, this, &OtherPage::cmdSetItemCode_Click);
    connect(cmdClearItemCode, &QPushButton::clicked, this, &OtherPage::cmdClearItemCode_Click);
    connect(cmdRemoveItemCode, &QPushButton::clicked, this, &OtherPage::cmdRemoveItemCode_Click);
    connect(cmdSave, &QPushButton::clicked, this, &OtherPage::cmdSave_Click);
}

void OtherPage::setUpGrid() {
    // clear() drops the header labels as well, so they are set again below.
    fgItemErr->clear();
    fgItemErr->setColumnCount(2);
    fgItemErr->setRowCount(0);
    fgItemErr->setHorizontalHeaderLabels({"產品名稱", "代碼"});
    fgItemErr->verticalHeader()->hide();
    // One whole row at a time, so the first selected row in selectedItemErrRow is the only one.
    fgItemErr->setSelectionBehavior(QAbstractItemView::SelectRows);
    fgItemErr->setSelectionMode(QAbstractItemView::SingleSelection);
    // Codes are typed on the keypad, so that the list and the grid never differ.
    fgItemErr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgItemErr->horizontalHeader()->setStretchLastSection(true);
}

void OtherPage::show(const ItemErrList& list) {
    const auto rows = list.copy();
    // The row count follows the rows from list.copy(), and then each row's two cells are replaced.
    fgItemErr->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        fgItemErr->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(rows[i].name)));
        fgItemErr->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(rows[i].code)));
    }
    // Only the name column is fitted here; showItemErr fits both columns.
    fgItemErr->resizeColumnToContents(0);
}

void OtherPage::refreshItemErr() {
    try {
        const ItemErrList& list = ItemErr(session_);
        const size_t size = list.size();
        // Only the size is compared. With 5 rows shown and 6 in the list, it redraws. With the
        // same size but a grid cleared to 0 rows, it also redraws. A changed code at the same size
        // is not redrawn here, so the buttons redraw through showItemErr.
        if (size != shownItemErrRows_ || static_cast<size_t>(fgItemErr->rowCount()) != size) {
            show(list);
            shownItemErrRows_ = list.size();
        }
    } catch (...) {
    }
}

int OtherPage::selectedItemErrRow() const {
    const QModelIndexList rows = fgItemErr->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int row = rows.first().row();
    // A selected row past the list's end gives -1, so the buttons do nothing.
    return row < static_cast<int>(ItemErr(session_).size()) ? row : -1;
}

void OtherPage::showItemErr(int select) {
    show(ItemErr(session_));
    // Keeping the shown size here stops the next refreshItemErr from drawing the same list again.
    shownItemErrRows_ = ItemErr(session_).size();
    fgItemErr->resizeColumnsToContents();
    // A row out of range, such as -1 after a removal, leaves nothing selected.
    if (select >= 0 && select < fgItemErr->rowCount()) fgItemErr->selectRow(select);
}

void OtherPage::cmdSetItemCode_Click() {
    trap(session_, "fmKestro_cmdSetItemCode_Click", [&] {
        const int row = selectedItemErrRow();
        if (row < 0) return;
        QString code;
        // A closed keypad leaves the code unchanged.
        if (!host_.dialogs().aNumKey(code, {})) return;
        ItemErr(session_).setCode(static_cast<size_t>(row), code.toStdString());
        showItemErr(row);
    });
}

void OtherPage::cmdClearItemCode_Click() {
    trap(session_, "fmKestro_cmdClearItemCode_Click", [&] {
        const int row = selectedItemErrRow();
        if (row < 0) return;
        // The row stays in the list with an empty code.
        ItemErr(session_).setCode(static_cast<size_t>(row), "");
        showItemErr(row);
    });
}

void OtherPage::cmdRemoveItemCode_Click() {
    trap(session_, "fmKestro_cmdRemoveItemCode_Click", [&] {
        const int row = selectedItemErrRow();
        if (row < 0) return;
        ItemErr(session_).remove(static_cast<size_t>(row));
        // Removing shifts the later rows up, so the old selection would point at a different item.
        fgItemErr->clearSelection();
        showItemErr(-1);
    });
}

void OtherPage::cmdSave_Click() {
    // Saved on the engine's thread, where the pass adds to the list and saves it too.
    trap(session_, "fmKestro_cmdSave_Click", [&] { host_.runEngine([this] { SaveItemErr(session_); }); });
}

}  // namespace kestro::gui
