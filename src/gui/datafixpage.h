#pragma once
// The page 資料修正: one item's code (its commands are in gui/commands.cpp).
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kestro::gui {

class DataFixPage : public QWidget {
    Q_OBJECT
public:
    explicit DataFixPage(QWidget* parent = nullptr);

    QLineEdit* txtItemName;
    QLineEdit* txtItemCode;
    QPushButton* cmdSelectItem;
    QPushButton* cmdUpdateItemCode;
};

}  // namespace kestro::gui
