// The unmatched-item list and its file ItemErr.csv.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/items/itemcodes.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

// Fixture whose helper reads the unmatched list back as name and code pairs in list order, so each
// test compares the whole contents at once.
class ItemErrTest : public ProgramTest {
protected:
    std::vector<std::pair<std::string, std::string>> rows() {
        std::vector<std::pair<std::string, std::string>> r;
        // Every ItemErr(session) reaches the same list through the session, so rows sees each
        // earlier report, setCode, clear and load.
        for (const auto& row : ItemErr(session).copy()) r.emplace_back(row.name, row.code);
        return r;
    }
};

TEST_F(ItemErrTest, EachNameIsListedOnceAndSavedInBig5) {
    // Five reports hold three exact copies of one name. The expected file lists that name once,
    // where it first appeared, and keeps the copy with a trailing blank as a separate row.
    // Duplicates are therefore matched byte for byte, with no trimming.
    for (const char* n : {"芒果冰", "Joe's 布丁", "芒果冰", "芒果冰 ", "芒果冰"}) ItemErr(session).report(n);
    // Index 1 is the second distinct name, so setCode counts from zero over the list without its
    // duplicates.
    ItemErr(session).setCode(1, "P100");

    SaveItemErr(session);

    // A header row comes first and every line ends in CRLF. A name without a code keeps its empty
    // field after the comma, and the apostrophe is written without quoting.
    EXPECT_EQ(readBytes(dir.file("ItemErr.csv")), big5("品名,代碼\r\n芒果冰,\r\nJoe's 布丁,P100\r\n芒果冰 ,\r\n"));
}

TEST_F(ItemErrTest, AnEmptyListLeavesTheFileAlone) {
    writeBytes(dir.file("ItemErr.csv"), big5("品名,代碼\r\n舊品項,\r\n"));
    // With nothing reported, the save leaves the file as it was instead of writing only a header.
    SaveItemErr(session);
    EXPECT_EQ(readBytes(dir.file("ItemErr.csv")), big5("品名,代碼\r\n舊品項,\r\n"));
}

TEST_F(ItemErrTest, LoadReadsNameAndCodeTrimmedAndSkipsEmptyLines) {
    // Blanks around both fields go, the empty line is skipped, and a third field after the code is
    // ignored.
    writeBytes(dir.file("ItemErr.csv"), big5("品名,代碼\r\n 紅茶 , T001 \r\n\r\n綠茶,\r\n蛋糕,C600,extra\r\n"));
    // This row is absent from the expected list, so a load replaces the list rather than adding to
    // it.
    ItemErr(session).report("will be replaced");

    LoadItemErr(session);

    EXPECT_EQ(rows(),
              (std::vector<std::pair<std::string, std::string>>{{"紅茶", "T001"}, {"綠茶", ""}, {"蛋糕", "C600"}}));
    EXPECT_EQ(rec.statuses.back(), "處理完成");
    EXPECT_EQ(rec.statuses.front(), "已載入1行");
    // Every line here has a comma, so nothing reaches the error log.
    EXPECT_EQ(errLog(), "");
}

// Stopping there would let the next save drop every row after it.
TEST_F(ItemErrTest, ALineWithoutCommaIsSkippedWithOneEntry) {
    writeBytes(dir.file("ItemErr.csv"), big5("品名,代碼\r\n紅茶,T001\r\n沒有逗號\r\n綠茶,\r\n"));

    LoadItemErr(session);

    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{{"紅茶", "T001"}, {"綠茶", ""}}));
    // The comma-less line costs one error entry under the load's tag, and the rows on both sides
    // of it are kept.
    EXPECT_EQ(countOf(errLog(), big5("處理程序: (fmKestro_LoadItemErr)")), 1u);
}

TEST_F(ItemErrTest, ANameHoldingALineBreakDoesNotCostTheRowsAfterIt) {
    // The middle name carries a CRLF of its own. After a save, clear, load and second save, the
    // rows on either side of it still come back first and last.
    for (const char* n : {"紅茶", "兩\r\n行", "綠茶"}) ItemErr(session).report(n);
    SaveItemErr(session);
    ItemErr(session).clear();

    LoadItemErr(session);
    SaveItemErr(session);

    auto kept = rows();
    EXPECT_EQ(kept.front(), (std::pair<std::string, std::string>{"紅茶", ""}));
    EXPECT_EQ(kept.back(), (std::pair<std::string, std::string>{"綠茶", ""}));
    // No file named ItemErr.csv.tmp remains after the saves.
    EXPECT_FALSE(std::filesystem::exists(dir.file("ItemErr.csv.tmp")));
}

TEST_F(ItemErrTest, AMissingFileKeepsTheList) {
    ItemErr(session).report("芒果冰");
    // With no file to read, the load keeps the reported name instead of emptying the list.
    LoadItemErr(session);
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace kestro::test
