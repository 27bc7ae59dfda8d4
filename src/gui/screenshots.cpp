/*
 * Drives the main window through its faces and saves each one as a PNG in a folder, for runs
 * without a desktop. Every picture goes through save, which first runs pending events so the
 * latest change is painted, then stops the status bar's flood and grabs the widget. Each save
 * prints saved or FAILED and joins its result into ok. The pages are captured before
 * cmdStart_Click puts the window in service mode; progress comes after that, and each dialog is
 * prepared, shown, saved and hidden in turn. The return is 0 only when every picture was saved.
 */
#include "gui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <iterator>
#include <memory>

#include "core/app/log.h"
#include "core/db/connection.h"
#include "core/util/codec.h"
#include "core/util/fileio.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/frmanumkey.h"
#include "gui/dialogs/frmmsg.h"
#include "gui/dialogs/frmnumkey.h"
#include "gui/dialogs/frmsure.h"
#include "gui/dialogs/logviewer.h"
#include "gui/dialogs/screenshots.h"
#include "gui/fmkestro.h"
#include "gui/widgets.h"

namespace kestro::gui {

namespace {

void settle() {
    // Several passes, so events queued while handling earlier ones also run before the grab.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

bool save(QWidget& w, const QString& folder, const QString& name) {
    settle();
    // Past the status bar's brief flash.
    if (auto* bar = w.findChild<FloodBar*>("elaMsg")) bar->setFlood(0);
    // For example, name "page1-service" is saved as folder/page1-service.png.
    bool ok = w.grab().save(folder + "/" + name + ".png");
    std::printf("%s %s/%s.png\n", ok ? "saved" : "FAILED", folder.toLocal8Bit().constData(),
                name.toLocal8Bit().constData());
    return ok;
}

}  // namespace

int saveScreenshots(fmKestro& window, const QString& folder) {
    Session& session = window.session;
    // Creates the folder along with any missing parents.
    QDir().mkpath(folder);
    bool ok = true;
    window.showNormal();
    window.activateWindow();
    const char* pages[] = {"page1-service", "page2-settings", "page3-other",
                           "page4-datafix", "page5-invoice",  "page6-status"};
    // The status page reads the head office, which a window not yet started has not connected.
    if (auto* refresh = window.findChild<QPushButton*>("cmdRefresh")) refresh->click();
    auto* tabs = window.findChild<QTabWidget*>("tabPage");
    // Stops at whichever is fewer, the tabs or the six names.
    for (int i = 0; i < tabs->count() && i < static_cast<int>(std::size(pages)); ++i) {
        tabs->setCurrentIndex(i);
        // save comes first in the condition so it still runs after an earlier failure; "ok &&
        // save" would skip the rest.
        ok = save(window, folder, pages[i]) && ok;
    }
    window.cmdStart_Click();
    ok = save(window, folder, "service-mode") && ok;

    // Mid-pass: the third of twelve stores at work on a day.
    window.showProgress(3, 12, "2016/05/05");
    ok = save(window, folder, "progress") && ok;
    window.showAtWork(5, 12, {"S001 2016/05/05", "S002 2016/05/04", "S0003 2016/05/05", "S0004 2016/05/03"});
    ok = save(window, folder, "progress-workers") && ok;

    // The icon's menu, as a right click opens it, and its three faces.
    QMenu* menu = window.trayMenu();
    // Opened at window point (40,40), mapped to the screen.
    menu->popup(window.mapToGlobal(QPoint(40, 40)));
    ok = save(*menu, folder, "tray-menu") && ok;
    menu->hide();
    {
        // Three 48-pixel icons in 56-pixel cells, each with a 4-pixel margin: 168 wide, drawn at x
        // = 4, 60 and 116.
        QPixmap faces(3 * 56, 56);
        faces.fill(Qt::white);
        QPainter p(&faces);
        int x = 4;
        for (auto state : {fmKestro::TrayState::Idle, fmKestro::TrayState::Running, fmKestro::TrayState::Errors}) {
            p.drawPixmap(x, 4, fmKestro::trayIcon(state).pixmap(48, 48));
            x += 56;
        }
        p.end();
        const bool saved = faces.save(folder + "/tray-icons.png");
        std::printf("%s %s/tray-icons.png\n", saved ? "saved" : "FAILED", folder.toLocal8Bit().constData());
        ok = saved && ok;
    }

    // 檢視LOG over a Big5 log, a find made.
    {
        // A sample log is written into the output folder for the viewer and removed once its
        // picture is taken.
        const std::string log = (folder + "/S01_20160505.txt").toStdString();
        replaceFileAtomically(log, toAnsi("2016-05-05 05:00:01 => 分店 S01 台北門市 開始轉檔\r\n"
                                          "2016-05-05 05:00:02 => 讀取交易 128 筆, 品項 42 項\r\n"
                                          "2016-05-05 05:00:03 => 紅豆麵包 沒有ERP代碼, 已列入ItemErr.csv\r\n"
                                          "2016-05-05 05:00:04 => 無法連線到資料庫,分店:S02(HQX_S02)\r\n"
                                          "2016-05-05 05:00:05 => 分店 S01 轉檔完成, 檔案 10 個\r\n"));
        LogViewer viewer(&window);
        viewer.load(QString::fromStdString(log));
        viewer.findBox()->setText("麵包");
        // The search for "麵包" runs before the grab, so the picture shows a match found.
        viewer.findNext();
        viewer.show();
        ok = save(viewer, folder, "logviewer") && ok;
        viewer.hide();
        QFile::remove(QString::fromStdString(log));
    }

    DialogHost& d = window.dialogs();
    frmSure& sure = d.sureDialog();
    sure.prepare("請先暫停服務", "", frmSure::Buttons::OkOnly);
    sure.show();
    ok = save(sure, folder, "frmSure") && ok;
    sure.hide();
    // Both rows share one column-name list; the Rowset is shown under the question as a list.
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"itemname", "itemcode"});
    Rowset list({"itemname", "itemcode"}, {Row(names, {std::string("紅豆麵包"), std::string("A0001")}),
                                           Row(names, {std::string("奶油餐包"), std::string("A0002")})});
    sure.prepare("要修改這個品項的代碼嗎?", "訊息視窗", frmSure::Buttons::OkCancel, &list);
    sure.show();
    ok = save(sure, folder, "frmSure-list") && ok;
    sure.hide();

