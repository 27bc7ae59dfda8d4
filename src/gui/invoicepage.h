#pragma once
#include "core/app/session.h"
// The page 發票資料轉出: stores, the invoice date range and the
// electronic-invoice switch (the export is in gui/commands.cpp).
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kestro::gui {

class InvoicePage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    explicit InvoicePage(Session& session, QWidget* parent = nullptr);

    // fgStore back to its header row.
    void clearStores();
    // chkUseInvE kept in the per-user settings.
    void chkUseInvE_Click();

    QTableWidget* fgStore;
    QPushButton* cmdSelectStore;
    QLineEdit* txtInvDateB;
    QLineEdit* txtInvDateE;
    QCheckBox* chkUseInvE;
    QPushButton* cmdExportInv;
};

}  // namespace kestro::gui
