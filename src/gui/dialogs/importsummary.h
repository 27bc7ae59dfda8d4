#pragma once
// What an item import changed: lines read, names updated, and the names that
// menuitem does not hold, which can be saved as a CSV to mend the file.
#include <QDialog>
#include <string>

#include "core/app/report.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kestro::gui {

class ImportSummaryDialog : public QDialog {
    Q_OBJECT
public:
    // The import's report: lines read, rows changed, the names not found,
    // the encoding it read the file in (its first note).
    ImportSummaryDialog(const Report& imported, const QString& file, QWidget* parent = nullptr);

    // The names not found, one a line under a header, with CR LF, in the
    // import's own encoding (UTF-8 for a UTF-8 file, else CP950), as the
    // import reads them again; throws when the file cannot be written.
    void saveNotFound(const std::string& path) const;
    static std::string notFoundCsv(const std::vector<std::string>& names, bool utf8);

    QLabel* counts() const { return lblCounts_; }
    QListWidget* list() const { return lstNotFound_; }
    QPushButton* saveButton() const { return cmdSave_; }

private:
    void save();

    Report imported_;
    bool utf8_;
    QLabel* lblCounts_;
    QLabel* lblSaved_;
    QListWidget* lstNotFound_;
    QPushButton* cmdSave_;
};

}  // namespace kestro::gui
