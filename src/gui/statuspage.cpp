/*
 * Shows a grid of stores by business days, each cell giving an export state as a word, a colour
 * and a tooltip, and lets the operator re-export days from it. read() fetches a Reading from the
 * head-office connection, reconnecting when asked, and showReading turns it into show() or
 * showNothing(). show() keeps the StatusGrid in grid_, which the double-click and 重試失敗 consult to
 * pick store and day pairs. The first column, kEarlierColumn, sums each store's older pending
 * days; day column c+1 shows grid_.days[c]. reExportCells runs the chosen pairs inside
 * host_.runEngine, then has the host refresh the grid and reports on the status bar.
 */
#include "gui/statuspage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/orders/reexport.h"
#include "gui/pagehost.h"

namespace kestro::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A word as well as a colour, for whoever cannot tell red from green.
QString wordOf(StoreDay::State s) {
    switch (s) {
        case StoreDay::State::Done: return "完成";
        case StoreDay::State::Due: return "待轉";
        case StoreDay::State::Failed: return "失敗";
        case StoreDay::State::Waiting: return "待歸檔";
        case StoreDay::State::Idle:
        case StoreDay::State::None: break;
    }
    return {};
}

// A None cell gets only the store, the day and a note that ERPLog has nothing. lastDate is cut to
// its first 19 characters. The double-click hint is added for Failed and Due only, the two states
// fgStatus_DblClick acts on.
QString tipOf(const std::string& store, const std::string& day, const StoreDay& c) {
    QString tip = q(store) + "  " + q(day);
    if (c.state == StoreDay::State::None) return tip + "\n沒有ERPLog資料";
    tip += "\n轉出次數: " + QString::number(c.exportCount);
    tip += "\n最後轉檔時間: " + (c.lastDate.empty() ? QString("-") : q(c.lastDate.substr(0, 19)));
    tip += "\n備註: " + (c.remark.empty() ? QString("-") : q(c.remark));
    if (c.state == StoreDay::State::Waiting) tip += "\n已標記,待歸檔:檔案留在交接記錄中,下次轉檔時歸檔";
    if (c.state == StoreDay::State::Failed || c.state == StoreDay::State::Due) tip += "\n(按兩下重新轉檔)";
    return tip;
}

// The cell shows the count of earlier pending days, painted as Failed when any of them failed and
// as Due otherwise. The tooltip lists at most ten; with 13 days it lists ten and adds "另有 3 個".
QTableWidgetItem* earlierItem(const std::string& store, const EarlierDays& e) {
    auto* item = new QTableWidgetItem(e.days.empty() ? QString() : QString::number(e.days.size()));
    item->setTextAlignment(Qt::AlignCenter);
    if (e.days.empty()) {
        item->setToolTip(q(store) + "\n之前沒有待轉的營業日");
        return item;
    }
    item->setBackground(StatusPage::colorOf(e.failed > 0 ? StoreDay::State::Failed : StoreDay::State::Due));
    QString tip = q(store) + QString("\n更早待轉的營業日 %1 個").arg(e.days.size());
    if (e.failed > 0) tip += QString("(含失敗 %1 個)").arg(e.failed);
    constexpr size_t kListed = 10;
    for (size_t i = 0; i < e.days.size() && i < kListed; ++i) tip += "\n" + q(e.days[i]);
    if (e.days.size() > kListed) tip += QString("\n… 另有 %1 個").arg(e.days.size() - kListed);
    tip += "\n(按兩下全部重新轉檔)";
    item->setToolTip(tip);
    return item;
}

}  // namespace

// Idle and None give an invalid QColor, which show() tests with isValid and leaves unpainted.
QColor StatusPage::colorOf(StoreDay::State s) {
    switch (s) {
        case StoreDay::State::Done: return QColor(0x7c, 0xcf, 0x7c);
        case StoreDay::State::Due: return QColor(0xc8, 0xc8, 0xc8);
        case StoreDay::State::Failed: return QColor(0xe8, 0x5c, 0x5c);
        case StoreDay::State::Waiting: return QColor(0xf0, 0xd0, 0x60);
        case StoreDay::State::Idle:
        case StoreDay::State::None: break;
    }
    return {};
}

