/*
 * Shows a modal blue message pop-up that closes itself after a number of one-second ticks, or at
 * the first key press or mouse click. SHOWMSG resets the counters through prepare, starts Timer1
 * and blocks in exec; tick counts each second and beeps while the count is below the seconds, then
 * stops the timer and rejects. keyPressEvent and eventFilter end it early with the same
 * stop-then-reject pair. Any exception goes to ShowError, tagged with the step that threw.
 */
#include "gui/dialogs/frmmsg.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app/env.h"
#include "gui/dialogs/modaldialog.h"
#include "core/app/log.h"
#include "core/app/session.h"

namespace kestro::gui {

frmMsg::frmMsg(Session& session, QWidget* parent) : QDialog(parent), session_(session) {
    setObjectName("frmMsg");
    // No control box: the pop-up closes by itself, by a key or by a click.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("Kestro");
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x00, 0xC0));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    frame = new QFrame(this);
    frame->setObjectName("Frame1");
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet("QFrame#Frame1 { border: 2px solid #FFFF80; }");
    auto* lay = new QVBoxLayout(frame);
    txtMsg = new QPlainTextEdit(frame);
    txtMsg->setObjectName("txtMsg");
    txtMsg->setReadOnly(true);
    txtMsg->setStyleSheet("QPlainTextEdit { background: #FFFFC0; color: #C00000; }");
    QFont f("Times New Roman");
    f.setPointSizeF(15.75);
    f.setBold(true);
    txtMsg->setFont(f);
    lay->addWidget(txtMsg, 1);
    lblCustName = new QLabel(frame);
    lblCustName->setObjectName("lblCustName");
    lblMsg = new QLabel(frame);
    lblMsg->setObjectName("lblMsg");
    for (QLabel* l : {lblCustName, lblMsg}) {
        l->setStyleSheet("color: #80FFFF;");
        lay->addWidget(l);
    }
    outer->addWidget(frame);
    lblCustName->setText(QString::fromStdString(session_.env.CustName));
    lblMsg->setText("Kestro POS交易資料接收作業");
    setFixedSize(460, 260);

    // Each timeout is one call to tick, so seconds_ is in effect a count of timeouts.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmMsg::tick);
    // A public std::function, so it can be replaced or cleared; tick calls it only when it is set.
    beep = [] { QApplication::beep(); };
    // Mouse presses land on the text edit's viewport and keys on the read-only edit itself, which
    // would otherwise consume them; filtering all three lets any of them close the pop-up.
    frame->installEventFilter(this);
    txtMsg->viewport()->installEventFilter(this);
    txtMsg->installEventFilter(this);
}

void frmMsg::prepare(const QString& pvMsg, int pvSeconds) {
    // A repeat call while shown hides it first, so it is placed afresh.
    if (isVisible()) hide();
    seconds_ = pvSeconds;
    // The count restarts from zero on every show.
    ticks_ = 0;
    txtMsg->setPlainText(pvMsg);
    setEnabled(true);
    PlaceOnMainWindow(this);
}

void frmMsg::SHOWMSG(const QString& pvMsg, int pvSeconds) {
    try {
        prepare(pvMsg, pvSeconds);
        Timer1->start();
        exec();
        // Stops the timer whichever way exec returned.
        Timer1->stop();
    } catch (const std::exception& e) {
        ShowError(session_, "frmMsg_ShowMsg", e);
    }
}

void frmMsg::tick() {
    try {
        ++ticks_;
        // With pvSeconds 3, ticks 1 and 2 beep and tick 3 closes: about three seconds and two
        // beeps. With 1 or less, the first tick closes with no beep.
        if (ticks_ < seconds_) {
            if (beep) beep();
            setEnabled(true);
            activateWindow();
        } else {
            Timer1->stop();
            reject();
        }
    } catch (const std::exception& e) {
        ShowError(session_, "frmMsg_Timer1_Timer", e);
    }
}

void frmMsg::keyPressEvent(QKeyEvent*) {
    Timer1->stop();
    reject();
}

bool frmMsg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress) {
        Timer1->stop();
        reject();
        // Returning true keeps the press from reaching the frame or text box.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

}  // namespace kestro::gui
