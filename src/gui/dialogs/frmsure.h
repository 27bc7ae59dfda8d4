#pragma once
#include "core/app/session.h"
// The confirmation dialog: a message, optionally a list, one or two buttons.
// Loaded once and hidden after each use.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QHBoxLayout;

namespace kestro {
class Rowset;
}

namespace kestro::gui {

class frmSure : public QDialog {
    Q_OBJECT
    Session& session_;

public:
    explicit frmSure(Session& session, QWidget* parent = nullptr);

    // pvReturn "N" (any case) shows OK alone. True = OK.
    bool SHOWMSG(const QString& pvMsg, const QString& pvTitle, const QString& pvReturn, const Rowset* pRST = nullptr,
                 const QString& pvButtonOKTitle = "確定", const QString& pvButtonCancelTitle = "取消",
                 bool pbShortSize = false);
    // The records side by side: field names in the first column, one column per record.
    void PickRST(const Rowset& rst);
    // Lays the dialog out as SHOWMSG does, without showing it.
    void prepare(const QString& pvMsg, const QString& pvTitle, const QString& pvReturn, const Rowset* pRST,
                 const QString& pvButtonOKTitle, const QString& pvButtonCancelTitle, bool pbShortSize);

    QFrame* ela1;
    QLabel* elaMsg;
    QFrame* elaList;
    QTableWidget* fgList;
    QFrame* elaSure;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    QHBoxLayout* bar_;
    bool answer_ = false;
};

}  // namespace kestro::gui
