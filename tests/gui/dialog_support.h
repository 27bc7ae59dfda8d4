#pragma once
// Driving the modal dialogs from a test: clicks on rows and cells, and a
// head office loaded with the fixtures.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "core/db/connect.h"
#include "support/pgdb.h"

namespace kestro::test {

inline void clickRow(QTreeWidget* tree, QTreeWidgetItem* row) {
    ASSERT_NE(row, nullptr);
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
}

inline void clickCell(QTableWidget* grid, int row, int column) {
    QModelIndex cell = grid->model()->index(row, column);
    ASSERT_TRUE(cell.isValid());
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

// The head office of the fixtures, connected as MainConn.
class HeadOfficeTest : public ::testing::Test {
protected:
    void SetUp() override {
        hqx.load("hqx_schema.sql");
        hqx.load("hqx_data.sql");
        ASSERT_TRUE(ConnectServer("HQX", MainConn()));
    }
    ProgramFolder folder;
    PgDatabase hqx{"HQX"};
};

}  // namespace kestro::test
