#include "gui/dialogs/modaldialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace kestro::gui {

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {}

int ModalDialog::runModal() {
    if (whenShown_) QTimer::singleShot(0, this, [this] {
            if (isVisible() && whenShown_) whenShown_();
        });
    return exec();
}

void PlaceBottomRight(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect s = screen->geometry();
    QSize size = w->frameGeometry().size().expandedTo(w->sizeHint());
    w->move(s.right() + 1 - size.width(), s.bottom() + 1 - size.height() - 25);
}

}  // namespace kestro::gui
