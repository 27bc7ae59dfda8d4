// The box an item import ends with: its counts, the names menuitem does not
// hold, and those names saved as a file the import reads back.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "gui/dialogs/importsummary.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

using gui::ImportSummaryDialog;

Report summaryOf(long lines, long updated, std::vector<std::string> notFound, const char* readAs = "Big5 (CP950)") {
    Report s;
    s.command = "import-items";
    s.add("lines", lines);
    s.add("names", updated);
    s.unmatched = std::move(notFound);
    s.notes = {readAs};
    return s;
}

TEST(ImportSummaryBox, SaysWhatTheImportChangedAndSavesTheNamesNotFound) {
    ImportSummaryDialog box(summaryOf(1200, 1150, {"無此品", "O'Neil 派"}), "/tmp/items.csv");
    auto* name = box.findChild<QLabel*>("lblFile");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString("items.csv · 以 Big5 (CP950) 讀取"));
    EXPECT_EQ(box.counts()->text(), QString("讀取 1200 行 · 更新品名 1150 筆 · 找不到品名 2 個"));
    ASSERT_EQ(box.list()->count(), 2);
    EXPECT_EQ(box.list()->item(0)->text(), QString("無此品"));
    EXPECT_EQ(box.list()->item(1)->text(), QString("O'Neil 派"));
    EXPECT_TRUE(box.saveButton()->isEnabled());

    TempDir dir;
    const std::string file = dir.file("notfound.csv");
    box.saveNotFound(file);
    EXPECT_EQ(readBytes(file), crlfBig5("品名,代碼\n無此品,\nO'Neil 派,\n"));
}

// A name Big5 lacks comes back as "?" from a CP950 file and matches nothing:
// the list of a UTF-8 import is saved as UTF-8.
TEST(ImportSummaryBox, TheNamesOfAUtf8ImportAreSavedAsUtf8) {
    ImportSummaryDialog box(summaryOf(2, 1, {"𠮷野家", "無此品"}, "UTF-8"), "/tmp/items.csv");
    TempDir dir;
    const std::string file = dir.file("notfound.csv");
    box.saveNotFound(file);
    EXPECT_EQ(readBytes(file), "品名,代碼\r\n𠮷野家,\r\n無此品,\r\n");
}

TEST(ImportSummaryBox, WithEveryNameFoundThereIsNothingToSave) {
    ImportSummaryDialog box(summaryOf(3, 3, {}), "/tmp/items.csv");
    EXPECT_EQ(box.counts()->text(), QString("讀取 3 行 · 更新品名 3 筆 · 找不到品名 0 個"));
    EXPECT_FALSE(box.saveButton()->isEnabled());
    EXPECT_TRUE(box.list()->isHidden());
}

TEST(ImportSummaryBox, AFolderThatCannotBeWrittenThrows) {
    ImportSummaryDialog box(summaryOf(1, 0, {"無此品"}), "/tmp/items.csv");
    EXPECT_ANY_THROW(box.saveNotFound("/nonexistent-folder/notfound.csv"));
}

}  // namespace
}  // namespace kestro::test
