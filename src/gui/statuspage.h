#pragma once
// The page 轉檔狀態: stores by the last business dates of ERPLog, coloured
// done, due or failed, with their counts (the commands are in gui/commands.cpp).
#include <QColor>
#include <QWidget>

#include "core/export/service/status.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kestro::gui {

class StatusPage : public QWidget {
    Q_OBJECT
public:
    explicit StatusPage(QWidget* parent = nullptr);

    // The grid and the count line show this grid.
    void show(StatusGrid grid);
    // No grid to show, and why.
    void showNothing(const QString& why);
    const StatusGrid& grid() const { return grid_; }
    // The store-day of a cell, or null outside the grid.
    const StoreDay* cell(int row, int column) const;

    static QColor colorOf(StoreDay::State s);

    QLabel* lblCounts;
    QPushButton* cmdRetryFailed;
    QPushButton* cmdRefresh;
    QTableWidget* fgStatus;

private:
    StatusGrid grid_;
};

}  // namespace kestro::gui
