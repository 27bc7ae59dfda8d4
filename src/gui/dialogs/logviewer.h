#pragma once
// 檢視LOG: a store's log shown in our own window, decoded from CP950, with a
// find box; a button hands the file to the desktop's program.
#include <QDialog>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestro::gui {

class LogViewer : public QDialog {
    Q_OBJECT
public:
    explicit LogViewer(QWidget* parent = nullptr);

    // Shows the file; false, and why in the find line, when it cannot be read.
    bool load(const QString& path);
    // The find box's text after the cursor, from the top again past the end.
    // False (and "找不到" said) when the text is nowhere.
    bool findNext();
    // A word on the find line (a failure of the viewer's own).
    void say(const QString& text);

    QPlainTextEdit* view() const { return view_; }
    QLineEdit* findBox() const { return txtFind_; }
    QLabel* findStatus() const { return lblFind_; }
    QPushButton* openButton() const { return cmdOpen_; }

signals:
    void openExternally(const QUrl& url);

private:
    QPlainTextEdit* view_;
    QLineEdit* txtFind_;
    QLabel* lblFind_;
    QPushButton* cmdOpen_;
    QPushButton* cmdClose_;
    QString path_;
};

}  // namespace kestro::gui
