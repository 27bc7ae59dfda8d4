// The dialogs on their own: the keypads' keys and key events, the
// confirmation dialog's layout and list, the message pop-up's ticks.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/db/connection.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/frmanumkey.h"
#include "gui/dialogs/frmmsg.h"
#include "gui/dialogs/frmnumkey.h"
#include "gui/dialogs/frmsure.h"
#include "gui_fixture.h"

namespace kestro::test {
namespace {

using Step = std::function<void(gui::Keypad&)>;

// The dialogs' widgets are their own; a test reaches them by name as the pages' tests do.
template <class W = QPushButton>
W* part(const QWidget& dialog, const QString& name) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; the name is streamed so a failure says which control was not found.
    W* w = dialog.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}
// Keys are reached by object names carrying their index, "cmdNum(i)" and "cmdAlpha(i)", so a test
// picks a key by its position on the pad.
QPushButton* num(const QWidget& pad, int i) { return part(pad, QString("cmdNum(%1)").arg(i)); }
QPushButton* alphaKey(const QWidget& pad, int i) { return part(pad, QString("cmdAlpha(%1)").arg(i)); }
QLineEdit* display(const QWidget& pad) { return part<QLineEdit>(pad, "txtDisp"); }

// Sends only a KeyPress, never a release, to whichever widget holds the focus, or to the pad
// itself when no widget has it, so the pad has to act on the press alone.
Step key(Qt::Key k, const QString& text = {}) {
    return [k, text](gui::Keypad& pad) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &pad;
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    };
}
// The key code is the upper-case character's code point while the text keeps the typed case:
// typed('h') sends Qt::Key_H with text "h", which is why "hq-1" stays lower case in the
// alphanumeric pad.
Step typed(char c) { return key(static_cast<Qt::Key>(QChar(c).toUpper().unicode()), QString(QChar(c))); }
Step click(const char* button) {
    return [button](gui::Keypad& pad) { part(pad, button)->click(); };
}
Step digit(int index) {
    return [index](gui::Keypad& pad) { num(pad, index)->click(); };
}

// One scripted run of a pad: the steps in order, then the display text expected, whether the pad
// is still visible, and what confirmed() should report.
struct PadCase {
    const char* name;
    std::vector<Step> steps;
    QString display;
    bool open;  // still showing afterwards
    bool confirmed;
};

// The same pad serves every case, so prepare with an empty default starts each case from a blank
// display, and hide at the end starts the next case closed; activating the window lets key steps
// reach a focused widget inside the pad.
void runPad(gui::Keypad& pad, const PadCase& c) {
    pad.prepare("head", "");
    pad.show();
    QApplication::setActiveWindow(&pad);
    QApplication::processEvents();
    for (const auto& s : c.steps) s(pad);
    QApplication::processEvents();
    EXPECT_EQ(display(pad)->text(), c.display) << c.name;
    EXPECT_EQ(pad.isVisible(), c.open) << c.name;
    EXPECT_EQ(pad.confirmed(), c.confirmed) << c.name;
    pad.hide();
}

// digit(10) is the "00" key: 1, 00, point, 9 gives "100.9". 確定, Return and Enter confirm and close
// even on an empty display, while 離開 and Escape close without confirming and leave the text as it
// was.
TEST(NumKey, KeysAndKeyEvents) {
    Session session;
    gui::frmNumKey pad(session);
    const Step dot = click("cmdDot");
    const std::vector<PadCase> cases = {
        {"digit keys, 00 and the point", {digit(1), digit(10), dot, digit(9)}, "100.9", true, false},
        {"typed digits and point", {typed('0'), typed('5'), typed('.'), typed('3')}, "05.3", true, false},
        {"other characters are ignored",
         {typed('1'), typed('a'), typed('-'), key(Qt::Key_Space, " ")},
         "1",
         true,
         false},
        {"back key", {digit(4), digit(2), click("cmdBack")}, "4", true, false},
        {"back key on an empty display", {click("cmdBack")}, "", true, false},
        {"typed Backspace", {typed('7'), typed('8'), key(Qt::Key_Backspace)}, "7", true, false},
        {"清除 and Delete", {digit(3), click("cmdDel"), typed('6'), key(Qt::Key_Delete)}, "", true, false},
        {"確定", {digit(5), click("cmdEnter")}, "5", false, true},
        {"Enter", {typed('2'), key(Qt::Key_Return)}, "2", false, true},
        {"Enter on an empty display", {key(Qt::Key_Enter)}, "", false, true},
        {"離開", {digit(8), click("cmdExit")}, "8", false, false},
        {"Escape", {digit(8), key(Qt::Key_Escape)}, "8", false, false},
    };
    for (const auto& c : cases) runPad(pad, c);
}

