/*
 * Shows one log file read-only, unwrapped and in a fixed-pitch font, with a find row above it and
 * two buttons below. load reads the file up to a byte cap, converts it with fromAnsi and shows it
 * from the top with the focus in the find box. findNext searches forward from the cursor and wraps
 * to the top once. The label beside the find box is the one status line for search notes, read
 * failures and say(). The open button hands the path stored by load to whoever listens to
 * openExternally.
 */
#include "gui/dialogs/logviewer.h"

#include <QFile>

#include "core/util/error.h"
#include "core/util/fileio.h"
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/util/codec.h"

namespace kestro::gui {

LogViewer::LogViewer(QWidget* parent) : QDialog(parent) {
    setObjectName("LogViewer");
    setWindowTitle("檢視LOG");
    view_ = new QPlainTextEdit(this);
    view_->setObjectName("txtLog");
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Columns of a log line up only in a fixed-pitch face.
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtFind_ = new QLineEdit(this);
    txtFind_->setObjectName("txtFind");
    txtFind_->setPlaceholderText("尋找 (Enter 找下一個)");
    txtFind_->setClearButtonEnabled(true);
    lblFind_ = new QLabel(this);
    lblFind_->setObjectName("lblFind");
    lblFind_->setMinimumWidth(160);
    cmdOpen_ = new QPushButton("以預設程式開啟", this);
    cmdOpen_->setObjectName("cmdOpenExternal");
    cmdClose_ = new QPushButton("關閉", this);
    cmdClose_->setObjectName("cmdClose");
    // Enter belongs to the find box, not to a default button.
    for (QPushButton* b : {cmdOpen_, cmdClose_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* find = new QHBoxLayout;
    find->addWidget(new QLabel("尋找", this));
    find->addWidget(txtFind_, 1);
    find->addWidget(lblFind_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOpen_);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose_);
    auto* top = new QVBoxLayout(this);
    top->addLayout(find);
    top->addWidget(view_, 1);
    top->addLayout(buttons);

    connect(txtFind_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // Any edit of the needle wipes an earlier "not found" or wrap note, so the label never
    // describes a search that no longer matches the box.
    connect(txtFind_, &QLineEdit::textChanged, lblFind_, &QLabel::clear);
    connect(cmdOpen_, &QPushButton::clicked, this, [this] {
        // path_ is empty until load runs, so a click before any load emits nothing.
        if (!path_.isEmpty()) emit openExternally(QUrl::fromLocalFile(path_));
    });
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::close);
    resize(820, 560);
}

namespace {
// A day's log of one store is some hundred kilobytes.
constexpr size_t kMaxShownLogBytes = 64u << 20;
}  // namespace

bool LogViewer::load(const QString& path) {
    // The path and title are stored before the read, so after a failed load they still name that
    // file and the open button still emits it.
    path_ = path;
    setWindowTitle("檢視LOG - " + QFileInfo(path).fileName());
    std::string bytes;
    try {
        // Never through a link or from a pipe, and not without end.
        bytes = readFile(QFile::encodeName(path).toStdString(), kMaxShownLogBytes);
    } catch (const Error& e) {
        // Clearing the view keeps a previous file's text from standing under a failed load's name.
        view_->clear();
        lblFind_->setText("無法讀取: " + QString::fromStdString(e.description()));
        return false;
    }
    QString text = QString::fromStdString(fromAnsi(bytes));
    // Windows line ends become a single "\n", so "a\r\nb" shows as two lines with no stray "\r".
    text.replace("\r\n", "\n");
    view_->setPlainText(text);
    // Searches start after the cursor, so putting it at the start lets the first Enter find the
    // first match in the file.
    view_->moveCursor(QTextCursor::Start);
    lblFind_->clear();
    txtFind_->setFocus();
    return true;
}

void LogViewer::say(const QString& text) { lblFind_->setText(text); }

bool LogViewer::findNext() {
    const QString needle = txtFind_->text();
    lblFind_->clear();
    // An empty needle searches nothing and leaves the label blank.
    if (needle.isEmpty()) return false;
    if (view_->find(needle)) return true;
    // Past the end: once more from the top.
    const QTextCursor kept = view_->textCursor();
    view_->moveCursor(QTextCursor::Start);
    if (view_->find(needle)) {
        lblFind_->setText("已從頭開始尋找");
        return true;
    }
    view_->setTextCursor(kept);
    lblFind_->setText("找不到「" + needle + "」");
    return false;
}

}  // namespace kestro::gui
