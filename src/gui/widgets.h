#pragma once
// Small controls of the main window: the round indicators and the status
// bar with its flood flash.
#include <QColor>
#include <QLabel>
#include <QWidget>

namespace kestro::gui {

// A round indicator (shpGo, shpWait, shpError).
class Shape : public QWidget {
    Q_OBJECT
public:
    Shape(const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

// One line of text with a flood bar behind it (elaMsg). A click empties it.
class FloodBar : public QLabel {
    Q_OBJECT
public:
    explicit FloodBar(QWidget* parent = nullptr);
    int flood() const { return flood_; }
    void setFlood(int percent);
    // Text with the brief flash of a full flood.
    void flash(const QString& text);
    // Whatever its text, the bar asks no more room: a long line is cut with "…".
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    int flood_ = 0;
};

}  // namespace kestro::gui