// Starts empty through showNothing, so 重試失敗 is disabled until a grid with a failed cell is shown.
StatusPage::StatusPage(Session& session, PageHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    setObjectName("pageStatus");
    lblCounts = new QLabel(this);
    lblCounts->setObjectName("lblCounts");
    cmdRetryFailed = new QPushButton("重試失敗", this);
    cmdRetryFailed->setObjectName("cmdRetryFailed");
    cmdRefresh = new QPushButton("重新整理", this);
    cmdRefresh->setObjectName("cmdRefresh");
    fgStatus = new QTableWidget(this);
    fgStatus->setObjectName("fgStatus");
    // Cells cannot be edited; a double-click therefore reaches fgStatus_DblClick instead of
    // opening an editor.
    fgStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgStatus->setSelectionMode(QAbstractItemView::SingleSelection);
    fgStatus->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fgStatus->horizontalHeader()->setMinimumSectionSize(36);
    auto* head = new QHBoxLayout;
    head->addWidget(lblCounts, 1);
    head->addWidget(cmdRefresh);
    head->addWidget(cmdRetryFailed);
    auto* top = new QVBoxLayout(this);
    top->addLayout(head);
    top->addWidget(fgStatus, 1);
    showNothing({});
    connect(fgStatus, &QTableWidget::cellDoubleClicked, this, &StatusPage::fgStatus_DblClick);
    connect(cmdRetryFailed, &QPushButton::clicked, this, &StatusPage::cmdRetryFailed_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &StatusPage::cmdRefresh_Click);
}

// grid_ is emptied as well, so a double-click or 重試失敗 afterwards finds no store or day to act on.
void StatusPage::showNothing(const QString& why) {
    grid_ = {};
    fgStatus->clear();
    fgStatus->setRowCount(0);
    fgStatus->setColumnCount(0);
    lblCounts->setText(why);
    cmdRetryFailed->setEnabled(false);
}

// With 7 days the table gets 8 columns, the earlier one first; with no days it gets none, and the
// rows are left without items. A day of at least ten characters is headed by the five characters
// from index 5, a shorter one is shown whole.
void StatusPage::show(StatusGrid grid) {
    grid_ = std::move(grid);
    fgStatus->clear();
    const int dayColumns = static_cast<int>(grid_.days.size());
    fgStatus->setRowCount(static_cast<int>(grid_.stores.size()));
    fgStatus->setColumnCount(dayColumns == 0 ? 0 : dayColumns + 1);
    QStringList days{"更早"}, stores;
    // The year is in the tooltip; the header holds the month and day.
    for (const std::string& d : grid_.days) days << q(d.size() >= 10 ? d.substr(5, 5) : d);
    for (const std::string& s : grid_.stores) stores << q(s);
    if (dayColumns > 0) fgStatus->setHorizontalHeaderLabels(days);
    fgStatus->setVerticalHeaderLabels(stores);
    if (dayColumns > 0)
        fgStatus->horizontalHeaderItem(kEarlierColumn)
            ->setToolTip("最近" + QString::number(dayColumns) + "個營業日之前待轉的營業日");
    for (int c = 0; c < dayColumns; ++c)
        fgStatus->horizontalHeaderItem(c + 1)->setToolTip(q(grid_.days[static_cast<size_t>(c)]));
    // grid_.earlier and grid_.cells are indexed by row without bounds checks, so the grid must
    // carry one entry per store and one cell per day.
    for (int r = 0; r < fgStatus->rowCount() && dayColumns > 0; ++r) {
        const auto store = static_cast<size_t>(r);
        fgStatus->setItem(r, kEarlierColumn, earlierItem(grid_.stores[store], grid_.earlier[store]));
        for (int c = 0; c < dayColumns; ++c) {
            const StoreDay& d = grid_.cells[store][static_cast<size_t>(c)];
            auto* item = new QTableWidgetItem(wordOf(d.state));
            item->setTextAlignment(Qt::AlignCenter);
            if (QColor color = colorOf(d.state); color.isValid()) item->setBackground(color);
            item->setToolTip(tipOf(grid_.stores[store], grid_.days[static_cast<size_t>(c)], d));
            fgStatus->setItem(r, c + 1, item);
        }
    }
    // The grid shows the last days; the counts are of every day, as kestro-cli status gives them.
    QString counts =
        QString("最近%1個營業日 | 全部: 已完成 %2 · 待轉 %3").arg(dayColumns).arg(grid_.done).arg(grid_.due);
    if (grid_.failed > 0) counts += QString("(含失敗 %1)").arg(grid_.failed);
    if (grid_.waiting > 0) counts += QString(" · 已標記,待歸檔 %1").arg(grid_.waiting);
    lblCounts->setText(counts);
    // The button follows the failed cells in view, not grid_.failed, which counts every day;
    // failed days only in the earlier column do not enable it.
    bool failedShown = false;
    for (const auto& line : grid_.cells)
        for (const StoreDay& d : line) failedShown |= d.state == StoreDay::State::Failed;
    cmdRetryFailed->setEnabled(failedShown);
}

// Column kEarlierColumn maps to day -1 and gives null, as does any row or day out of range.
const StoreDay* StatusPage::cell(int row, int column) const {
    const int day = column - 1;
    if (row < 0 || day < 0 || static_cast<size_t>(row) >= grid_.cells.size()) return nullptr;
    const auto& line = grid_.cells[static_cast<size_t>(row)];
    return static_cast<size_t>(day) < line.size() ? &line[static_cast<size_t>(day)] : nullptr;
}