// After a digit click the focus moves to 確定, so a following Return confirms; with an empty head
// the title falls back to its default, and a later prepare replaces it.
TEST(NumKey, DigitKeyHandsTheFocusToEnter) {
    Session session;
    gui::frmNumKey pad(session);
    pad.prepare("", "");
    pad.show();
    QApplication::setActiveWindow(&pad);
    num(pad, 3)->click();
    QApplication::processEvents();
    EXPECT_TRUE(part(pad, "cmdEnter")->hasFocus());
    EXPECT_EQ(pad.windowTitle(), "數字輸入視窗");
    pad.prepare("同步時間(四碼數字)", "");
    EXPECT_EQ(pad.windowTitle(), "同步時間(四碼數字)");
}

// alpha(1) to alpha(26) type A to Z, and 27, 29 and 30 type "%", "." and "-"; with digit 0 and the
// "00" key that gives "AZ%.-000". Unlike the numeric pad, Escape leaves this pad open; keys 0 and
// 28 are hidden.
TEST(ANumKey, KeysAndKeyEvents) {
    Session session;
    gui::frmANumKey pad(session);
    auto alpha = [](int i) { return [i](gui::Keypad& p) { alphaKey(p, i)->click(); }; };
    const std::vector<PadCase> cases = {
        {"letters, signs and digits",
         {alpha(1), alpha(26), alpha(27), alpha(29), alpha(30), digit(0), digit(10)},
         "AZ%.-000",
         true,
         false},
        {"typing into the display", {typed('h'), typed('q'), typed('-'), typed('1')}, "hq-1", true, false},
        {"back key", {alpha(2), alpha(3), click("cmdBack")}, "B", true, false},
        {"back key on an empty display", {click("cmdBack")}, "", true, false},
        {"清除", {alpha(4), click("cmdDel")}, "", true, false},
        {"Escape has no effect", {alpha(5), key(Qt::Key_Escape)}, "E", true, false},
        {"確定", {alpha(6), click("cmdEnter")}, "F", false, true},
        {"Enter", {typed('x'), key(Qt::Key_Return)}, "x", false, true},
        {"離開", {alpha(7), click("cmdExit")}, "G", false, false},
    };
    for (const auto& c : cases) runPad(pad, c);
    EXPECT_TRUE(alphaKey(pad, 0)->isHidden());
    EXPECT_TRUE(alphaKey(pad, 28)->isHidden());
}

// The key appends to the text instead of inserting at the caret: with "AB" and the caret moved to
// 0, key 3 adds C, and both the focus and the caret come back to the display, the caret at 3, the
// end.
TEST(ANumKey, KeyReturnsTheFocusToTheDisplayWithTheCaretAtTheEnd) {
    Session session;
    gui::frmANumKey pad(session);
    pad.prepare("", "AB");
    pad.show();
    QApplication::setActiveWindow(&pad);
    display(pad)->setCursorPosition(0);
    alphaKey(pad, 3)->click();
    QApplication::processEvents();
    EXPECT_TRUE(display(pad)->hasFocus());
    EXPECT_EQ(display(pad)->cursorPosition(), 3);
    EXPECT_EQ(pad.windowTitle(), "英文數字輸入視窗");
    EXPECT_EQ(part<QLabel>(pad, "elaMsg")->text(), "");
}

