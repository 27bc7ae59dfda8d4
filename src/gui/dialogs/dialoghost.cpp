/*
 * Opens every dialog the pages use on behalf of one owner window. The four simple ones (sure,
 * message, numeric and alphanumeric keys) are made on first use and kept for the host's lifetime.
 * Pickers and file dialogs are built per call. File dialogs go through runFileDialog, which forces
 * Qt's own dialog so the PlainColumns proxy can rewrite size and date cells. pickItem reads its
 * rows through the engine hook when one is set.
 */
#include "gui/dialogs/dialoghost.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

#include "core/items/maintenance.h"
#include "gui/dialogs/fmstoredisp.h"
#include "gui/dialogs/frmanumkey.h"
#include "gui/dialogs/frmcombo.h"
#include "gui/dialogs/frmfgdate.h"
#include "gui/dialogs/frmmsg.h"
#include "gui/dialogs/frmnumkey.h"
#include "gui/dialogs/frmsure.h"
#include "gui/dialogs/importsummary.h"
#include "gui/dialogs/logviewer.h"

namespace kestro::gui {

DialogHost::DialogHost(Session& session, QWidget* owner) : session_(session), owner_(owner) {}
DialogHost::~DialogHost() = default;

frmSure& DialogHost::sureDialog() {
    // Made on first use and then reused. Settings left on the dialog, such as masking, therefore
    // carry over to the next caller unless reset.
    if (!sure_) sure_ = std::make_unique<frmSure>(session_, owner_);
    return *sure_;
}
frmMsg& DialogHost::msgDialog() {
    if (!msg_) msg_ = std::make_unique<frmMsg>(session_, owner_);
    return *msg_;
}
frmNumKey& DialogHost::numKeyDialog() {
    if (!numKey_) numKey_ = std::make_unique<frmNumKey>(session_, owner_);
    return *numKey_;
}
frmANumKey& DialogHost::aNumKeyDialog() {
    if (!aNumKey_) aNumKey_ = std::make_unique<frmANumKey>(session_, owner_);
    return *aNumKey_;
}

bool DialogHost::sure(const QString& message, const QString& title, bool okOnly, const Rowset* list) {
    return sureDialog().SHOWMSG(message, title, okOnly ? frmSure::Buttons::OkOnly : frmSure::Buttons::OkCancel, list);
}

void DialogHost::msg(const QString& message, int seconds) { msgDialog().SHOWMSG(message, seconds); }

bool DialogHost::numKey(QString& input, const QString& head, const QString& initial) {
    return numKeyDialog().ShowInput2(input, head, initial);
}

bool DialogHost::aNumKey(QString& input, const QString& head, const QString& initial, bool masked) {
    frmANumKey& k = aNumKeyDialog();
    k.setMasked(masked);
    bool ok = k.ShowInput2(input, head, initial);
    // Masking is switched off again so a later aNumKey call without the flag does not inherit a
    // masked field.
    k.setMasked(false);
    return ok;
}

namespace {

// The size and the date of a file as this program writes them: Qt's zh_TW
// formats print a stray "B" for the time of day and "byte" for the unit.
class PlainColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Only display text for a QFileSystemModel source is rewritten. Column 3 becomes the program's
    // own date form, and column 1 becomes the size of a file (folders keep the default). For
    // example, 900 bytes shows as "900 位元組", 1536 as "1.5 KB" (1536/1024), and 3145728 as "3.0
    // MB".
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex at = mapToSource(index);
        if (index.column() == 3) return files->lastModified(at).toString("yyyy/MM/dd HH:mm");
        if (index.column() == 1 && !files->isDir(at)) {
            const qint64 n = files->size(at);
            if (n < 1024) return QString("%1 位元組").arg(n);
            if (n < 1024 * 1024) return QString("%1 KB").arg(n / 1024.0, 0, 'f', 1);
            return QString("%1 MB").arg(n / (1024.0 * 1024.0), 0, 'f', 1);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

QString runFileDialog(QWidget* owner, const QString& title, const QString& start, const QString& filter,
                      QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
    QFileDialog dialog(owner, title, start, filter);
    dialog.setAcceptMode(accept);
    // Qt applies a proxy model and exposes its "treeView" child only in its own widget dialog; a
    // native dialog would ignore both the columns and the header sizing below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(mode);
    // In Directory mode files are hidden as well, so only folders can be picked.
    if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setProxyModel(new PlainColumns(&dialog));
    dialog.resize(880, 520);
    // The size, the type and the date whole; the name takes the rest.
    if (auto* tree = dialog.findChild<QTreeView*>("treeView")) {
        QHeaderView* head = tree->header();
        head->setStretchLastSection(false);
        for (int c = 0; c < head->count(); ++c)
            head->setSectionResizeMode(c, c == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // Cancel and an empty selection both return an empty string, which every caller here reads as
    // "nothing picked".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

bool DialogHost::selectDir(QString& folder) {
    QString picked = runFileDialog(owner_, "選擇轉入檔案目錄", folder, {}, QFileDialog::Directory);
    if (picked.isEmpty()) return false;
    // A longer folder path is cut to its first 260 characters.
    folder = picked.left(260);
    return true;
}

void DialogHost::errorBox(const QString& text) {
    QMessageBox box(QMessageBox::Warning, "Kestro", text, QMessageBox::Ok, owner_);
    box.exec();
}

bool DialogHost::pickDate(std::string& day, const std::optional<std::string>& start) {
    std::string display;
    if (!frmFgDate::PickDate(session_, owner_, display, start)) return false;
    // The display style may drop the century (ROC years, "YYMMDD"); the
    // calendar's own label holds the day itself.
    day = frmFgDate::shared(session_, owner_).dateLabel()->text().toStdString();
    return true;
}

bool DialogHost::selectOneStore(std::string& storeId) { return fmStoreDisp::SelectOneStore(session_, owner_, storeId); }

bool DialogHost::selectStoreToGrid(QTableWidget* grid) {
    return fmStoreDisp::SelectStoreToGrid(session_, owner_, grid);
}

void DialogHost::viewLog(const QString& path) {
    auto* viewer = new LogViewer(owner_);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(viewer, &LogViewer::openExternally, viewer, [this, viewer](const QUrl& url) {
        // Where no desktop opener exists the call fails without a word of its own.
        if (!openUrl(url)) viewer->say("無法以預設程式開啟此檔案(這台電腦沒有設定開啟文字檔的程式)");
    });
    viewer->load(path);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void DialogHost::importSummary(const Report& imported, const QString& file) {
    ImportSummaryDialog box(imported, file, owner_);
    box.exec();
}

// When an engine hook is set, the name query runs through it (the same runner the pages use);
// otherwise it runs here on the calling thread. An empty filter goes to itemNameRows unchanged.
bool DialogHost::pickItem(const std::string& filter, std::string& item) {
    Rowset rows;
    const auto read = [&] { rows = itemNameRows(session_, filter); };
    if (engine_)
        engine_(read);
    else
        read();
    return frmCombo::PickItem(session_, owner_, rows, item);
}

bool DialogHost::openFile(QString& path, const QString& filter) {
    QString picked = runFileDialog(owner_, "開啟", path, filter, QFileDialog::ExistingFile);
    if (picked.isEmpty()) return false;
    path = picked;
    return true;
}

// Returns false when the desktop has no opener for the URL; viewLog turns that into a message in
// its viewer.
bool DialogHost::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace kestro::gui