// why is set when no head-office connection is open or ERPLog is missing; read becomes true only
// once statusGrid has returned.
StatusPage::Reading StatusPage::read(Session& session, bool reconnect) {
    Reading r;
    trap(session, "fmKestro_refreshStatus", [&] {
        if (reconnect) reopenHeadOffice(session);
        if (!session.mainConn || !session.mainConn->isOpen()) {
            r.why = "尚未連線總部資料庫,請按「重新整理」";
            return;
        }
        if (!DBTableExists(session.mainConn, "ERPLog")) {
            r.why = "尚無作業記錄檔(ERPLog),請先啟動服務";
            return;
        }
        r.grid = statusGrid(session);
        r.read = true;
    });
    return r;
}

// A Reading with neither read set nor a reason leaves the page as it was.
void StatusPage::showReading(const Reading& reading) {
    if (reading.read) {
        show(reading.grid);
        // The head office answered: its failure of before is no longer true.
        if (host_.statusText() == connectFailureText("HQX")) session_.op().status("", false);
    } else if (!reading.why.empty()) {
        showNothing(QString::fromStdString(reading.why));
    }
}

void StatusPage::refreshStatus() { host_.refreshStatus(); }

// Refused while the engine is busy or a pass is working, so the refresh never runs beside them.
void StatusPage::cmdRefresh_Click() {
    trap(session_, "fmKestro_cmdRefresh_Click", [&] {
        if (host_.engineBusy() || host_.passWorking()) {
            session_.op().status("作業中,請稍候", false);
            return;
        }
        host_.refreshStatus(true);
    });
}

// Nothing runs while the host refuses because the service runs. The first failed day's reason is
// taken from the first non-empty list, in the order unreachable, failed, refused, waiting, else
// from stopped. If the engine did not run or the head office could not be reopened, the page
// neither refreshes nor reports.
void StatusPage::reExportCells(const std::vector<std::pair<std::string, std::string>>& storeDays) {
    if (host_.refuseWhileServiceRuns()) return;
    int done = 0;
    bool linked = false;
    std::string why;  // the first reason a day did not go
    const bool ran = host_.runEngine([&] {
        linked = reopenHeadOffice(session_);
        if (!linked) return;
        for (const auto& [store, day] : storeDays) {
            const Report r = reExportDay(session_, {day, store});
            // ok() as a bool adds 1 for each day re-exported.
            done += r.ok();
            if (r.ok() || !why.empty()) continue;
            for (const auto* items : {&r.unreachable, &r.failed, &r.refused, &r.waiting})
                if (why.empty() && !items->empty()) why = items->front().why;
            if (why.empty()) why = r.stopped;
        }
    });
    if (!ran || !linked) return;
    host_.refreshStatus();
    // A single day that succeeded is reported by the refreshed grid alone. Otherwise, for example
    // five pairs with three done give "完成 3, 未完成 2", followed by the first reason.
    if (storeDays.size() > 1 || done == 0) {
        std::string said = "重新轉檔 " + std::to_string(storeDays.size()) + " 個分店營業日: 完成 " +
                           std::to_string(done) + ", 未完成 " +
                           std::to_string(storeDays.size() - static_cast<size_t>(done));
        if (!why.empty()) said += " (" + why + ")";
        session_.op().status(said, false);
    }
}

// A double-click on the earlier column re-exports every earlier pending day of that store; on a
// day column only a Failed or Due cell is re-exported. column - 1 is a valid day index there,
// since cell() returned non-null.
void StatusPage::fgStatus_DblClick(int row, int column) {
    trap(session_, "fmKestro_fgStatus_DblClick", [&] {
        if (row < 0 || static_cast<size_t>(row) >= grid_.stores.size()) return;
        const std::string& store = grid_.stores[static_cast<size_t>(row)];
        if (column == kEarlierColumn) {
            std::vector<std::pair<std::string, std::string>> days;
            for (const std::string& d : grid_.earlier[static_cast<size_t>(row)].days) days.emplace_back(store, d);
            if (!days.empty()) reExportCells(days);
            return;
        }
        const StoreDay* c = cell(row, column);
        if (!c || (c->state != StoreDay::State::Failed && c->state != StoreDay::State::Due)) return;
        reExportCells({{store, grid_.days[static_cast<size_t>(column - 1)]}});
    });
}

// Every failed cell in view is collected, row by row and day by day, and all of them are
// re-exported in one engine run.
void StatusPage::cmdRetryFailed_Click() {
    trap(session_, "fmKestro_cmdRetryFailed_Click", [&] {
        std::vector<std::pair<std::string, std::string>> failed;
        for (size_t r = 0; r < grid_.cells.size(); ++r)
            for (size_t c = 0; c < grid_.cells[r].size(); ++c)
                if (grid_.cells[r][c].state == StoreDay::State::Failed)
                    failed.emplace_back(grid_.stores[r], grid_.days[c]);
        if (failed.empty()) return;
        reExportCells(failed);
    });
}

}  // namespace kestro::gui