// ShowInput2 runs its own event loop, so the zero-delay timer fires inside it once it is running.
// The first call starts at "9", a click makes it "91", and 離開 returns false with input untouched;
// the second call shows its own "12", not "91".
TEST(Keypad, ShowInput2HandsBackOnlyWhatWasConfirmed) {
    Session session;
    gui::frmNumKey pad(session);
    QString input = "kept";
    QTimer::singleShot(0, &pad, [&] {
        num(pad, 1)->click();
        part(pad, "cmdExit")->click();
    });
    EXPECT_FALSE(pad.ShowInput2(input, "h", "9"));
    EXPECT_EQ(input, "kept");

    // The second call starts from its own default, not from what was left.
    QTimer::singleShot(0, &pad, [&] {
        EXPECT_EQ(display(pad)->text(), "12");
        part(pad, "cmdEnter")->click();
    });
    EXPECT_TRUE(pad.ShowInput2(input, "h", "12"));
    EXPECT_EQ(input, "12");
}

// The password is typed on the real keypad: every character shows as a mask.
TEST(Keypad, ThePasswordKeypadMasksAndTheNextUseShowsInClear) {
    // The shared keypad from the host is driven inside host.aNumKey's modal loop. With masked set,
    // the display switches to password echo, so displayText gives two mask characters for "A7"
    // while the confirmed input is the real text.
    Session session;
    gui::DialogHost host(session);
    QLineEdit::EchoMode inside = QLineEdit::Normal;
    QString shown;
    QTimer::singleShot(0, [&] {
        gui::frmANumKey& pad = host.aNumKeyDialog();
        alphaKey(pad, 1)->click();
        num(pad, 7)->click();
        inside = display(pad)->echoMode();
        shown = display(pad)->displayText();
        part(pad, "cmdEnter")->click();
    });
    QString input;
    EXPECT_TRUE(host.aNumKey(input, "請輸登入密碼", {}, true));
    EXPECT_EQ(input, "A7");
    EXPECT_EQ(inside, QLineEdit::Password);
    EXPECT_NE(shown, "A7");
    EXPECT_EQ(shown.size(), 2);

    // A later call without masked must put the echo mode back to Normal; the mode does not carry
    // over from the password entry.
    QTimer::singleShot(0, [&] {
        inside = display(host.aNumKeyDialog())->echoMode();
        part(host.aNumKeyDialog(), "cmdExit")->click();
    });
    EXPECT_FALSE(host.aNumKey(input, "請輸登入帳號"));
    EXPECT_EQ(inside, QLineEdit::Normal);
}

// OkOnly hides 取消, and a non-empty message shows the ela1 panel at a height of 394. A message of
// blanks counts as empty: the panel hides and, with no rowset either, the dialog shrinks to 280.
TEST(Sure, OneOrTwoButtonsAndTheMessagePanel) {
    Session session;
    gui::frmSure sure(session);
    sure.prepare("作業中,請稍候", "訊息視窗", gui::frmSure::Buttons::OkOnly);
    EXPECT_TRUE(part(sure, "cmdCancel")->isHidden());
    EXPECT_FALSE(part<QFrame>(sure, "ela1")->isHidden());
    EXPECT_EQ(sure.windowTitle(), "訊息視窗");
    EXPECT_EQ(sure.height(), 394);

    sure.prepare("  ", "", gui::frmSure::Buttons::OkCancel, nullptr, "確定", "取消", true);
    EXPECT_FALSE(part(sure, "cmdCancel")->isHidden());
    EXPECT_TRUE(part<QFrame>(sure, "ela1")->isHidden());
    EXPECT_TRUE(part<QFrame>(sure, "elaList")->isHidden());
    EXPECT_EQ(sure.height(), 280);
}

