#pragma once
#include "core/app/session.h"
// The page 其它: the list of item names without an ERP code and its buttons.
#include <QWidget>
#include <cstddef>

class QPushButton;
class QTableWidget;

namespace kestro {
class ItemErrList;
}

namespace kestro::gui {

class PageHost;

class OtherPage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    OtherPage(Session& session, PageHost& host, QWidget* parent = nullptr);

    // Header "產品名稱|代碼" alone.
    void setUpGrid();
    // The grid shows the list's rows.
    void show(const ItemErrList& list);
    // The grid follows the list when the engine has added names to it.
    void refreshItemErr();

public slots:
    void cmdSetItemCode_Click();
    void cmdClearItemCode_Click();
    void cmdRemoveItemCode_Click();
    void cmdSave_Click();

private:
    // The selected data row of fgItemErr, or -1.
    int selectedItemErrRow() const;
    // fgItemErr shows the list again, columns fitted, row select selected.
    void showItemErr(int select);

    PageHost& host_;
    QTableWidget* fgItemErr;
    QPushButton* cmdSetItemCode;
    QPushButton* cmdClearItemCode;
    QPushButton* cmdRemoveItemCode;
    QPushButton* cmdSave;
    size_t shownItemErrRows_ = 0;
};

}  // namespace kestro::gui
