#pragma once
// What the modal dialogs share: a hook that runs once the dialog is up (so a
// test, or a demo, can drive it without a person), and their placing:
// centred on the main window, kept inside the screen's available area.
#include <QDialog>
#include <QMargins>
#include <QRect>
#include <functional>

namespace kestro::gui {

class ModalDialog : public QDialog {
    Q_OBJECT
public:
    using Hook = std::function<void()>;
    explicit ModalDialog(QWidget* parent = nullptr);

    // Runs after the next show, inside the modal loop; kept for later shows.
    void setWhenShown(Hook hook) { whenShown_ = std::move(hook); }

protected:
    // Placed, then shown modally until hidden; the hook, when set, runs once the loop runs.
    int runModal();

private:
    Hook whenShown_;
};

// Where a window of this size goes, as the rectangle of its frame: centred on
// the owner's frame (on the available area when owner is empty), then moved
// so that the whole frame lies inside available (its top-left corner when it
// is bigger), so no button ends up under a taskbar or off the screen.
QRect placedFrame(const QSize& size, const QMargins& frame, const QRect& owner, const QRect& available);

// Places the dialog by placedFrame on its screen: centred on the main window
// while that is on screen, else on the screen. Once shown, when the window
// manager's frame turns out bigger than reckoned, it is moved inside again.
void PlaceOnMainWindow(QWidget* dialog);

}  // namespace kestro::gui
