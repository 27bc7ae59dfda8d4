#pragma once
#include "core/app/session.h"
#include "core/app/report.h"
#include "core/items/maintenance.h"
// The main window's way to its modal dialogs. The program uses the real
// dialogs (loaded once, hidden after use); a test puts in its own answers.
#include <QFileDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTableWidget;
class QUrl;
class QWidget;

namespace kestro {
class Rowset;
}

namespace kestro::gui {

// Qt's own file dialog, in Chinese on any desktop, wide enough for its
// columns (size, type, the date modified) to show whole; the path chosen,
// or empty.
QString runFileDialog(QWidget* owner, const QString& title, const QString& start, const QString& filter,
                      QFileDialog::FileMode mode, QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen);

class frmSure;
class frmMsg;
class frmNumKey;
class frmANumKey;

class DialogHost {
public:
    explicit DialogHost(Session& session, QWidget* owner = nullptr);
    virtual ~DialogHost();

    // frmSure.SHOWMSG with the captions "確定" and "取消"; okOnly = pvReturn "N".
    virtual bool sure(const QString& message, const QString& title, bool okOnly, const Rowset* list = nullptr);
    // frmMsg.SHOWMSG.
    virtual void msg(const QString& message, int seconds);
    // frmNumKey / frmANumKey ShowInput2; masked shows "*" for every character.
    virtual bool numKey(QString& input, const QString& head, const QString& initial = {});
    virtual bool aNumKey(QString& input, const QString& head, const QString& initial = {}, bool masked = false);
    // The folder browser: folders only, title "選擇轉入檔案目錄". True and the
    // folder when one was picked.
    virtual bool selectDir(QString& folder);
    // The error box of an entry, waiting for OK.
    virtual void errorBox(const QString& text);
    // frmFgDate.PickDate, opening on start's month when given: true with the
    // picked day as "YYYY/MM/DD" (DATEPICKED is that day in the display style).
    virtual bool pickDate(std::string& day, const std::optional<std::string>& start = {});
    // fmStoreDisp.SelectOneStore: true with the store's code.
    virtual bool selectOneStore(std::string& storeId);
    // fmStoreDisp.SelectStoreToGrid: the grid emptied, then one row per chosen store.
    virtual bool selectStoreToGrid(QTableWidget* grid);
    // frmCombo.PickItem over the item names containing filter: true with the
    // name picked.
    virtual bool pickItem(const std::string& filter, std::string& item);
    // The open-file dialog; Qt's filter form ("單品資料(*.csv)"). True and the path when one was chosen.
    virtual bool openFile(QString& path, const QString& filter);
    // 檢視LOG's window over a store's log (not waited for).
    virtual void viewLog(const QString& path);
    // What an item import from file changed, in a box the operator closes.
    virtual void importSummary(const Report& imported, const QString& file);
    // A file shown by the desktop's program for its type.
    virtual bool openUrl(const QUrl& url);

    // How a dialog's reading of the books reaches the engine's thread and
    // comes back (the window's); none: read here.
    void setEngine(std::function<void(const std::function<void()>&)> engine) { engine_ = std::move(engine); }

    frmSure& sureDialog();
    frmMsg& msgDialog();
    frmNumKey& numKeyDialog();
    frmANumKey& aNumKeyDialog();

private:
    Session& session_;
    QWidget* owner_;
    std::function<void(const std::function<void()>&)> engine_;
    std::unique_ptr<frmSure> sure_;
    std::unique_ptr<frmMsg> msg_;
    std::unique_ptr<frmNumKey> numKey_;
    std::unique_ptr<frmANumKey> aNumKey_;
};

}  // namespace kestro::gui
