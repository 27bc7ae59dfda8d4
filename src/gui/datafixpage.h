#pragma once
#include "core/app/session.h"
// The page 資料修正: one item's code, picked from the head office's names.
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kestro::gui {

class PageHost;

class DataFixPage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    DataFixPage(Session& session, PageHost& host, QWidget* parent = nullptr);

public slots:
    void cmdSelectItem_Click();
    void cmdUpdateItemCode_Click();

private:
    PageHost& host_;
    QLineEdit* txtItemName;
    QLineEdit* txtItemCode;
    QPushButton* cmdSelectItem;
    QPushButton* cmdUpdateItemCode;
};

}  // namespace kestro::gui
