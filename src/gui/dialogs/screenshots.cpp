/*
 * Builds four dialogs with fixed demo rows, stores, a date and an import report. Each one is shown
 * briefly, grabbed and written as a PNG into the folder. A failed picture makes the result false
 * but does not stop the later ones.
 */
#include "gui/dialogs/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "gui/dialogs/fmstoredisp.h"
#include "gui/dialogs/frmcombo.h"
#include "gui/dialogs/frmfgdate.h"
#include "gui/dialogs/importsummary.h"

namespace kestro::gui {

namespace {

Rowset demoItems() {
    // One shared column-name list serves every row, and each row holds a single value.
    auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"ITEMNAME"});
    std::vector<Row> rows;
    for (const char* name : {"巧克力蛋糕", "抹茶紅豆捲", "法式長棍麵包", "香蒜麵包", "原味貝果", "起司蛋糕", "鮮奶吐司",
                             "葡萄乾吐司", "檸檬塔", "蔓越莓司康"})
        rows.emplace_back(names, std::vector<std::optional<std::string>>{std::string(name)});
    return Rowset({"itemname"}, std::move(rows));
}

bool save(QWidget& w, const QString& file) {
    w.show();
    // Pending layout and paint events run first, so the grab shows the laid-out dialog.
    QApplication::processEvents();
    bool ok = w.grab().save(file, "PNG");
    w.hide();
    return ok;
}

}  // namespace

bool saveDialogScreenshots(Session& session, const QString& folder) {
    QDir dir(folder);
    // mkpath makes the folder and any missing parents. If that fails, no picture is attempted.
    if (!dir.mkpath(".")) return false;
    bool ok = true;

    fmStoreDisp stores(session);
    stores.showListing({{{"A", {"S01", "S02", "S05"}, {"信義門市", "板橋門市", "中和門市"}},
                         {"B", {"S03", "S04"}, {"台中門市", "台南門市"}},
                         {"C", {"S06"}, {"高雄門市"}}},
                        true});
    // itemClicked is emitted for S02 and S03 in column 1, as clicks would, before the picture is
    // taken.
    for (const char* id : {"S02", "S03"}) stores.list()->itemClicked(stores.storeRow(id), 1);
    // save comes before && ok, so an earlier failure cannot short-circuit this write.
    ok = save(stores, dir.filePath("storedisp.png")) && ok;

    frmFgDate calendar(session);
    calendar.DoCalendar({2026, 3, 5});
    ok = save(calendar, dir.filePath("fgdate.png")) && ok;

    frmCombo combo(session);
    combo.showRows(demoItems());
    ok = save(combo, dir.filePath("combo.png")) && ok;

    Report imported;
    imported.add("lines", 1200);
    imported.add("names", 1187);
    imported.unmatched = {"黑糖珍珠鮮奶(大)", "季節水果塔", "O'Neil 派"};
    imported.notes = {"Big5 (CP950)"};
    ImportSummaryDialog summary(imported, "/data/items-202603.csv");
    ok = save(summary, dir.filePath("importsummary.png")) && ok;
    return ok;
}

}  // namespace kestro::gui
