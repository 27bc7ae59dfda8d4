#pragma once
#include "core/app/session.h"
// The message pop-up: closes itself after its seconds, beeping once a
// second meanwhile, or at the first key press or click.
#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QTimer;

namespace kestro::gui {

class frmMsg : public QDialog {
    Q_OBJECT
    Session& session_;

public:
    explicit frmMsg(Session& session, QWidget* parent = nullptr);

    void SHOWMSG(const QString& pvMsg, int pvSeconds = 3);
    // Shows it without waiting, as SHOWMSG sets it up (for the tests and pictures).
    void prepare(const QString& pvMsg, int pvSeconds);
    // One tick of Timer1.
    void tick();

    std::function<void()> beep;
    int seconds() const { return seconds_; }
    int ticks() const { return ticks_; }

protected:
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QFrame* frame;
    QPlainTextEdit* txtMsg;
    QLabel* lblCustName;
    QLabel* lblMsg;
    QTimer* Timer1;
    int seconds_ = 3;
    int ticks_ = 0;
};

}  // namespace kestro::gui
