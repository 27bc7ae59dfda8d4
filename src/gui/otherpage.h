#pragma once
// The page 其它: the list of item names without an ERP code and its buttons
// (their commands are in gui/commands.cpp).
#include <QWidget>

class QPushButton;
class QTableWidget;

namespace kestro {
class ItemErrList;
}

namespace kestro::gui {

class OtherPage : public QWidget {
    Q_OBJECT
public:
    explicit OtherPage(QWidget* parent = nullptr);

    // Header "產品名稱|代碼" alone.
    void setUpGrid();
    // The grid shows the list's rows.
    void show(const ItemErrList& list);

    QTableWidget* fgItemErr;
    QPushButton* cmdSetItemCode;
    QPushButton* cmdClearItemCode;
    QPushButton* cmdRemoveItemCode;
    QPushButton* cmdSave;
};

}  // namespace kestro::gui