    frmMsg& msg = d.msgDialog();
    msg.prepare("找不到您所設定的資料夾", 10);
    msg.show();
    ok = save(msg, folder, "frmMsg") && ok;
    msg.hide();

    frmNumKey& num = d.numKeyDialog();
    num.prepare("同步時間(四碼數字)", "0530");
    num.show();
    ok = save(num, folder, "frmNumKey") && ok;
    num.hide();

    frmANumKey& anum = d.aNumKeyDialog();
    anum.prepare("請輸入資料庫主機名稱", "HQ-SERVER.1");
    anum.show();
    ok = save(anum, folder, "frmANumKey") && ok;
    anum.hide();

    // Two entries as the engine writes them: the box, and the later one counted in it.
    ShowError(session, "WriteTEXT", Error(kErrDiskFull, "Disk full"));
    ShowError(session, "QuotDate", Error(kErrTypeMismatch, "Type mismatch"));
    // The picture is taken only when the window has an error box to show.
    if (window.errorBox()) ok = save(*window.errorBox(), folder, "errorBox") && ok;

    // The store dialog, the date picker and the pick list, filled with demo data.
    const bool dialogsSaved = saveDialogScreenshots(session, folder);
    std::printf("%s %s/storedisp.png, fgdate.png, combo.png\n", dialogsSaved ? "saved" : "FAILED",
                folder.toLocal8Bit().constData());
    ok = dialogsSaved && ok;
    // 0 when every picture was saved, 1 when any failed.
    return ok ? 0 : 1;
}

}  // namespace kestro::gui
