#pragma once
// frmCombo: the pick list, rows read by the core from which one click picks one.
#include <string>

#include "core/app/session.h"
#include "core/db/connection.h"
#include "gui/dialogs/modaldialog.h"

class QPushButton;
class QTableWidget;
class QToolButton;

namespace kestro::gui {

// The records into grid below its header row, one column per field; true
// when there was at least one.
bool FGLoad(Session& session, QTableWidget* grid, const Rowset& rows);

class frmCombo : public ModalDialog {
    Q_OBJECT
    Session& session_;

public:
    // Rows that cmdBottom moves the list by.
    static constexpr int kPage = 7;

    explicit frmCombo(Session& session, QWidget* parent = nullptr);

    // The one pick list the program keeps.
    static frmCombo& shared(Session& session, QWidget* parent);
    // Lists the rows; true with the first column of the clicked row in item.
    static bool PickItem(Session& session, QWidget* parent, const Rowset& rows, std::string& item);

    // On this dialog: as the static PickItem; item is left alone without a pick.
    bool PickItem(const Rowset& rows, std::string& item);
    // Fills the list from records read elsewhere (demo pictures).
    void showRows(const Rowset& rows);

    // The controls, for the window's tests.
    QTableWidget* grid() const { return fgCode_; }
    QToolButton* bottomButton() const { return cmdBottom_; }
    QPushButton* cancelButton() const { return cmdCancel_; }
    // The first data row in view (0-based).
    int topRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fgCode_Click(const QPoint& at);
    void cmdBottom_Click();
    void setHeader();

    QTableWidget* fgCode_;
    QToolButton* cmdBottom_;
    QPushButton* cmdCancel_;
    bool picked_ = false;
    std::string pickedValue_;
};

}  // namespace kestro::gui
