/*
 * runModal places the dialog, then enters exec. The optional hook is queued so that it runs inside
 * the modal loop. placedFrame is pure geometry. PlaceOnMainWindow guesses the frame from the
 * dialog's size and the owner's margins, moves the dialog, and installs a KeepInside filter once
 * per dialog. After each show, that filter checks the real frame against the screen and moves the
 * dialog back inside if needed.
 */
#include "gui/dialogs/modaldialog.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace kestro::gui {

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {}

int ModalDialog::runModal() {
    PlaceOnMainWindow(this);
    if (whenShown_)
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && whenShown_) whenShown_();
        });
    return exec();
}

QRect placedFrame(const QSize& size, const QMargins& frame, const QRect& owner, const QRect& available) {
    // For example, 400x300 with margins 8, 30, 8, 8 gives a 416x338 frame.
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    const QRect around = owner.isEmpty() ? available : owner;
    QRect r(QPoint(0, 0), outer);
    r.moveCenter(around.center());
    // Right and bottom first, so that a frame bigger than the area keeps its top-left corner (the title bar) in view.
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    // For example, a 2000-wide frame on a screen whose available area is 0..1919: moveRight puts
    // left at -80, then this sets it to 0.
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}

namespace {

QWidget* mainWindowOf(QWidget* dialog) {
    QWidget* p = dialog->parentWidget();
    // window() gives the top-level window even when the parent is a nested widget. With no parent
    // there is no owner.
    return p ? p->window() : nullptr;
}

QMargins marginsOf(QWidget* w) {
    // With no native window yet, the margins are zero.
    if (QWindow* h = w->windowHandle()) return h->frameMargins();
    return {};
}

bool onScreen(QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

// Moves a shown dialog back inside once its real frame is known.
class KeepInside : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            QPointer<QWidget> w = static_cast<QWidget*>(watched);
            // The check waits one loop turn so the window manager has set the real frame. Passing
            // the current frame as owner keeps the dialog centred where it is and only clamps it.
            QTimer::singleShot(0, w, [w] {
                if (!w || !w->isVisible()) return;
                QScreen* s = w->screen();
                if (!s) return;
                const QRect available = s->availableGeometry();
                const QRect f = w->frameGeometry();
                if (available.contains(f)) return;
                const QMargins m = marginsOf(w);
                const QRect r = placedFrame(w->size(), m, f, available);
                w->move(r.topLeft());
            });
        }
        // Returning false lets the Show event still reach the dialog.
        return false;
    }
};

}  // namespace

void PlaceOnMainWindow(QWidget* dialog) {
    QWidget* owner = mainWindowOf(dialog);
    // With the owner hidden, minimised or missing, the primary screen is used. If there is no
    // screen at all, nothing is moved.
    QScreen* screen = onScreen(owner) ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    dialog->ensurePolished();
    QSize size = dialog->size();
    // Without an explicit resize, size() of an unshown widget is not its real size, so the
    // polished sizeHint is used instead.
    if (!dialog->testAttribute(Qt::WA_Resized) || size.isEmpty()) size = dialog->sizeHint();
    // Before its first show a dialog has no frame yet; the main window's is the best guess.
    QMargins frame = marginsOf(dialog);
    if (frame.isNull() && owner) frame = marginsOf(owner);
    const QRect r =
        placedFrame(size, frame, onScreen(owner) ? owner->frameGeometry() : QRect(), screen->availableGeometry());
    // move() places the frame's top-left corner.
    dialog->move(r.topLeft());
    // The property keeps repeated placing, such as each runModal, from stacking filters. The
    // filter is a child of the dialog and goes with it.
    if (!dialog->property("kestroKeepInside").toBool()) {
        dialog->setProperty("kestroKeepInside", true);
        dialog->installEventFilter(new KeepInside(dialog));
    }
}

}  // namespace kestro::gui
