/*
 * The base on-screen keypad: a right-aligned display line, a message label, the digits 0-9, "00",
 * back, 清除, 離開 and 確定. Subclasses lay the keys out and supply setCaption, afterKey, escapeKey and
 * otherKey. ShowInput2 runs prepare, blocks in exec and hands back the text only when confirm ran.
 * Key presses on the dialog, on any key button or on the display all pass through previewKey:
 * Return and Enter confirm, Escape goes to escapeKey and every other key to otherKey.
 */
#include "gui/dialogs/keypad.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "core/app/log.h"
#include "gui/dialogs/modaldialog.h"

namespace kestro::gui {

Keypad::Keypad(Session& session, QWidget* parent) : QDialog(parent), session_(session) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    txtDisp = new QLineEdit(this);
    txtDisp->setObjectName("txtDisp");
    txtDisp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = txtDisp->font();
    f.setPointSize(20);
    txtDisp->setFont(f);
    elaMsg = new QLabel(this);
    elaMsg->setObjectName("elaMsg");
    elaMsg->setFrameShape(QFrame::Panel);
    elaMsg->setFrameShadow(QFrame::Sunken);
    buildDigitKeys();
}

QPushButton* Keypad::makeKey(const QString& caption, const QString& name, int index) {
    auto* b = new QPushButton(caption, this);
    // Indexed keys get names such as "cmdNum(3)"; the others keep the plain name.
    b->setObjectName(index >= 0 ? QString("%1(%2)").arg(name).arg(index) : name);
    // autoDefault is off, so a focused key button does not become the default; the event filter
    // still sends Return to previewKey while a button has focus.
    b->setAutoDefault(false);
    b->setMinimumSize(56, 48);
    QFont f = b->font();
    f.setPointSize(14);
    f.setBold(true);
    b->setFont(f);
    b->installEventFilter(this);
    return b;
}

void Keypad::buildDigitKeys() {
    for (int i = 0; i <= 9; ++i) {
        cmdNum[i] = makeKey(QString::number(i), "cmdNum", i);
        // i is captured by value, so each button appends its own digit.
        connect(cmdNum[i], &QPushButton::clicked, this, [this, i] {
            append(QString::number(i));
            afterKey();
        });
    }
    cmdNum[10] = makeKey("00", "cmdNum", 10);
    connect(cmdNum[10], &QPushButton::clicked, this, [this] {
        append("00");
        afterKey();
    });
    cmdBack = makeKey("", "cmdBack");
    cmdBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    cmdBack->setIconSize({28, 28});
    cmdBack->setToolTip("倒退");
    connect(cmdBack, &QPushButton::clicked, this, [this] {
        backspace();
        afterKey();
    });
    // cmdDel has no click handler here; each subclass decides what it does.
    cmdDel = makeKey("清除", "cmdDel");
    cmdExit = makeKey("離開", "cmdExit");
    cmdEnter = makeKey("確定", "cmdEnter");
    cmdEnter->setDefault(true);
    connect(cmdExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdEnter, &QPushButton::clicked, this, [this] { confirm(); });
    txtDisp->installEventFilter(this);
}

void Keypad::append(const QString& text) { txtDisp->setText(txtDisp->text() + text); }

// Backspace on an empty display does nothing.
void Keypad::backspace() {
    QString t = txtDisp->text();
    if (!t.isEmpty()) txtDisp->setText(t.left(t.size() - 1));
}

void Keypad::confirm() {
    // ShowInput2 reads confirmed_, not the result of exec, to tell a confirm from any other way of
    // closing.
    confirmed_ = true;
    accept();
}

void Keypad::setMasked(bool masked) { txtDisp->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal); }

// Resets the display, caption and confirmed_ before adjustSize, so the window is placed at its
// final size.
void Keypad::prepare(const QString& pvHead, const QString& pvDefault) {
    txtDisp->setEchoMode(QLineEdit::Normal);
    setCaption(pvHead);
    txtDisp->setText(pvDefault);
    confirmed_ = false;
    adjustSize();
    PlaceOnMainWindow(this);
}

bool Keypad::ShowInput2(QString& pvInputText, const QString& pvHead, const QString& pvDefault) {
    // The mask is read before prepare resets the echo mode, and restored afterwards. Because the
    // mode returns to Normal once exec ends, a setMasked call lasts for one ShowInput2 only.
    bool masked = txtDisp->echoMode() == QLineEdit::Password;
    try {
        prepare(pvHead, pvDefault);
        setMasked(masked);
        exec();
        setMasked(false);
        // Closing by 離開, the close button or an escapeKey that rejects returns false and leaves
        // pvInputText unchanged.
        if (!confirmed_) return false;
        pvInputText = txtDisp->text();
        return true;
    } catch (const std::exception& e) {
        LogError(session_, "ShowInput2", e);
        return false;
    }
}

bool Keypad::previewKey(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: confirm(); return true;
        case Qt::Key_Escape: escapeKey(); return true;
        default: return otherKey(e);
    }
}

void Keypad::keyPressEvent(QKeyEvent* e) {
    bool handled = false;
    try {
        handled = previewKey(e);
    } catch (const std::exception& ex) {
        LogError(session_, objectName().toStdString() + "_Form_KeyPress", ex);
        // A thrown error counts as handled, so the base handler does not also act on the key.
        handled = true;
    }
    if (!handled) QDialog::keyPressEvent(e);
}

bool Keypad::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        try {
            // True swallows the key; false lets it go on to the watched widget.
            if (previewKey(static_cast<QKeyEvent*>(e))) return true;
        } catch (const std::exception& ex) {
            LogError(session_, objectName().toStdString() + "_Form_KeyPress", ex);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

}  // namespace kestro::gui
