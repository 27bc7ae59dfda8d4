#pragma once
// Driving the modal dialogs from a test: clicks on rows and cells.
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

}  // namespace kestro::test
