/*
 * Builds the alphanumeric keypad on top of Keypad: 31 letter and sign keys, 29 of them visible,
 * set beside a digit pad, with a large display above and the message label below.
 */
#include "gui/dialogs/frmanumkey.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::gui {

frmANumKey::frmANumKey(Session& session, QWidget* parent) : Keypad(session, parent) {
    setObjectName("frmANumKey");
    // Keys 0 and 28 are still created, so cmdAlpha indices match their captions, but they are
    // hidden and never connected.
    for (int i = 0; i <= 30; ++i) {
        QString caption;
        if (i >= 1 && i <= 26) caption = QChar('A' + i - 1);
        if (i == 27) caption = "%";
        if (i == 29) caption = ".";
        if (i == 30) caption = "-";
        cmdAlpha[i] = makeKey(caption, "cmdAlpha", i);
        if (i == 0 || i == 28) {
            cmdAlpha[i]->hide();
            continue;
        }
        // Each visible key appends its own caption; afterKey then returns focus to the display.
        connect(cmdAlpha[i], &QPushButton::clicked, this, [this, i] {
            append(cmdAlpha[i]->text());
            afterKey();
        });
    }
    // cmdDel empties the whole display rather than one character.
    connect(cmdDel, &QPushButton::clicked, this, [this] {
        txtDisp->clear();
        txtDisp->setFocus();
    });

    auto* letters = new QGridLayout;
    int pos = 0;
    // The 29 visible keys fill six columns in order: A-F, G-L, M-R and S-X on the first four rows,
    // then Y, Z, %, . and - on the fifth.
    for (int i = 1; i <= 30; ++i) {
        if (i == 28) continue;
        letters->addWidget(cmdAlpha[i], pos / 6, pos % 6);
        ++pos;
    }
    auto* digits = new QGridLayout;
    // Digits run in calculator order with 7-8-9 on top. Column 3 holds cmdBack, cmdDel and
    // cmdExit, and Enter spans the last two columns of the bottom row.
    const int rows[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) digits->addWidget(cmdNum[rows[r][c]], r, c);
    digits->addWidget(cmdNum[0], 3, 0);
    digits->addWidget(cmdNum[10], 3, 1);
    digits->addWidget(cmdBack, 0, 3);
    digits->addWidget(cmdDel, 1, 3);
    digits->addWidget(cmdExit, 2, 3);
    digits->addWidget(cmdEnter, 3, 2, 1, 2);

    auto* keys = new QHBoxLayout;
    keys->addLayout(letters);
    keys->addSpacing(12);
    keys->addLayout(digits);
    auto* top = new QVBoxLayout(this);
    QFont f = txtDisp->font();
    f.setPointSize(24);
    txtDisp->setFont(f);
    top->addWidget(txtDisp);
    top->addLayout(keys);
    top->addWidget(elaMsg);
    setFixedSize(sizeHint());
}

void frmANumKey::setCaption(const QString& pvHead) {
    // An empty head gives the default title; the label shows the head either way.
    setWindowTitle(pvHead.isEmpty() ? "英文數字輸入視窗" : pvHead);
    elaMsg->setText(pvHead);
}

void frmANumKey::afterKey() {
    txtDisp->setFocus();
    // end(false) moves the cursor to the end without selecting.
    txtDisp->end(false);
}

void frmANumKey::showEvent(QShowEvent* e) {
    Keypad::showEvent(e);
    txtDisp->setFocus();
}

}  // namespace kestro::gui
