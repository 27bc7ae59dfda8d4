#pragma once
#include "core/app/session.h"
// The numeric on-screen keypad: digits, "00" and a point.
#include "gui/dialogs/keypad.h"

namespace kestro::gui {

class frmNumKey : public Keypad {
    Q_OBJECT
public:
    explicit frmNumKey(Session& session, QWidget* parent = nullptr);

protected:
    void setCaption(const QString& pvHead) override;
    void afterKey() override;
    void escapeKey() override { reject(); }
    bool otherKey(QKeyEvent* e) override;

private:
    QPushButton* cmdDot;
};

}  // namespace kestro::gui
