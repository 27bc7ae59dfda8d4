// The window on the screen: dialogs centred on it and kept inside the
// available area, the least size, the keyboard, Qt's Chinese texts and a
// second start of the program.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <thread>

#include "gui/app.h"
#include "gui/dialogs/frmanumkey.h"
#include "gui/dialogs/frmnumkey.h"
#include "gui/dialogs/frmsure.h"
#include "gui/dialogs/modaldialog.h"
#include "gui/servicepage.h"
#include "gui/settingspage.h"
#include "gui_fixture.h"

namespace kestro::test {
namespace {

struct PlaceCase {
    const char* what;
    QRect owner;  // the main window's frame; empty: hidden
    QSize size;
    QRect expected;
};

// A 1024x768 screen with a 32-pixel taskbar at the bottom; dialogs get a
// 30-pixel title bar and 4-pixel borders.
TEST(Placement, CentredOnTheMainWindowAndInsideTheAvailableArea) {
    const QRect available(0, 0, 1024, 736);
    const QMargins frame(4, 30, 4, 4);
    const PlaceCase cases[] = {
        {"centred on the window", QRect(100, 100, 600, 400), QSize(200, 100), QRect(296, 233, 208, 134)},
        {"window at the bottom right", QRect(700, 500, 600, 400), QSize(360, 440), QRect(656, 262, 368, 474)},
        {"window at the top left, partly off", QRect(-300, -200, 400, 300), QSize(300, 200), QRect(0, 0, 308, 234)},
        {"window hidden: centred on the area", QRect(), QSize(520, 394), QRect(248, 154, 528, 428)},
        {"bigger than the area: title bar in view", QRect(100, 100, 600, 400), QSize(1100, 900),
         QRect(0, 0, 1108, 934)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = gui::placedFrame(c.size, frame, c.owner, available);
        EXPECT_EQ(r, c.expected);
        if (c.size.width() < 1000) {
            EXPECT_TRUE(available.contains(r));
        }
    }
}

// The real dialogs, as they open beside a window near the screen's corner.
TEST_F(WindowTest, EveryDialogOpensInsideTheAvailableArea) {
    gui::fmKestro& w = open();
    const QRect available = w.screen()->availableGeometry();
    w.resize(w.minimumSize());
    w.move(available.right() - 200, available.bottom() - 150);
    QApplication::processEvents();

    gui::frmNumKey num(w.session, &w);
    num.prepare("請輸入資料庫主機名稱", "");
    gui::frmANumKey alpha(w.session, &w);
    alpha.prepare("請輸登入密碼", "");
    gui::frmSure sure(w.session, &w);
    sure.prepare("請先暫停服務", "", gui::frmSure::Buttons::OkOnly);
    for (QWidget* d : std::initializer_list<QWidget*>{&num, &alpha, &sure}) {
        SCOPED_TRACE(d->objectName().toStdString());
        const QRect placed(d->pos(), d->size());
        // A dialog wider or taller than the screen keeps its title bar in view.
        if (d->width() <= available.width() && d->height() <= available.height())
            EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y();
        else
            EXPECT_TRUE(available.contains(placed.topLeft())) << placed.x() << "," << placed.y();
    }

    // With the window in the middle, centred on it.
    w.move(available.center() - QPoint(w.width() / 2, w.height() / 2));
    QApplication::processEvents();
    num.prepare("", "");
    const QPoint centre = QRect(num.pos(), num.size()).center();
    EXPECT_LE((centre - w.frameGeometry().center()).manhattanLength(), 4);
}

TEST_F(WindowTest, AtItsLeastSizeNoControlCoversAnother) {
    gui::fmKestro& w = open();
    w.resize(300, 200);
    QApplication::processEvents();
    EXPECT_GE(w.width(), gui::fmKestro::kMinimumSize.width());
    EXPECT_GE(w.height(), gui::fmKestro::kMinimumSize.height());
    w.resize(w.minimumSize());
    for (int page = 0; page < child<QTabWidget>(w, "tabPage")->count(); ++page) {
        child<QTabWidget>(w, "tabPage")->setCurrentIndex(page);
        QApplication::processEvents();
        QWidget* p = child<QTabWidget>(w, "tabPage")->currentWidget();
        std::vector<QWidget*> shown;
        for (QWidget* c : p->findChildren<QWidget*>()) {
            if (!c->isVisible() || c->parentWidget() != p) continue;
            shown.push_back(c);
            EXPECT_TRUE(p->rect().contains(c->geometry())) << c->objectName().toStdString() << " leaves page " << page;
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " covers " << shown[j]->objectName().toStdString()
                    << " on page " << page;
    }
}

TEST_F(WindowTest, EnterPressesTheFocusedButton) {
    gui::fmKestro& w = open();
    QApplication::setActiveWindow(&w);
    child<QTabWidget>(w, "tabPage")->setCurrentIndex(1);
    QApplication::processEvents();
    dialogs().answers.push_back(QString("0615"));
    child<QPushButton>(w, "cmdDownLoadTime")->setFocus();
    QTest::keyClick(child<QPushButton>(w, "cmdDownLoadTime"), Qt::Key_Return);
    EXPECT_EQ(child<QLineEdit>(w, "txtDownLoadTime")->text(), "06:15");
    dialogs().answers.push_back(QString("0700"));
    QTest::keyClick(child<QPushButton>(w, "cmdDownLoadTime"), Qt::Key_Enter);
    EXPECT_EQ(child<QLineEdit>(w, "txtDownLoadTime")->text(), "07:00");
}

TEST(Translations, StandardButtonsAndFileDialogsSpeakChinese) {
    QTranslator* t = gui::loadChineseTranslations(*QCoreApplication::instance());
    ASSERT_NE(t, nullptr) << "Qt's zh_TW translations are not installed (qt6-translations-l10n)";
    QMessageBox box(QMessageBox::Warning, "Kestro", "x", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "確定");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "取消");

    QFileDialog files(nullptr, "選擇轉入檔案目錄");
    files.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (QLabel* l : files.findChildren<QLabel*>()) labels << l->text();
    // "Look in:" and "File name:" in Chinese, none left in English.
    EXPECT_FALSE(labels.filter("Look in").size() + labels.filter("File name").size()) << labels.join("|").toStdString();
    QCoreApplication::removeTranslator(t);
    delete t;
}

// A second start on the same program folder finds the running window and
// brings it forward; with nobody listening it learns that too.
TEST_F(WindowTest, ASecondStartBringsTheRunningWindowForward) {
    gui::fmKestro& w = open();
    EXPECT_FALSE(gui::raiseRunningWindow(session.env.progDir));
    int raised = 0;
    gui::listenForLaterStarts(session.env.progDir, &w, [&] { ++raised; });
    // The second program waits on its socket while the window answers from its event loop.
    std::atomic<bool> done{false}, answered{false};
    std::thread second([&] {
        answered = gui::raiseRunningWindow(session.env.progDir);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    second.join();
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace kestro::test
