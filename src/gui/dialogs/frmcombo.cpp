/*
 * Shows rows in a table and returns the first-column text of the row the operator clicks. shared()
 * keeps one dialog per session. PickItem clears the last pick, loads the rows with FGLoad,
 * relabels the header and runs the dialog modally. eventFilter catches left-button releases on the
 * table's viewport and turns each one into a pick or a cancel. cmdBottom pages through the list
 * kPage rows at a time and wraps back to the top.
 */
#include "gui/dialogs/frmcombo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/app/log.h"

namespace kestro::gui {

bool FGLoad(Session& session, QTableWidget* grid, const Rowset& rows) {
    // Painting is held off while the grid is rebuilt and turned back on at both exits.
    grid->setUpdatesEnabled(false);
    grid->setRowCount(0);
    // With no rows the grid is left empty, its columns unchanged, and false is returned.
    if (rows.empty()) {
        grid->setUpdatesEnabled(true);
        return false;
    }
    // One grid column per rowset column, each cell filled with that field's text.
    grid->setColumnCount(static_cast<int>(rows.columns().size()));
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            grid->setItem(r, c, new QTableWidgetItem(QString::fromStdString(rows[r].text(c))));
    grid->setUpdatesEnabled(true);
    grid->setCurrentCell(0, 0);
    return true;
}

frmCombo::frmCombo(Session& session, QWidget* parent) : ModalDialog(parent), session_(session) {
    setObjectName("frmCombo");
    // No control box: the list closes by a pick, 取消 or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromUtf8("選取項目輔助視窗"));

    // Two columns exist before any load, so setHeader has 代碼 and 說明 to show.
    fgCode_ = new QTableWidget(0, 2);
    fgCode_->setObjectName("fgCode");
    fgCode_->verticalHeader()->hide();
    // Rows are a fixed 26 px, which the list height and the paging both rely on.
    fgCode_->verticalHeader()->setDefaultSectionSize(26);
    fgCode_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fgCode_->horizontalHeader()->setStretchLastSection(true);
    fgCode_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgCode_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fgCode_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Per-item scrolling makes the scrollbar value a row index, which cmdBottom_Click sets
    // directly.
    fgCode_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    fgCode_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks are read from the viewport in eventFilter, not from the table's signals.
    fgCode_->viewport()->installEventFilter(this);
    setHeader();

    cmdBottom_ = new QToolButton;
    cmdBottom_->setObjectName("cmdBottom");
    cmdBottom_->setArrowType(Qt::DownArrow);
    cmdBottom_->setToolTip(QString::fromUtf8("下一頁"));
    cmdBottom_->setMinimumSize(40, 32);
    cmdCancel_ = new QPushButton(QString::fromUtf8("取消"));
    cmdCancel_->setObjectName("cmdCancel");
    cmdCancel_->setAutoDefault(false);
    cmdCancel_->setMinimumHeight(32);

    auto* bar = new QHBoxLayout;
    bar->addWidget(cmdBottom_);
    bar->addStretch();
    bar->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fgCode_, 1);
    layout->addLayout(bar);
    // One page of rows in view, so that a press of cmdBottom shows the next page.
    fgCode_->setFixedHeight(fgCode_->horizontalHeader()->sizeHint().height() + kPage * 26 + 2 * fgCode_->frameWidth());
    resize(340, sizeHint().height());

    connect(cmdBottom_, &QToolButton::clicked, this, [this] { cmdBottom_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { reject(); });
}

frmCombo& frmCombo::shared(Session& session, QWidget* parent) {
    static QPointer<frmCombo> dialog;
    // A dialog made for another session is deleted and a new one built; otherwise the same list is
    // reused.
    if (dialog && &dialog->session_ != &session) delete dialog;
    if (!dialog) dialog = new frmCombo(session, parent);
    return *dialog;
}

bool frmCombo::PickItem(Session& session, QWidget* parent, const Rowset& rows, std::string& item) {
    return shared(session, parent).PickItem(rows, item);
}

bool frmCombo::PickItem(const Rowset& rows, std::string& item) {
    try {
        // Reset so that a pick from an earlier run cannot come back as this run's answer.
        picked_ = false;
        pickedValue_.clear();
        FGLoad(session_, fgCode_, rows);
        // FGLoad may change the column count, so the labels are set again after each load.
        setHeader();
        runModal();
        if (!picked_) return false;
        item = pickedValue_;
        return true;
    } catch (const std::exception& e) {
        LogError(session_, "PickItem", e);
    }
    return false;
}

void frmCombo::showRows(const Rowset& rows) {
    FGLoad(session_, fgCode_, rows);
    setHeader();
}

void frmCombo::setHeader() {
    QStringList titles;
    for (int c = 0; c < fgCode_->columnCount(); ++c)
        titles << (c == 0 ? QString::fromUtf8("代碼") : c == 1 ? QString::fromUtf8("說明") : QString());
    fgCode_->setHorizontalHeaderLabels(titles);
    fgCode_->resizeColumnsToContents();
}

// rowAt(0) gives -1 when the table is empty.
int frmCombo::topRow() const { return fgCode_->rowAt(0); }

void frmCombo::fgCode_Click(const QPoint& at) {
    try {
        const int row = fgCode_->rowAt(at.y());
        // A click below the last row picks nothing.
        if (row >= 0) {
            // A row with no item in column 0 still counts as a pick, with an empty value.
            pickedValue_ = fgCode_->item(row, 0) ? fgCode_->item(row, 0)->text().toStdString() : std::string();
            picked_ = true;
            accept();
            return;
        }
        // The dialog closes either way, since a click below the rows cancels.
        reject();
    } catch (const std::exception& e) {
        LogError(session_, "fgCode_Click", e);
        // An error is logged and treated as a cancel.
        reject();
    }
}

void frmCombo::cmdBottom_Click() {
    // Clamped because topRow is -1 on an empty list. With 20 rows: top 0 goes to 7, 7 goes to 14,
    // and at 14 the sum 21 is not below 20, so the list returns to the top.
    const int top = std::max(topRow(), 0);
    if (top + kPage < fgCode_->rowCount())
        fgCode_->verticalScrollBar()->setValue(top + kPage);
    else
        fgCode_->scrollToTop();
}

bool frmCombo::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release is taken and consumed; every other event passes on.
    if (watched == fgCode_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            fgCode_Click(mouse->position().toPoint());
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

}  // namespace kestro::gui