// The list is transposed: one row per field and one column per record, plus column 0 holding the
// rowset's own column names ("a", "b", "c", not the rows' "A", "B", "C"). Two records therefore
// make three columns, and the null field of record one shows as "" at (1, 1).
TEST(Sure, ListShowsOneColumnPerRecord) {
    Session session;
    gui::frmSure sure(session);
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"A", "B", "C"});
    Rowset rows({"a", "b", "c"}, {Row(names, {std::string("1"), std::nullopt, std::string("3")}),
                                  Row(names, {std::string("4"), std::string("5"), std::string("6")})});
    sure.prepare("m", "", gui::frmSure::Buttons::OkOnly, &rows);
    EXPECT_FALSE(part<QFrame>(sure, "elaList")->isHidden());
    ASSERT_EQ(part<QTableWidget>(sure, "fgList")->rowCount(), 3);
    ASSERT_EQ(part<QTableWidget>(sure, "fgList")->columnCount(), 3);
    EXPECT_EQ(part<QTableWidget>(sure, "fgList")->item(1, 0)->text(), "b");
    EXPECT_EQ(part<QTableWidget>(sure, "fgList")->item(1, 1)->text(), "");
    EXPECT_EQ(part<QTableWidget>(sure, "fgList")->item(2, 2)->text(), "6");

    // A rowset with no records hides the list, and only the name column is left.
    Rowset none({"a"}, {});
    sure.prepare("m", "", gui::frmSure::Buttons::OkOnly, &none, "確定", "取消", true);
    EXPECT_TRUE(part<QFrame>(sure, "elaList")->isHidden());
    EXPECT_EQ(part<QTableWidget>(sure, "fgList")->columnCount(), 1);
}

// Runs fn once the dialog is on screen (SHOWMSG lets messages run before it shows).
void whenShown(QWidget& dialog, std::function<void()> fn) {
    QTimer::singleShot(0, &dialog, [&dialog, fn] {
        if (dialog.isVisible())
            fn();
        else
            whenShown(dialog, fn);
    });
}

// SHOWMSG answers true only for cmdOK; both 取消 and closing the window answer false.
TEST(Sure, AnswersWhichButtonWasPressed) {
    Session session;
    gui::frmSure sure(session);
    whenShown(sure, [&] { part(sure, "cmdCancel")->click(); });
    EXPECT_FALSE(sure.SHOWMSG("q", "", gui::frmSure::Buttons::OkCancel));
    whenShown(sure, [&] { part(sure, "cmdOK")->click(); });
    EXPECT_TRUE(sure.SHOWMSG("q", "", gui::frmSure::Buttons::OkCancel));
    whenShown(sure, [&] { sure.close(); });
    EXPECT_FALSE(sure.SHOWMSG("q", "", gui::frmSure::Buttons::OkCancel));
}

// tick() stands in for the once-a-second timer and beep is replaced by a counter. The pop-up
// closes on the tick numbered by its seconds and beeps on each earlier tick: 3 seconds gives 2
// beeps, 1 gives none, 10 gives 9. The limit of 20 ends the loop if it never closes.
TEST(Msg, BeepsOnceASecondAndClosesAfterItsSeconds) {
    Session session;
    gui::frmMsg msg(session);
    int beeps = 0;
    msg.beep = [&] { ++beeps; };
    struct Case {
        int seconds, beeps;
    };
    for (Case c : {Case{3, 2}, Case{1, 0}, Case{10, 9}}) {
        beeps = 0;
        msg.prepare("找不到您所設定的資料夾", c.seconds);
        msg.show();
        int ticks = 0;
        while (msg.isVisible() && ticks < 20) {
            msg.tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.seconds);
        EXPECT_EQ(beeps, c.beeps);
    }
}

// Any key press, or a click on the message text, closes the pop-up; the text still holds the
// message afterwards.
TEST(Msg, KeyOrClickClosesIt) {
    Session session;
    gui::frmMsg msg(session);
    msg.beep = [] {};
    msg.prepare("x", 10);
    msg.show();
    QTest::keyClick(&msg, Qt::Key_A);
    EXPECT_FALSE(msg.isVisible());
    msg.prepare("x", 10);
    msg.show();
    QTest::mouseClick(part<QPlainTextEdit>(msg, "txtMsg")->viewport(), Qt::LeftButton);
    EXPECT_FALSE(msg.isVisible());
    EXPECT_EQ(part<QPlainTextEdit>(msg, "txtMsg")->toPlainText(), "x");
}

}  // namespace
}  // namespace kestro::test
