#pragma once
#include "core/app/session.h"
// The numeric on-screen keypad: digits, "00" and a point.
#include "gui/dialogs/keypad.h"

namespace kestro::gui {

class frmNumKey : public Keypad {
    Q_OBJECT
public:
    explicit frmNumKey(Session& session, QWidget* parent = nullptr);

    QPushButton* cmdDot;

protected:
    void setCaption(const QString& pvHead) override;
    void afterKey() override;
    bool previewKey(QKeyEvent* e) override;
};

}  // namespace kestro::gui
