#include "gui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <iterator>
#include <memory>

#include "core/app/log.h"
#include "core/db/connection.h"
#include "gui/dialogs/dialoghost.h"
#include "gui/dialogs/frmanumkey.h"
#include "gui/dialogs/frmmsg.h"
#include "gui/dialogs/frmnumkey.h"
#include "gui/dialogs/frmsure.h"
#include "gui/dialogs/screenshots.h"
#include "gui/fmkestro.h"
#include "gui/widgets.h"

namespace kestro::gui {

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

bool save(QWidget& w, const QString& folder, const QString& name) {
    settle();
    // Past the status bar's brief flash.
    if (auto* bar = w.findChild<FloodBar*>("elaMsg")) bar->setFlood(0);
    bool ok = w.grab().save(folder + "/" + name + ".png");
    std::printf("%s %s/%s.png\n", ok ? "saved" : "FAILED", folder.toLocal8Bit().constData(),
                name.toLocal8Bit().constData());
    return ok;
}

}  // namespace

int saveScreenshots(fmKestro& window, const QString& folder) {
    QDir().mkpath(folder);
    bool ok = true;
    window.showNormal();
    window.activateWindow();
    const char* pages[] = {"page1-service", "page2-settings", "page3-other",
                           "page4-datafix", "page5-invoice", "page6-status"};
    // The status page reads the head office, which a window not yet started has not connected.
    if (auto* refresh = window.findChild<QPushButton*>("cmdRefresh")) refresh->click();
    auto* tabs = window.findChild<QTabWidget*>("tabPage");
    for (int i = 0; i < tabs->count() && i < static_cast<int>(std::size(pages)); ++i) {
        tabs->setCurrentIndex(i);
        ok = save(window, folder, pages[i]) && ok;
    }
    window.cmdStart_Click();
    ok = save(window, folder, "service-mode") && ok;

    DialogHost& d = window.dialogs();
    frmSure& sure = d.sureDialog();
    sure.prepare("請先暫停服務", "", "N", nullptr, "確定", "取消", false);
    sure.show();
    ok = save(sure, folder, "frmSure") && ok;
    sure.hide();
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"itemname", "itemcode"});
    Rowset list({"itemname", "itemcode"},
                {Row(names, {std::string("紅豆麵包"), std::string("A0001")}),
                 Row(names, {std::string("奶油餐包"), std::string("A0002")})});
    sure.prepare("要修改這個品項的代碼嗎?", "訊息視窗", "Y", &list, "確定", "取消", false);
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
    ShowError("WriteTEXT", Error(kErrDiskFull, "Disk full"));
    ShowError("QuotDate", Error(kErrTypeMismatch, "Type mismatch"));
    if (window.errorBox()) ok = save(*window.errorBox(), folder, "errorBox") && ok;

    // The store dialog, the date picker and the pick list, filled with demo data.
    const bool dialogsSaved = saveDialogScreenshots(folder);
    std::printf("%s %s/storedisp.png, fgdate.png, combo.png\n", dialogsSaved ? "saved" : "FAILED",
                folder.toLocal8Bit().constData());
    ok = dialogsSaved && ok;
    return ok ? 0 : 1;
}

}  // namespace kestro::gui
