#pragma once
// What the modal dialogs share: a hook that runs once the dialog is up (so a
// test, or a demo, can drive it without a person), and the bottom-right
// placement of the dialogs that open beside the main window.
#include <QDialog>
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
    // Shows modally until hidden; the hook, when set, runs once the loop runs.
    int runModal();

private:
    Hook whenShown_;
};

// The bottom-right corner of the screen, 25 pixels above its bottom edge.
void PlaceBottomRight(QWidget* w);

}  // namespace kestro::gui
