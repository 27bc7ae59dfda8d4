#include "gui/statuspage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestro::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A word as well as a colour, for whoever cannot tell red from green.
QString wordOf(StoreDay::State s) {
    switch (s) {
        case StoreDay::State::Done: return "完成";
        case StoreDay::State::Due: return "待轉";
        case StoreDay::State::Failed: return "失敗";
        case StoreDay::State::Idle:
        case StoreDay::State::None: break;
    }
    return {};
}

QString tipOf(const std::string& store, const std::string& day, const StoreDay& c) {
    QString tip = q(store) + "  " + q(day);
    if (c.state == StoreDay::State::None) return tip + "\n沒有ERPLog資料";
    tip += "\nExportCount: " + QString::number(c.exportCount);
    tip += "\nLastDate: " + (c.lastDate.empty() ? QString("-") : q(c.lastDate.substr(0, 19)));
    tip += "\nRemark: " + (c.remark.empty() ? QString("-") : q(c.remark));
    if (c.state == StoreDay::State::Failed || c.state == StoreDay::State::Due) tip += "\n(按兩下重新轉檔)";
    return tip;
}

}  // namespace

QColor StatusPage::colorOf(StoreDay::State s) {
    switch (s) {
        case StoreDay::State::Done: return QColor(0x7c, 0xcf, 0x7c);
        case StoreDay::State::Due: return QColor(0xc8, 0xc8, 0xc8);
        case StoreDay::State::Failed: return QColor(0xe8, 0x5c, 0x5c);
        case StoreDay::State::Idle:
        case StoreDay::State::None: break;
    }
    return {};
}

StatusPage::StatusPage(QWidget* parent) : QWidget(parent) {
    setObjectName("pageStatus");
    lblCounts = new QLabel(this);
    lblCounts->setObjectName("lblCounts");
    cmdRetryFailed = new QPushButton("重試失敗", this);
    cmdRetryFailed->setObjectName("cmdRetryFailed");
    cmdRefresh = new QPushButton("重新整理", this);
    cmdRefresh->setObjectName("cmdRefresh");
    fgStatus = new QTableWidget(this);
    fgStatus->setObjectName("fgStatus");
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
}

void StatusPage::showNothing(const QString& why) {
    grid_ = {};
    fgStatus->clear();
    fgStatus->setRowCount(0);
    fgStatus->setColumnCount(0);
    lblCounts->setText(why);
    cmdRetryFailed->setEnabled(false);
}

void StatusPage::show(StatusGrid grid) {
    grid_ = std::move(grid);
    fgStatus->clear();
    fgStatus->setRowCount(static_cast<int>(grid_.stores.size()));
    fgStatus->setColumnCount(static_cast<int>(grid_.days.size()));
    QStringList days, stores;
    // The year is in the tooltip; the header holds the month and day.
    for (const std::string& d : grid_.days) days << q(d.size() >= 10 ? d.substr(5, 5) : d);
    for (const std::string& s : grid_.stores) stores << q(s);
    fgStatus->setHorizontalHeaderLabels(days);
    fgStatus->setVerticalHeaderLabels(stores);
    for (int c = 0; c < static_cast<int>(grid_.days.size()); ++c)
        fgStatus->horizontalHeaderItem(c)->setToolTip(q(grid_.days[static_cast<size_t>(c)]));
    for (int r = 0; r < fgStatus->rowCount(); ++r)
        for (int c = 0; c < fgStatus->columnCount(); ++c) {
            const StoreDay& d = grid_.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            auto* item = new QTableWidgetItem(wordOf(d.state));
            item->setTextAlignment(Qt::AlignCenter);
            if (QColor color = colorOf(d.state); color.isValid()) item->setBackground(color);
            item->setToolTip(tipOf(grid_.stores[static_cast<size_t>(r)], grid_.days[static_cast<size_t>(c)], d));
            fgStatus->setItem(r, c, item);
        }
    lblCounts->setText(QString("已完成 %1 · 待轉 %2 · 失敗 %3").arg(grid_.done).arg(grid_.due).arg(grid_.failed));
    cmdRetryFailed->setEnabled(grid_.failed > 0);
}

const StoreDay* StatusPage::cell(int row, int column) const {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= grid_.cells.size()) return nullptr;
    const auto& line = grid_.cells[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < line.size() ? &line[static_cast<size_t>(column)] : nullptr;
}

}  // namespace kestro::gui
