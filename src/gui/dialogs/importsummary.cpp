/*
 * A dialog that summarises one item import from its Report. It shows the file name, the encoding
 * the import read it in, the counts of lines read and names updated, and the list of names missing
 * from menuitem. The Save button asks for a path and writes those names as a CSV in the same
 * encoding, through saveNotFound and notFoundCsv. The dialog keeps its own copy of the report, so
 * it does not depend on the caller's report after construction.
 */
#include "gui/dialogs/importsummary.h"

#include "gui/dialogs/dialoghost.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/util/codec.h"
#include "core/util/fileio.h"

namespace kestro::gui {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ImportSummaryDialog::ImportSummaryDialog(const Report& imported, const QString& file, QWidget* parent)
    : QDialog(parent), imported_(imported) {
    setObjectName("ImportSummary");
    setWindowTitle("匯入單品資料");
    // The report's first note is taken as the encoding name, empty when there are no notes. utf8_
    // is true only for exactly "UTF-8"; anything else, including no note at all, is saved through
    // toAnsi.
    const std::string readAs = imported.notes.empty() ? std::string() : imported.notes.front();
    utf8_ = readAs == "UTF-8";
    const std::vector<std::string>& notFound = imported.unmatched;
    // As the log has it; brackets around "Big5 (CP950)" would nest.
    auto* lblFile =
        new QLabel(QFileInfo(file).fileName() + (readAs.empty() ? "" : " · 以 " + q(readAs) + " 讀取"), this);
    lblFile->setObjectName("lblFile");
    // The first two counts come from the report's "lines" and "names" entries; the third is the
    // size of the unmatched list.
    lblCounts_ = new QLabel(QString("讀取 %1 行 · 更新品名 %2 筆 · 找不到品名 %3 個")
                                .arg(imported.count("lines"))
                                .arg(imported.count("names"))
                                .arg(notFound.size()),
                            this);
    lblCounts_->setObjectName("lblCounts");
    auto* lblList =
        new QLabel(notFound.empty() ? "每個品名都在單品資料(menuitem)中。" : "單品資料(menuitem)中找不到的品名:", this);
    lstNotFound_ = new QListWidget(this);
    lstNotFound_->setObjectName("lstNotFound");
    for (const std::string& name : notFound) lstNotFound_->addItem(q(name));
    // With no unmatched names, the list is hidden, Save is disabled and the window opens shorter
    // (160 instead of 360 pixels).
    lstNotFound_->setVisible(!notFound.empty());
    lblSaved_ = new QLabel(this);
    lblSaved_->setObjectName("lblSaved");
    lblSaved_->setWordWrap(true);
    cmdSave_ = new QPushButton("另存CSV…", this);
    cmdSave_->setObjectName("cmdSaveNotFound");
    cmdSave_->setEnabled(!notFound.empty());
    auto* cmdClose = new QPushButton("關閉", this);
    cmdClose->setObjectName("cmdClose");
    cmdClose->setDefault(true);
    connect(cmdSave_, &QPushButton::clicked, this, &ImportSummaryDialog::save);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave_);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(lblCounts_);
    layout->addWidget(lblList);
    layout->addWidget(lstNotFound_, 1);
    layout->addWidget(lblSaved_);
    layout->addLayout(buttons);
    resize(460, notFound.empty() ? 160 : 360);
}

std::string ImportSummaryDialog::notFoundCsv(const std::vector<std::string>& names, bool utf8) {
    // The import's own layout: a header, then name,code with the code to fill in.
    std::string text = "品名,代碼\r\n";
    // Each name is followed by a comma and an empty code field. For example, names A and B give
    // "品名,代碼\r\nA,\r\nB,\r\n".
    for (const std::string& name : names) text += name + ",\r\n";
    // A name Big5 cannot hold would come back as "?" and match nothing.
    return utf8 ? text : toAnsi(text);
}

void ImportSummaryDialog::saveNotFound(const std::string& path) const {
    // Any exception from the write reaches the caller; save catches it.
    replaceFileAtomically(path, notFoundCsv(imported_.unmatched, utf8_));
}

void ImportSummaryDialog::save() {
    const QString path = runFileDialog(this, "另存找不到的品名", "ItemNotFound.csv", "CSV(*.csv)", QFileDialog::AnyFile,
                                       QFileDialog::AcceptSave);
    // An empty path means the file dialog was cancelled, so nothing is written.
    if (path.isEmpty()) return;
    try {
        // encodeName turns the Qt path into the local file-system encoding for the std::string
        // interface.
        saveNotFound(QFile::encodeName(path).toStdString());
        lblSaved_->setText("已另存到 " + path + (utf8_ ? "(UTF-8)" : "(Big5)"));
    } catch (const std::exception& e) {
        // On failure the saved-path label keeps its earlier text, and a warning shows the path and
        // the error.
        QMessageBox::warning(this, "匯入單品資料", "無法寫入 " + path + ":\n" + QString::fromStdString(e.what()));
    }
}

}  // namespace kestro::gui
