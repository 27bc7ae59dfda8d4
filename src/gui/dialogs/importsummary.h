#pragma once
// What an item import changed: lines read, names updated, and the names that
// menuitem does not hold, which can be saved as a CSV to mend the file.
#include <QDialog>
#include <string>

#include "core/items/maintenance.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kestro::gui {

class ImportSummaryDialog : public QDialog {
    Q_OBJECT
public:
    ImportSummaryDialog(const ImportSummary& summary, const QString& file, QWidget* parent = nullptr);

    // The names not found, one a line under a header, CP950 with CR LF as
    // the import reads them; throws when the file cannot be written.
    void saveNotFound(const std::string& path) const;
    static std::string notFoundCsv(const std::vector<std::string>& names);

    QLabel* counts() const { return lblCounts_; }
    QListWidget* list() const { return lstNotFound_; }
    QPushButton* saveButton() const { return cmdSave_; }

private:
    void save();

    ImportSummary summary_;
    QLabel* lblCounts_;
    QListWidget* lstNotFound_;
    QPushButton* cmdSave_;
};

}  // namespace kestro::gui
