// 檢視LOG's window: a CP950 log decoded whole, the find box and the hand-over
// to the desktop's program.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/logviewer.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

using gui::LogViewer;

// Every line holds Chinese text, so comparing the loaded text with this string checks the
// decoding; "分店 S01" occurs on two lines, which the find test uses to step between matches and
// wrap.
const char* kLog =
    "2016-05-06 10:00:01 => 分店 S01 開始轉檔\n"
    "2016-05-06 10:00:02 => 讀取交易 12 筆, 麵包 3 項\n"
    "2016-05-06 10:00:03 => 無法連線到資料庫,分店:S01\n"
    "2016-05-06 10:00:04 => 分店 S01 轉檔完成\n";

// The title carries only the file's name, not its folder, and a good load leaves the find status
// empty.
TEST(LogViewerTest, ShowsTheBig5LogDecodedWithItsLines) {
    TempDir dir;
    const std::string file = dir.file("S01_20160506.txt");
    writeBytes(file, crlfBig5(kLog));
    LogViewer v;
    ASSERT_TRUE(v.load(QString::fromStdString(file)));
    EXPECT_EQ(v.view()->toPlainText(), QString::fromUtf8(kLog));
    EXPECT_TRUE(v.view()->isReadOnly());
    EXPECT_EQ(v.windowTitle(), "檢視LOG - S01_20160506.txt");
    EXPECT_EQ(v.findStatus()->text(), "");
}

// A missing file makes load return false, leaves the view empty and puts the reason in the find
// status.
TEST(LogViewerTest, AFileThatCannotBeReadSaysSo) {
    TempDir dir;
    LogViewer v;
    EXPECT_FALSE(v.load(QString::fromStdString(dir.file("missing.txt"))));
    EXPECT_TRUE(v.view()->toPlainText().isEmpty());
    EXPECT_TRUE(v.findStatus()->text().startsWith("無法讀取"));
}

TEST(LogViewerTest, EnterFindsTheNextWrapsAndSaysWhenNotFound) {
    TempDir dir;
    const std::string file = dir.file("log.txt");
    writeBytes(file, crlfBig5(kLog));
    const QString text = QString::fromUtf8(kLog);
    const int first = static_cast<int>(text.indexOf("分店 S01"));
    // Searching from first + 1 skips the first match, so this is the offset of the last line's "分店
    // S01"; the assert guards that the needle really occurs twice.
    const int second = static_cast<int>(text.indexOf("分店 S01", first + 1));
    const int bread = static_cast<int>(text.indexOf("麵包"));
    ASSERT_GT(second, first);
    // Each step is one Enter: the third wraps back to the first match and says so, an absent
    // needle keeps the previous selection, and the next needle is found in line two.
    struct Step {
        const char* needle;
        int selectionStart;  // -1: no selection
        const char* said;
    } steps[] = {
        {"分店 S01", first, ""},
        {"分店 S01", second, ""},
        {"分店 S01", first, "已從頭開始尋找"},
        {"發票", first, "找不到「發票」"},  // the last find stays selected
        {"麵包", bread, ""},
    };
    LogViewer v;
    ASSERT_TRUE(v.load(QString::fromStdString(file)));
    // Shown so that the isVisible check after each Enter shows the key did not close the window.
    v.show();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.needle);
        if (v.findBox()->text() != QString::fromUtf8(s.needle)) v.findBox()->setText(QString::fromUtf8(s.needle));
        QTest::keyClick(v.findBox(), Qt::Key_Return);
        const QTextCursor c = v.view()->textCursor();
        // With no selection this yields -1, the value the Step table uses for that case.
        EXPECT_EQ(c.hasSelection() ? c.selectionStart() : -1, s.selectionStart);
        EXPECT_EQ(v.findStatus()->text(), QString::fromUtf8(s.said));
        // Enter stays in the find box: it never closes the window.
        EXPECT_TRUE(v.isVisible());
    }
}

TEST(LogViewerTest, TheButtonHandsTheFileToTheDesktop) {
    TempDir dir;
    const std::string file = dir.file("log.txt");
    writeBytes(file, crlfBig5(kLog));
    LogViewer v;
    // The button emits openExternally with the file's URL and leaves the opening to whoever
    // listens.
    QSignalSpy spy(&v, &LogViewer::openExternally);
    v.load(QString::fromStdString(file));
    v.openButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUrl(), QUrl::fromLocalFile(QString::fromStdString(file)));
}

// The program's dialogs open the viewer over the window, and its button reaches openUrl.
TEST(LogViewerTest, TheProgramsDialogsOpenItOverTheWindow) {
    // openUrl records each URL and returns opens, so setting opens to false stands for a desktop
    // with no program to open the file.
    struct Host : gui::DialogHost {
        using DialogHost::DialogHost;
        std::vector<QUrl> urls;
        bool opens = true;  // false: no desktop opener, as on a bare server
        bool openUrl(const QUrl& url) override {
            urls.push_back(url);
            return opens;
        }
    };
    TempDir dir;
    const std::string file = dir.file("log.txt");
    writeBytes(file, crlfBig5(kLog));
    QWidget owner;
    Session session;
    Host host(session, &owner);
    host.viewLog(QString::fromStdString(file));
    // viewLog parents the viewer to owner, which is why findChild can reach it.
    auto* v = owner.findChild<LogViewer*>();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->view()->toPlainText(), QString::fromUtf8(kLog));
    v->openButton()->click();
    EXPECT_EQ(host.urls, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))});
    EXPECT_EQ(v->findStatus()->text(), "");

    // Nothing to open it with: said, not silently dropped.
    host.opens = false;
    v->openButton()->click();
    EXPECT_EQ(v->findStatus()->text(), "無法以預設程式開啟此檔案(這台電腦沒有設定開啟文字檔的程式)");
}

}  // namespace
}  // namespace kestro::test
