#pragma once
// fmStoreDisp: the modal store picker, one store or many, stores grouped
// under their sales zones.
#include <QColor>
#include <functional>
#include <string>

#include "core/app/session.h"
#include "core/db/stores.h"
#include "gui/dialogs/modaldialog.h"

class QCheckBox;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestro::gui {

class fmStoreDisp : public ModalDialog {
    Q_OBJECT
    Session& session_;

public:
    // The back colour of a chosen store (&HFFFF80).
    static inline const QColor kMarked{0x80, 0xFF, 0xFF};

    explicit fmStoreDisp(Session& session, QWidget* parent = nullptr);

    // The one dialog the program keeps (made on first use, hidden after each use).
    static fmStoreDisp& shared(Session& session, QWidget* parent);
    // One store: true with its code in storeId (and its zone in zoneNo when given).
    static bool SelectOneStore(Session& session, QWidget* parent, std::string& storeId, std::string* zoneNo = nullptr);
    // Many stores: grid emptied, then on true one row per chosen store, the code in column 0.
    static bool SelectStoreToGrid(Session& session, QWidget* parent, QTableWidget* grid);

    // Many-store mode on this dialog: true when the operator confirmed a pick.
    bool SelectStore();
    // One-store mode on this dialog: on true ZoneNo and StoreID hold the store.
    bool SelectOneStore();
    // SelectStore, copying the marked store codes into grid (emptied first).
    bool SelectStoreToGrid(QTableWidget* grid);
    // Refills the list from the head office, read on the engine's thread.
    void StoreDisp();
    // How a reading of the books reaches the engine's thread and comes back
    // (the window's); none: read here.
    using Engine = std::function<void(const std::function<void()>&)>;
    static void setEngine(Engine engine);
    // Fills the list from a listing read elsewhere (demo pictures).
    void showListing(const StoreListing& listing);

    // The store last picked.
    std::string ZoneNo;
    std::string StoreID;

    // The controls, for the window's tests.
    QTreeWidget* list() const { return fgList_; }
    QCheckBox* selectAllBox() const { return chkSelectStoreAll_; }
    QPushButton* okButton() const { return cmdOK_; }
    QPushButton* cancelButton() const { return cmdCancel_; }
    // The row of a store code, or null.
    QTreeWidgetItem* storeRow(const std::string& storeId) const;
    static bool isStoreRow(const QTreeWidgetItem* row);
    static bool isMarked(const QTreeWidgetItem* row);

    void reject() override;

private:
    bool select(const std::string& mode, const char* tag);
    void fgList_Click(QTreeWidgetItem* row);
    void cmdOK_Click();
    void chkSelectStoreAll_Click(bool ticked);
    static void setMarked(QTreeWidgetItem* row, bool marked);
    static Engine& engine();
    bool storeRightAsked_ = false;

    QTabWidget* tab_;
    QTreeWidget* fgList_;
    QCheckBox* chkSelectStoreAll_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;

    std::string mode_;        // "SelectStore" or "SelectOneStore"
    std::string resultFlag_;  // "", "Y" or "N"
    bool storeRight_ = false;
    bool cancelled_ = false;
};

}  // namespace kestro::gui
