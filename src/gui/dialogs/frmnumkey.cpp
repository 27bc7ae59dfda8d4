/*
 * Turns the shared Keypad into a numeric keypad. It adds a point key, makes 清除 clear the display
 * and lays the keys out in a grid with 7 8 9 on top. Physical keys reach otherKey after Keypad has
 * handled Return and Escape: Backspace and Delete edit the display, and ASCII digits and the point
 * are appended.
 */
#include "gui/dialogs/frmnumkey.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestro::gui {

frmNumKey::frmNumKey(Session& session, QWidget* parent) : Keypad(session, parent) {
    setObjectName("frmNumKey");
    // Input comes through the keys and the window's key events only.
    txtDisp->setReadOnly(true);
    txtDisp->setFocusPolicy(Qt::NoFocus);
    cmdDot = makeKey(".", "cmdDot");
    connect(cmdDot, &QPushButton::clicked, this, [this] { append("."); });
    // Keypad makes cmdDel but does not connect it; here it clears the whole display.
    connect(cmdDel, &QPushButton::clicked, this, [this] { txtDisp->clear(); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(txtDisp, 0, 0, 1, 4);
    // Maps grid rows 1 to 3 to their digits, so row 1 holds 7 8 9 and row 3 holds 1 2 3.
    const int rows[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) grid->addWidget(cmdNum[rows[r][c]], r + 1, c);
    grid->addWidget(cmdNum[0], 4, 0);
    grid->addWidget(cmdNum[10], 4, 1);
    grid->addWidget(cmdDot, 4, 2);
    grid->addWidget(cmdBack, 1, 3);
    grid->addWidget(cmdDel, 2, 3);
    grid->addWidget(cmdExit, 3, 3);
    // 確定 spans rows 4 and 5 and expands to fill both.
    grid->addWidget(cmdEnter, 4, 3, 2, 1);
    cmdEnter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(elaMsg, 5, 0, 1, 3);
    // The size is fixed at the layout's hint, widened to at least 300 pixels.
    setFixedSize(sizeHint().expandedTo({300, 0}));
}

// The label first gets the default text; a non-empty head then replaces both title and label, and
// an empty one gives the default for both.
void frmNumKey::setCaption(const QString& pvHead) {
    elaMsg->setText("數字輸入視窗");
    setWindowTitle(pvHead.isEmpty() ? "數字輸入視窗" : pvHead);
    if (!pvHead.isEmpty()) elaMsg->setText(pvHead);
}

void frmNumKey::afterKey() { cmdEnter->setFocus(); }

bool frmNumKey::otherKey(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Backspace: backspace(); return true;
        case Qt::Key_Delete: txtDisp->clear(); return true;
        default: break;
    }
    const QString t = e->text();
    // isDigit also accepts non-ASCII digits such as the fullwidth "１" (code 0xFF11), so the check
    // below 128 keeps input to 0-9 and the point.
    if (t.size() == 1 && (t[0].isDigit() || t[0] == '.') && t[0].unicode() < 128) {
        append(t);
        return true;
    }
    // Any other typed character is ignored; focus keys still move the focus.
    return !t.isEmpty() && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab;
}

}  // namespace kestro::gui
