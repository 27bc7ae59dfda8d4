#pragma once
#include "core/app/session.h"
// The page 發票資料轉出: stores, the invoice date range, the
// electronic-invoice switch and the export.
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kestro::gui {

class PageHost;

class InvoicePage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    InvoicePage(Session& session, PageHost& host, QWidget* parent = nullptr);

    // fgStore back to its header row.
    void clearStores();
    // The range shown (YYYY/MM/DD) and the switch as the per-user settings keep it.
    void load(const QString& from, const QString& to);

public slots:
    // chkUseInvE kept in the per-user settings.
    void chkUseInvE_Click();
    void cmdSelectStore_Click();
    void cmdExportInv_Click();
    void txtInvDateB_DblClick();
    void txtInvDateE_DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pickInvDate(QLineEdit* box);

    PageHost& host_;
    QTableWidget* fgStore;
    QPushButton* cmdSelectStore;
    QLineEdit* txtInvDateB;
    QLineEdit* txtInvDateE;
    QCheckBox* chkUseInvE;
    QPushButton* cmdExportInv;
};

}  // namespace kestro::gui
