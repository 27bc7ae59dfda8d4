#include "gui/widgets.h"

#include <QPainter>
#include <QTimer>

namespace kestro::gui {

Shape::Shape(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(sizeHint()); }

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(color_);
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

FloodBar::FloodBar(QWidget* parent) : QLabel(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setMinimumHeight(24);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void FloodBar::setFlood(int percent) {
    flood_ = std::clamp(percent, 0, 100);
    update();
}

void FloodBar::flash(const QString& text) {
    setText(text);
    setFlood(100);
    // The flash fades on its own: nothing waits for it.
    QTimer::singleShot(200, this, [this] { setFlood(0); });
}

void FloodBar::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    if (flood_ > 0) {
        QRect r = contentsRect();
        r.setWidth(r.width() * flood_ / 100);
        p.fillRect(r, QColor(0x80, 0xC0, 0xFF));
    }
    // A line longer than the bar ends in "…", never in the middle of a
    // number; the whole of it is on hover.
    const QRect r = contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

QSize FloodBar::minimumSizeHint() const { return {60, QLabel::minimumSizeHint().height()}; }

QSize FloodBar::sizeHint() const { return {120, QLabel::sizeHint().height()}; }

void FloodBar::mousePressEvent(QMouseEvent*) { clear(); }

}  // namespace kestro::gui
