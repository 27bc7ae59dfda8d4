#pragma once
#include "core/app/session.h"
// The alphanumeric on-screen keypad: letters, signs and digits; its display
// can be typed into as well.
#include "gui/dialogs/keypad.h"

namespace kestro::gui {

class frmANumKey : public Keypad {
    Q_OBJECT
public:
    explicit frmANumKey(Session& session, QWidget* parent = nullptr);

protected:
    void setCaption(const QString& pvHead) override;
    void afterKey() override;
    // Escape has no effect here; the display edits like a text box.
    bool otherKey(QKeyEvent*) override { return false; }
    void showEvent(QShowEvent* e) override;

private:
    // 1-26 "A"-"Z", 27 "%", 29 ".", 30 "-"; 0 and 28 are hidden keys.
    QPushButton* cmdAlpha[31];
};

}  // namespace kestro::gui
