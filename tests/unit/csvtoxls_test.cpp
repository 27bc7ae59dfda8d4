// Loading a comma-separated list into a workbook, read back by python3-xlrd.
#include <gtest/gtest.h>

#include <cstring>

#include "core/export/invoice/csvtoxls.h"
#include "core/util/fileio.h"
#include "core/xls/internal.h"
#include "support/fixtures.h"
#include "support/xlsdump.h"

namespace kestro::test {
namespace {

class CsvToXlsTest : public ProgramTest {
protected:
    // A csv file in CP950 with CR LF, from lines given as UTF-8.
    std::string csv(const std::string& name, std::initializer_list<const char*> lines) {
        std::string text;
        for (const char* l : lines) text += std::string(l) + "\r\n";
        std::string path = dir.file(name);
        writeBytes(path, big5(text));
        return path;
    }
    // Loads into sheet 1 of the csv's own workbook; the workbook's path.
    std::string load(const std::string& path, int titleLines = 2) {
        std::string msg, xls;
        EXPECT_TRUE(CSVToXLS(session, path, msg, xls, 1, "清單", titleLines)) << msg;
        EXPECT_EQ(msg, "");
        return xls;
    }
};

TEST_F(CsvToXlsTest, ANewWorkbookHoldsEveryFieldAsAText) {
    std::string path = csv("A20260410.txt", {"\"送件年月\",用戶代號,'所屬'", "", "0001,  1050,\"\",''", "a,b,c"});

    std::string xls = load(path);

    EXPECT_EQ(xls, dir.file("A20260410.xls"));
    EXPECT_EQ(xlsDump(xls),
              "sheet 清單\n"
              "送件年月\t用戶代號\t所屬\n"
              "\n"
              "0001\t  1050\t\"\"\n"
              "a\tb\tc\n");
    EXPECT_TRUE(FileExists(path));  // the caller decides about the list
}

TEST_F(CsvToXlsTest, AppendingGoesBelowTheFilledRowsWithoutTheTitleLines) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> first, second;
        int titleLines;
        const char* sheet;
    } cases[] = {
        {"title and header skipped",
         {"名單", "h1,h2", "r1,x", "r2,y"},
         {"名單", "h1,h2", "r3,z"},
         2,
         "名單\nh1\th2\nr1\tx\nr2\ty\nr3\tz\n"},
        {"only A1 filled: from row 3", {"名單"}, {"名單", "h1,h2", "d1", "d2"}, 2, "名單\n\nd1\nd2\n"},
        {"a list without a title loses its header only",
         {"h1,h2", "v1,w1"},
         {"h1,h2", "v2,w2"},
         1,
         "h1\th2\nv1\tw1\nv2\tw2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = csv("B.txt", c.first);
        removeFile(dir.file("B.xls"));
        load(path, c.titleLines);
        csv("B.txt", c.second);

        std::string xls = load(path, c.titleLines);

        EXPECT_EQ(xlsDump(xls), std::string("sheet 清單\n") + c.sheet);
    }
}

TEST_F(CsvToXlsTest, ALaterSheetNumberAddsTheSheetsBeforeIt) {
    std::string path = csv("C.txt", {"x,y"}), msg, xls;
    ASSERT_TRUE(CSVToXLS(session, path, msg, xls, 2, "銷項發票"));
    EXPECT_EQ(xlsDump(xls), "sheet Sheet1\nsheet 銷項發票\nx\ty\n");
}

TEST_F(CsvToXlsTest, AMissingListOrAnUnreadableWorkbookIsAFailure) {
    std::string msg, xls;
    EXPECT_FALSE(CSVToXLS(session, dir.file("gone.txt"), msg, xls, 1, "清單"));
    EXPECT_EQ(msg, "要轉換的CSV檔不存在," + dir.file("gone.txt"));
    EXPECT_EQ(countOf(opLog(), big5(" => 要轉換的CSV檔不存在," + dir.file("gone.txt") + "\r\n")), 1u);
    EXPECT_FALSE(FileExists(dir.file("gone.xls")));
    EXPECT_EQ(errLog(), "");

    std::string path = csv("D.txt", {"h", "v"});
    const std::string junk = "not a workbook, but somebody's file";
    writeBytes(dir.file("D.xls"), junk);
    msg.clear();
    xls.clear();
    EXPECT_FALSE(CSVToXLS(session, path, msg, xls, 1, "清單"));
    EXPECT_EQ(readBytes(dir.file("D.xls")), junk);
    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "basMS_Excel_CSVToXLS");
    EXPECT_EQ(entries[0].code, " 13");
    EXPECT_EQ(msg, entries[0].description);
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
}

// A workbook edited in a spreadsheet program holds what the reader does not
// carry (here a number cell and a formula's cached record): rewriting it
// from its texts would lose them, so it stays byte for byte and the list
// goes to a workbook beside it, whole with its title lines.
TEST_F(CsvToXlsTest, AWorkbookHoldingMoreThanItsTextsStaysAndTheListGoesBeside) {
    auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    auto record = [&](uint16_t type, const std::string& data) {
        return le16(type) + le16(static_cast<uint16_t>(data.size())) + data;
    };
    std::string stream = xls::detail::buildWorkbookStream({{"清單", {{"名單"}, {"h1", "h2"}, {"r1", "x"}}}});
    std::string number(8, '\0');
    const double v = 42;
    std::memcpy(number.data(), &v, 8);
    stream.insert(stream.size() - 4, record(0x0203, le16(2) + le16(2) + le16(15) + number));
    const std::string edited = xls::detail::buildCompound(stream);
    writeBytes(dir.file("E.xls"), edited);
    writeBytes(dir.file("E-2.xls"), "an older list beside it");
    std::string path = csv("E.txt", {"名單", "h1,h2", "r2,y"}), msg, book, aside;

    ASSERT_TRUE(CSVToXLS(session, path, msg, book, 1, "清單", 2, &aside)) << msg;

    EXPECT_EQ(readBytes(dir.file("E.xls")), edited);
    EXPECT_EQ(aside, dir.file("E.xls"));
    EXPECT_EQ(book, dir.file("E-3.xls"));
    EXPECT_EQ(xlsDump(book), "sheet 清單\n名單\nh1\th2\nr2\ty\n");
    EXPECT_NE(opLog().find(big5("未更動;清單另存為" + dir.file("E-3.xls"))), std::string::npos);

    // A workbook this program wrote is appended to in place, as before.
    std::string again = csv("E.txt", {"名單", "h1,h2", "r3,z"});
    std::string book2 = dir.file("E-3.xls");
    ASSERT_TRUE(CSVToXLS(session, again, msg, book2, 1, "清單", 2, &aside)) << msg;
    EXPECT_EQ(aside, "");
    EXPECT_EQ(xlsDump(book2), "sheet 清單\n名單\nh1\th2\nr2\ty\nr3\tz\n");
}

}  // namespace
}  // namespace kestro::test
