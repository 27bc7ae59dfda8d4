/*
 * Runs the store picker: a tree of sales zones, each with its stores beneath it, rebuilt on every
 * use from a listing read through the engine hook. The static entry points go through one shared
 * dialog per session. select() resets the mode and the result flag, refills the tree and runs the
 * dialog modally. A click on a store row records ZoneNo and StoreID and sets the flag to "Y". In
 * many-store mode the click also toggles a mark, kept in a data role and shown as a back colour,
 * and SelectStoreToGrid later copies the marked codes out.
 */
#include "gui/dialogs/fmstoredisp.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <exception>

#include "core/app/log.h"

namespace kestro::gui {

namespace {
// Zone rows carry "X" and store rows "I" under kTagRole, and kMarkRole holds a store row's mark as
// a bool; both roles sit on column 0.
constexpr int kTagRole = Qt::UserRole;
constexpr int kMarkRole = Qt::UserRole + 1;
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

fmStoreDisp::fmStoreDisp(Session& session, QWidget* parent) : ModalDialog(parent), session_(session) {
    setObjectName("fmStoreDisp");
    setWindowTitle(QString::fromUtf8("選擇分店"));
    tab_ = new QTabWidget(this);
    fgList_ = new QTreeWidget;
    fgList_->setObjectName("fgList");
    fgList_->setColumnCount(3);
    fgList_->setHeaderLabels({QString::fromUtf8("區域別"), QString::fromUtf8("店代號"), QString::fromUtf8("店名")});
    // The marks are the selection: a highlight would hide the colour of the current row.
    fgList_->setSelectionMode(QAbstractItemView::NoSelection);
    // A single click on a zone row already opens or closes it in fgList_Click.
    fgList_->setExpandsOnDoubleClick(false);
    fgList_->setUniformRowHeights(true);
    tab_->addTab(fgList_, QString::fromUtf8("分店"));

    chkSelectStoreAll_ = new QCheckBox(QString::fromUtf8("選擇所有的分店"));
    chkSelectStoreAll_->setObjectName("chkSelectStoreAll");
    cmdOK_ = new QPushButton(QString::fromUtf8("確定"));
    cmdOK_->setObjectName("cmdOK");
    // Neither button is an auto default, so Enter does not press them.
    cmdOK_->setAutoDefault(false);
    cmdCancel_ = new QPushButton(QString::fromUtf8("&X取消"));
    cmdCancel_->setObjectName("cmdCancel");
    cmdCancel_->setAutoDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(chkSelectStoreAll_);
    bar->addStretch();
    bar->addWidget(cmdOK_);
    bar->addWidget(cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tab_);
    layout->addLayout(bar);
    resize(360, 440);

    connect(fgList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) { fgList_Click(row); });
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(chkSelectStoreAll_, &QCheckBox::clicked, this, [this](bool ticked) { chkSelectStoreAll_Click(ticked); });
}

// One hook is shared by every fmStoreDisp, held in a function-local static so it exists before any
// dialog does; it stays empty until setEngine is called.
fmStoreDisp::Engine& fmStoreDisp::engine() {
    static Engine e;
    return e;
}

void fmStoreDisp::setEngine(Engine e) { engine() = std::move(e); }

fmStoreDisp& fmStoreDisp::shared(Session& session, QWidget* parent) {
    static QPointer<fmStoreDisp> dialog;
    // A dialog made for another session is deleted, after which the QPointer reads null and a new
    // one is built for this session. Otherwise the same dialog is reused, along with its cached
    // store right.
    if (dialog && &dialog->session_ != &session) delete dialog;
    if (!dialog) dialog = new fmStoreDisp(session, parent);
    return *dialog;
}

bool fmStoreDisp::SelectOneStore(Session& session, QWidget* parent, std::string& storeId, std::string* zoneNo) {
    fmStoreDisp& d = shared(session, parent);
    // ZoneNo and StoreID are copied out only on true, so storeId and zoneNo keep their old values
    // on a cancel.
    if (!d.SelectOneStore()) return false;
    storeId = d.StoreID;
    if (zoneNo) *zoneNo = d.ZoneNo;
    return true;
}

bool fmStoreDisp::SelectStoreToGrid(Session& session, QWidget* parent, QTableWidget* grid) {
    return shared(session, parent).SelectStoreToGrid(grid);
}

bool fmStoreDisp::SelectStore() { return select("SelectStore", "SelectStore"); }

bool fmStoreDisp::SelectOneStore() { return select("SelectOneStore", "SelectOneStore"); }

bool fmStoreDisp::select(const std::string& mode, const char* tag) {
    try {
        mode_ = mode;
        // Each run starts with no result; StoreDisp then rebuilds the tree, so the marks from the
        // last run go too.
        resultFlag_.clear();
        cancelled_ = false;
        StoreDisp();
        runModal();
        if (cancelled_) return false;
        // Only a store click or the select-all box sets resultFlag_, so OK with nothing clicked
        // closes the dialog but yields false; unticking select-all on a filled list sets "N",
        // which also yields false.
        return resultFlag_ == "Y";
    } catch (const std::exception& e) {
        ShowError(session_, tag, e);
    }
    return false;
}

bool fmStoreDisp::SelectStoreToGrid(QTableWidget* grid) {
    try {
        // The grid is emptied before the dialog runs, so a cancel leaves it empty.
        grid->setRowCount(0);
        if (!SelectStore()) return false;
        if (grid->columnCount() < 1) grid->setColumnCount(1);
        // Walks every row in tree order, zones and stores alike, and appends column 1 (the store
        // code) of each marked store row.
        for (QTreeWidgetItemIterator it(fgList_); *it; ++it) {
            if (!isStoreRow(*it) || !isMarked(*it)) continue;
            int r = grid->rowCount();
            grid->insertRow(r);
            grid->setItem(r, 0, new QTableWidgetItem((*it)->text(1)));
        }
        return true;
    } catch (const std::exception& e) {
        ShowError(session_, "SelectStoreToGrid", e);
    }
    return false;
}

void fmStoreDisp::StoreDisp() {
    fgList_->clear();
    StoreListing listing;
    // The read goes through the hook when one is set and runs here otherwise; listing is captured
    // by reference and is filled once read has run. storeRightPresent is asked only on the first
    // read of this dialog and cached after that.
    auto read = [&] {
        if (!storeRightAsked_) storeRight_ = storeRightPresent(session_);
        storeRightAsked_ = true;
        listing = kestro::StoreDisp(session_, storeRight_);
    };
    if (engine())
        engine()(read);
    else
        read();
    showListing(listing);
}

void fmStoreDisp::showListing(const StoreListing& listing) {
    fgList_->clear();
    for (const StoreZone& zone : listing.zones) {
        // A zone row shows the zone number in column 0 only, in bold.
        auto* zoneRow = new QTreeWidgetItem(fgList_, {q(zone.zoneNo), QString()});
        zoneRow->setData(0, kTagRole, "X");
        QFont bold = zoneRow->font(0);
        bold.setBold(true);
        zoneRow->setFont(0, bold);
        for (size_t i = 0; i < zone.storeIds.size(); ++i) {
            const std::string& id = zone.storeIds[i];
            // Names pair with codes by index; a code with no name at its index gets an empty name.
            const std::string name = i < zone.storeNames.size() ? zone.storeNames[i] : std::string();
            auto* storeRow = new QTreeWidgetItem(zoneRow, {q(zone.zoneNo), q(id), q(name)});
            storeRow->setData(0, kTagRole, "I");
            setMarked(storeRow, false);
        }
    }
    // Zones open: a chain has few stores, and they are what the operator is after.
    fgList_->expandAll();
    fgList_->resizeColumnToContents(0);
    fgList_->resizeColumnToContents(1);
    fgList_->resizeColumnToContents(2);
}

QTreeWidgetItem* fmStoreDisp::storeRow(const std::string& storeId) const {
    for (QTreeWidgetItemIterator it(fgList_); *it; ++it)
        if (isStoreRow(*it) && (*it)->text(1) == q(storeId)) return *it;
    return nullptr;
}

bool fmStoreDisp::isStoreRow(const QTreeWidgetItem* row) { return row && row->data(0, kTagRole).toString() == "I"; }

// A null row reads as unmarked.
bool fmStoreDisp::isMarked(const QTreeWidgetItem* row) { return row && row->data(0, kMarkRole).toBool(); }

void fmStoreDisp::setMarked(QTreeWidgetItem* row, bool marked) {
    row->setData(0, kMarkRole, marked);
    // Only columns 0 and 1 are coloured, and unmarking puts back the default brush.
    for (int c = 0; c < 2; ++c) row->setBackground(c, marked ? QBrush(kMarked) : QBrush());
}

void fmStoreDisp::fgList_Click(QTreeWidgetItem* row) {
    try {
        if (!row) return;
        // A click on a zone row only opens or closes it and records nothing.
        if (!isStoreRow(row)) {
            row->setExpanded(!row->isExpanded());
            return;
        }
        ZoneNo = row->text(0).toStdString();
        StoreID = row->text(1).toStdString();
        resultFlag_ = "Y";
        // In one-store mode the click itself closes the dialog with that store. In many-store mode
        // it toggles the row's mark and the dialog stays open.
        if (mode_ == "SelectOneStore") {
            accept();
            return;
        }
        setMarked(row, !isMarked(row));
    } catch (const std::exception& e) {
        ShowError(session_, "fmStoreDisp_fgList_Click", e);
    }
}

void fmStoreDisp::cmdOK_Click() {
    try {
        QTreeWidgetItem* row = fgList_->currentItem();
        if (!row) {
            // With no current row, OK closes the dialog only while select-all is ticked, and does
            // nothing otherwise.
            if (chkSelectStoreAll_->isChecked()) accept();
            return;
        }
        // A zone row as the current row leaves the dialog open.
        if (!isStoreRow(row)) return;
        ZoneNo = row->text(0).toStdString();
        StoreID = row->text(1).toStdString();
        accept();
    } catch (const std::exception& e) {
        ShowError(session_, "fmStoreDisp_cmdOK_Click", e);
    }
}

void fmStoreDisp::chkSelectStoreAll_Click(bool ticked) {
    try {
        resultFlag_ = "Y";
        // On an empty list the flag stays "Y". Otherwise ticking gives "Y" and unticking gives
        // "N", and every store row is marked or unmarked to match.
        if (fgList_->topLevelItemCount() > 0) resultFlag_ = ticked ? "Y" : "N";
        for (QTreeWidgetItemIterator it(fgList_); *it; ++it)
            if (isStoreRow(*it)) setMarked(*it, ticked);
    } catch (const std::exception& e) {
        ShowError(session_, "fmStoreDisp_chkSelectStoreAll_Click", e);
    }
}

void fmStoreDisp::reject() {
    // Set before closing, so select returns false even when an earlier store click has set
    // resultFlag_ to "Y"; this holds for the cancel button and Escape alike.
    cancelled_ = true;
    QDialog::reject();
}

}  // namespace kestro::gui
