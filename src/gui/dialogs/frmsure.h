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

    enum class Buttons { OkOnly, OkCancel };

    // True = OK.
    bool SHOWMSG(const QString& pvMsg, const QString& pvTitle, Buttons buttons, const Rowset* pRST = nullptr,
                 const QString& pvButtonOKTitle = "確定", const QString& pvButtonCancelTitle = "取消",
                 bool pbShortSize = false);
    // 取消 the default button and the focus, for a question whose safe answer is no.
    void preferCancel();
    // The records side by side: field names in the first column, one column per record.
    void PickRST(const Rowset& rst);
    // Lays the dialog out as SHOWMSG does, without showing it.
    void prepare(const QString& pvMsg, const QString& pvTitle, Buttons buttons, const Rowset* pRST = nullptr,
                 const QString& pvButtonOKTitle = "確定", const QString& pvButtonCancelTitle = "取消",
                 bool pbShortSize = false);

private:
    QFrame* ela1;
    QLabel* elaMsg;
    QFrame* elaList;
    QTableWidget* fgList;
    QFrame* elaSure;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QHBoxLayout* bar_;
    bool answer_ = false;
};

}  // namespace kestro::gui
