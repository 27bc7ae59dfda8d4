#pragma once
#include "core/app/session.h"
// What the two on-screen keypads share: the display, the confirmed flag, the
// status line, ShowInput2 and the placing on the main window.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestro::gui {

class Keypad : public QDialog {
    Q_OBJECT
    Session& session_;

public:
    explicit Keypad(Session& session, QWidget* parent = nullptr);

    // True when confirmed; pvInputText receives the display text then only.
    bool ShowInput2(QString& pvInputText, const QString& pvHead, const QString& pvDefault = {});
    // Sets the keypad up as ShowInput2 does, without showing it.
    void prepare(const QString& pvHead, const QString& pvDefault);
    // A display that shows "*" for every character (the password).
    void setMasked(bool masked);
    bool confirmed() const { return confirmed_; }

protected:
    QLineEdit* txtDisp;
    QLabel* elaMsg;
    QPushButton* cmdNum[11];  // 0-9, 10 = "00"
    QPushButton* cmdBack;
    QPushButton* cmdDel;
    QPushButton* cmdExit;
    QPushButton* cmdEnter;

    QPushButton* makeKey(const QString& caption, const QString& name, int index = -1);
    void append(const QString& text);
    void backspace();
    void confirm();
    virtual void setCaption(const QString& pvHead) = 0;
    virtual void afterKey() {}
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // A key the window sees first; true when it was handled. Enter confirms
    // on both keypads; Escape is each keypad's own (escapeKey); the rest
    // goes to otherKey.
    bool previewKey(QKeyEvent* e);
    virtual void escapeKey() {}
    virtual bool otherKey(QKeyEvent* e) = 0;
    void buildDigitKeys();

private:
    bool confirmed_ = false;
};

}  // namespace kestro::gui
