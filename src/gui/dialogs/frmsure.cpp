/*
 * A confirmation dialog with three stacked parts: a message frame, an optional table of records
 * shown side by side, and a bar holding 確定 and, optionally, 取消. SHOWMSG clears answer_, has
 * prepare fill and lay out the parts, then blocks in exec. Only the 確定 button sets answer_ true,
 * so 取消, the close button or Escape all return false. The one instance can be reused, because
 * prepare clears any list left by an earlier call and rebuilds the button bar each time.
 */
#include "gui/dialogs/frmsure.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app/log.h"
#include "core/db/connection.h"
#include "gui/dialogs/modaldialog.h"

namespace kestro::gui {

frmSure::frmSure(Session& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("frmSure");
    // Fixed size with a title and close button only.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* top = new QVBoxLayout(this);

    ela1 = new QFrame(this);
    ela1->setObjectName("ela1");
    ela1->setFrameShape(QFrame::StyledPanel);
    auto* msgLayout = new QVBoxLayout(ela1);
    elaMsg = new QLabel(ela1);
    elaMsg->setObjectName("elaMsg");
    elaMsg->setWordWrap(true);
    elaMsg->setAlignment(Qt::AlignCenter);
    QFont f = elaMsg->font();
    f.setPointSizeF(14);
    elaMsg->setFont(f);
    msgLayout->addWidget(elaMsg);
    top->addWidget(ela1, 1);

    elaList = new QFrame(this);
    elaList->setObjectName("elaList");
    auto* listLayout = new QVBoxLayout(elaList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    fgList = new QTableWidget(elaList);
    fgList->setObjectName("fgList");
    // Both headers are hidden because the field names form the table's first column; cells cannot
    // be edited.
    fgList->horizontalHeader()->hide();
    fgList->verticalHeader()->hide();
    fgList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listLayout->addWidget(fgList);
    top->addWidget(elaList, 2);

    elaSure = new QFrame(this);
    elaSure->setObjectName("elaSure");
    bar_ = new QHBoxLayout(elaSure);
    QFont bold = font();
    bold.setPointSizeF(14.25);
    bold.setBold(true);
    cmdOK = new QPushButton("確定", elaSure);
    cmdOK->setObjectName("cmdOK");
    cmdCancel = new QPushButton("取消", elaSure);
    cmdCancel->setObjectName("cmdCancel");
    for (QPushButton* b : {cmdOK, cmdCancel}) {
        b->setFont(bold);
        b->setMinimumSize(110, 40);
    }
    top->addWidget(elaSure);

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // answer_ is set before done so that SHOWMSG reads it once exec returns.
        answer_ = true;
        hide();
        done(Accepted);
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        answer_ = false;
        hide();
        done(Rejected);
    });
    // The list starts with no rows or columns and stays hidden until a call fills it.
    fgList->setColumnCount(0);
    fgList->setRowCount(0);
    elaList->hide();
}

// prepare always makes 確定 the default and gives it focus at its end, so this has effect only after
// prepare. Used before SHOWMSG, it is undone by the prepare that SHOWMSG runs.
void frmSure::preferCancel() {
    cmdOK->setDefault(false);
    cmdCancel->setDefault(true);
    cmdCancel->setFocus();
}

// Transposes the rowset: one table row per field, with the field names in column 0 and one column
// appended per record. For example, 3 fields and 2 records give 3 rows by 3 columns. The name
// cells take the button colour and are enabled but not selectable.
void frmSure::PickRST(const Rowset& rst) {
    try {
        fgList->clear();
        fgList->setColumnCount(1);
        fgList->setRowCount(0);
        // An empty rowset leaves 1 column and 0 rows, which keeps the list hidden in prepare.
        if (rst.empty()) return;
        const auto& cols = rst.columns();
        fgList->setRowCount(static_cast<int>(cols.size()));
        for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cols[i]));
            item->setBackground(palette().button());
            item->setFlags(Qt::ItemIsEnabled);
            fgList->setItem(i, 0, item);
        }
        for (const Row& r : rst) {
            int c = fgList->columnCount();
            fgList->setColumnCount(c + 1);
            for (int i = 0; i < static_cast<int>(cols.size()); ++i)
                fgList->setItem(i, c, new QTableWidgetItem(QString::fromStdString(r.text(static_cast<size_t>(i)))));
        }
        fgList->resizeColumnsToContents();
    } catch (const std::exception& e) {
        ShowError(session_, "frmSure_PickRST", e);
    }
}

void frmSure::prepare(const QString& pvMsg, const QString& pvTitle, Buttons buttons, const Rowset* pRST,
                      const QString& okTitle, const QString& cancelTitle, bool pbShortSize) {
    elaMsg->setText(pvMsg);
    if (pRST) {
        PickRST(*pRST);
    } else {
        // A list from an earlier call is no part of this message.
        fgList->clear();
        fgList->setRowCount(0);
        fgList->setColumnCount(0);
    }
    // The list shows only with at least one field row and at least one record column beside the
    // names column.
    elaList->setVisible(fgList->rowCount() >= 1 && fgList->columnCount() > 1);
    // A message that is empty or only whitespace hides the message frame.
    ela1->setVisible(!pvMsg.trimmed().isEmpty());
    cmdOK->setText(okTitle);
    cmdCancel->setText(cancelTitle);
    setWindowTitle(pvTitle);
    // One button centred, or two with three equal gaps.
    while (bar_->count() > 0) delete bar_->takeAt(0);
    bar_->addStretch(1);
    bar_->addWidget(cmdOK);
    bar_->addStretch(1);
    const bool okOnly = buttons == Buttons::OkOnly;
    cmdCancel->setVisible(!okOnly);
    if (!okOnly) {
        bar_->addWidget(cmdCancel);
        bar_->addStretch(1);
    }
    // 4200 and 5910 twips at 15 twips a pixel.
    int height = (fgList->rowCount() == 0 && pbShortSize) ? 280 : 394;
    setFixedSize(520, height);
    PlaceOnMainWindow(this);
    cmdOK->setDefault(true);
    cmdOK->setFocus();
}

bool frmSure::SHOWMSG(const QString& pvMsg, const QString& pvTitle, Buttons buttons, const Rowset* pRST,
                      const QString& okTitle, const QString& cancelTitle, bool pbShortSize) {
    try {
        // Lets pending events run before the dialog blocks in exec.
        QCoreApplication::processEvents();
        answer_ = false;
        prepare(pvMsg, pvTitle, buttons, pRST, okTitle, cancelTitle, pbShortSize);
        exec();
        return answer_;
    } catch (const std::exception& e) {
        ShowError(session_, "frmSure_ShowMsg", e);
        // A failure answers as if 取消 had been chosen.
        return false;
    }
}

}  // namespace kestro::gui
