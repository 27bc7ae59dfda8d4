#include "gui/dialogs/importsummary.h"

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

ImportSummaryDialog::ImportSummaryDialog(const ImportSummary& summary, const QString& file, QWidget* parent)
    : QDialog(parent), summary_(summary) {
    setObjectName("ImportSummary");
    setWindowTitle("匯入單品資料");
    // As the log has it; brackets around "Big5 (CP950)" would nest.
    auto* lblFile = new QLabel(
        QFileInfo(file).fileName() + (summary.readAs.empty() ? "" : " · 以 " + q(summary.readAs) + " 讀取"), this);
    lblFile->setObjectName("lblFile");
    lblCounts_ = new QLabel(QString("讀取 %1 行 · 更新品名 %2 筆 · 找不到品名 %3 個")
                                .arg(summary.linesRead)
                                .arg(summary.namesUpdated)
                                .arg(summary.notFound.size()),
                            this);
    lblCounts_->setObjectName("lblCounts");
    auto* lblList = new QLabel(summary.notFound.empty() ? "每個品名都在單品資料(menuitem)中。"
                                                        : "單品資料(menuitem)中找不到的品名:",
                               this);
    lstNotFound_ = new QListWidget(this);
    lstNotFound_->setObjectName("lstNotFound");
    for (const std::string& name : summary.notFound) lstNotFound_->addItem(q(name));
    lstNotFound_->setVisible(!summary.notFound.empty());
    cmdSave_ = new QPushButton("另存CSV…", this);
    cmdSave_->setObjectName("cmdSaveNotFound");
    cmdSave_->setEnabled(!summary.notFound.empty());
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
    layout->addLayout(buttons);
    resize(460, summary.notFound.empty() ? 160 : 360);
}

std::string ImportSummaryDialog::notFoundCsv(const std::vector<std::string>& names) {
    // The import's own layout: a header, then name,code with the code to fill in.
    std::string text = "品名,代碼\r\n";
    for (const std::string& name : names) text += name + ",\r\n";
    return toAnsi(text);
}

void ImportSummaryDialog::saveNotFound(const std::string& path) const {
    replaceFileAtomically(path, notFoundCsv(summary_.notFound));
}

void ImportSummaryDialog::save() {
    const QString path = QFileDialog::getSaveFileName(this, "另存找不到的品名", "ItemNotFound.csv", "CSV(*.csv)");
    if (path.isEmpty()) return;
    try {
        saveNotFound(QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "匯入單品資料", "無法寫入 " + path + ":\n" + QString::fromStdString(e.what()));
    }
}

}  // namespace kestro::gui
