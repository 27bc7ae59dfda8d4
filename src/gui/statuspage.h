#pragma once
#include "core/app/session.h"
// The page 轉檔狀態: stores by the last business dates of ERPLog, coloured
// done, due or failed, with their counts. A failed or due cell re-exports its
// store-day; 重試失敗 every failed one; 重新整理 connects when needed and reads again.
#include <QColor>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "core/export/service/status.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kestro::gui {

class PageHost;

class StatusPage : public QWidget {
    Q_OBJECT
    Session& session_;

public:
    StatusPage(Session& session, PageHost& host, QWidget* parent = nullptr);

    // The grid and the count line show this grid.
    void show(StatusGrid grid);
    // No grid to show, and why.
    void showNothing(const QString& why);
    const StatusGrid& grid() const { return grid_; }
    // The store-day of a cell, or null outside the days (the first column
    // holds the days due before them).
    const StoreDay* cell(int row, int column) const;
    // The column of the days due before the grid's.
    static constexpr int kEarlierColumn = 0;
    // What a reading of the books gives the page: the grid, or why there is none.
    struct Reading {
        bool read = false;
        StatusGrid grid;
        std::string why;
    };
    // Reads ERPLog when the head office is connected (reconnecting first
    // when asked); on the engine's thread: no widget is touched.
    static Reading read(Session& session, bool reconnect);
    void showReading(const Reading& reading);
    // Reads ERPLog again, through the window (on the engine's thread).
    void refreshStatus();

    static QColor colorOf(StoreDay::State s);

public slots:
    void fgStatus_DblClick(int row, int column);
    void cmdRetryFailed_Click();
    void cmdRefresh_Click();

private:
    // Re-exports the store-days (store, day) and reads the page again.
    void reExportCells(const std::vector<std::pair<std::string, std::string>>& storeDays);

    PageHost& host_;
    QLabel* lblCounts;
    QPushButton* cmdRetryFailed;
    QPushButton* cmdRefresh;
    QTableWidget* fgStatus;
    StatusGrid grid_;
};

}  // namespace kestro::gui
