// Path splitting, fixed-width fields in CP950 bytes, CSV unquoting, the codec, bytes made printable.
#include <gtest/gtest.h>

#include "core/util/codec.h"
#include "core/util/text.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// One table row: a path, then the file name, folder and extension-free path that GetFileName,
// GetPath and GetFileNameNoExt must each return for it.
struct PathCase {
    std::string path, fileName, folder, noExt;
};

class PathTable : public ::testing::TestWithParam<PathCase> {};

// All three splitters see the same path, so each row fixes how they agree on the last separator
// and the last dot: for "C:\\x.y\\file" the folder stops at the last backslash, yet
// GetFileNameNoExt cuts at the dot inside the folder name and returns "C:\\x".
TEST_P(PathTable, Splits) {
    const auto& c = GetParam();
    EXPECT_EQ(GetFileName(c.path), c.fileName);
    EXPECT_EQ(GetPath(c.path), c.folder);
    EXPECT_EQ(GetFileNameNoExt(c.path), c.noExt);
}

// Rows cover empty input, no folder, either separator and both mixed, and a trailing separator
// (empty file name, folder without it, path kept whole with nothing to strip). For "d/e\\f.tar.gz"
// only the last dot goes, leaving "d/e\\f.tar".
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTable,
    ::testing::Values(PathCase{"", "", "", ""}, PathCase{"a.txt", "a.txt", "", "a"},
                      PathCase{"dir/a.txt", "a.txt", "dir", "dir/a"},
                      PathCase{"C:\\out\\A20260305.txt", "A20260305.txt", "C:\\out", "C:\\out\\A20260305"},
                      // a path whose only separator leads comes back whole
                      PathCase{"\\a.txt", "\\a.txt", "", "\\a"}, PathCase{"/a.txt", "/a.txt", "", "/a"},
                      PathCase{"/srv/ftp/", "", "/srv/ftp", "/srv/ftp/"},
                      PathCase{"C:\\x.y\\file", "file", "C:\\x.y", "C:\\x"},
                      PathCase{"d/e\\f.tar.gz", "f.tar.gz", "d/e", "d/e\\f.tar"},
                      PathCase{"資料/訂單.csv", "訂單.csv", "資料", "資料/訂單"}));

// value is UTF-8 text, while width counts bytes after conversion to CP950, where each Chinese
// character takes two; right and left are the expected PadRight and PadLeft results, still in
// UTF-8.
struct PadCase {
    std::string value;
    size_t width;
    std::string right, left;
};

class PadTable : public ::testing::TestWithParam<PadCase> {};

// Beside the exact strings, each result converted with toAnsi must be exactly width bytes long,
// which is what lets the field sit at a fixed position in a record.
TEST_P(PadTable, FillsExactlyWidthBytes) {
    const auto& c = GetParam();
    EXPECT_EQ(PadRight(c.value, c.width), c.right);
    EXPECT_EQ(PadLeft(c.value, c.width), c.left);
    EXPECT_EQ(toAnsi(PadRight(c.value, c.width)).size(), c.width);
    EXPECT_EQ(toAnsi(PadLeft(c.value, c.width)).size(), c.width);
}

// Worked rows: "中文" at width 6 is 4 bytes plus 2 blanks. "ABCDEFGHIJK" at width 10 keeps its first
// ten bytes on both sides, so PadLeft also cuts from the right. "A中文" at width 4 keeps "A中" (3
// bytes) because "文" would end at byte 5, then adds one blank.
INSTANTIATE_TEST_SUITE_P(
    Fields, PadTable,
    ::testing::Values(PadCase{"中文", 6, "中文  ", "  中文"}, PadCase{"ABCDEFGHIJK", 10, "ABCDEFGHIJ", "ABCDEFGHIJ"},
                      PadCase{"1234", 12, "1234        ", "        1234"}, PadCase{"1234.5", 6, "1234.5", "1234.5"},
                      PadCase{"", 3, "   ", "   "}, PadCase{"abc", 0, "", ""},
                      // a cut inside a double-byte character drops it and pads
                      PadCase{"中文", 3, "中 ", " 中"}, PadCase{"A中文", 4, "A中 ", " A中"}, PadCase{"中", 1, " ", " "},
                      // what CP950 cannot hold counts as the one byte of "?"
                      PadCase{"😀x", 3, "?x ", " ?x"}));

// Either quote kind is taken off either end, once, and the ends need not match. The table also
// pins the short cases as they are: "''" becomes empty while "\"\"" and "'\"" come back unchanged,
// and "\"\"abc\"\"" loses only its outer pair.
TEST(StripQuotes, DropsOneQuoteAtEitherEnd) {
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"\"abc\"", "abc"},
                                                                                  {"'abc", "abc"},
                                                                                  {"abc'", "abc"},
                                                                                  {"\"abc'", "abc"},
                                                                                  {"'abc\"", "abc"},
                                                                                  {"abc", "abc"},
                                                                                  {"a", "a"},
                                                                                  {"\"", "\""},
                                                                                  {"", ""},
                                                                                  {"''", ""},
                                                                                  {"\"\"", "\"\""},
                                                                                  {"'\"", "'\""},
                                                                                  {"\"\"abc\"\"", "\"abc\""},
                                                                                  {"\"中\"", "中"},
                                                                                  {"中", "中"}})
        EXPECT_EQ(StripQuotes(in), out) << in;
}

// toAnsi turns UTF-8 into Big5 bytes and fromAnsi turns them back; a character Big5 lacks becomes
// "?". ansiWidth counts converted bytes, so "中文ab" is 2 + 2 + 1 + 1 = 6.
TEST(Codec, Big5BothWays) {
    EXPECT_EQ(toAnsi("A中文"), "A\xA4\xA4\xA4\xE5");
    EXPECT_EQ(fromAnsi("A\xA4\xA4\xA4\xE5"), "A中文");
    EXPECT_EQ(toAnsi("a😀b"), "a?b");
    EXPECT_EQ(ansiWidth("中文ab"), 6u);
}

// ASCII text skips the converter; the converter gives every ASCII byte back
// as it is, so both ways agree.
TEST(Codec, AsciiIsItselfWithOrWithoutTheConverter) {
    std::string ascii;
    // All 128 byte values, NUL and control bytes included, so a conversion that stopped at NUL or
    // altered a control byte would change the string.
    for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    EXPECT_EQ(toAnsi(ascii), ascii);
    EXPECT_EQ(fromAnsi(ascii), ascii);
    EXPECT_TRUE(isAnsi(ascii));
    EXPECT_EQ(ansiWidth(ascii), ascii.size());
    EXPECT_EQ(toAnsi(ascii + "中"), ascii + "\xA4\xA4");  // through the converter
    EXPECT_EQ(fromAnsi(ascii + "\xA4\xA4"), ascii + "中");
}

// Big5 bytes that form no character each turn into one "?" and decoding goes on. The cases are a
// lead byte at the end, a lead byte followed by a blank (the blank is kept), and the byte 0xFF
// between two letters.
TEST(Codec, BrokenBig5BecomesQuestionMarksAndTheRestSurvives) {
    EXPECT_EQ(fromAnsi("\xA4"), "?");  // lead byte at the end
    EXPECT_EQ(fromAnsi("\xA4"
                       " 1"),
              "? 1");  // lead byte before a blank, no trail byte
    EXPECT_EQ(fromAnsi("x\xFF"
                       "y"),
              "x?y");
}

// isUtf8 accepts an optional byte order mark and four-byte sequences up to U+10FFFF. It rejects
// overlong forms, surrogates, values past U+10FFFF and cut sequences; the two Big5 rows show that
// some Big5 text passes as UTF-8 and some does not.
TEST(Codec, TellsWellFormedUtf8) {
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"Coke,X4", true},
        {"珍珠奶茶,B2", true},
        {"\xEF\xBB\xBF品名", true},
        {"\xF0\x9D\x84\x9E", true},   // outside the BMP
        {"\xE5\xA1\xA4\x40", true},   // two Big5 characters that read as UTF-8
        {"\xAC\xC3\xAF\x5D", false},  // 珍珠 in Big5
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE7\x8F", false},          // cut short
    };
    // The row index goes with each failure so the failing case can be found.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(isUtf8(cases[i].bytes), cases[i].utf8) << i;
}

// QuotExact wraps the value in single quotes, keeps its blanks and doubles an inner quote; QuotStr
// is expected to drop the blanks around the value.
TEST(Codec, AnExactLiteralKeepsItsBlanks) {
    EXPECT_EQ(QuotExact(" 01 "), "' 01 '");
    EXPECT_EQ(QuotExact("O'1"), "'O''1'");
    EXPECT_EQ(QuotStr(" 01 "), "'01'");
}

// charCount, leftChars and rightChars count characters, not bytes, so "中文ab" has 4. split keeps
// the empty piece after a trailing separator, so "a||b||" gives three pieces.
TEST(Text, SmallHelpers) {
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(toUpper("abc中z"), "ABC中Z");
    EXPECT_TRUE(iequals("Param", "PARAM"));
    EXPECT_EQ(split("a||b||", "||"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(replaceAll("a'b'c", "'", "''"), "a''b''c");
    EXPECT_EQ(charCount("中文ab"), 4u);
    EXPECT_EQ(leftChars("中文ab", 3), "中文a");
    EXPECT_EQ(rightChars("中文ab", 3), "文ab");
}

// printable escapes control bytes and bytes outside well-formed UTF-8 as \xNN, writes a newline as
// \n, doubles a lone backslash and passes valid text through. limit counts output bytes, and "..."
// is added only when something was left out, so the 10-byte "abcdefghij" comes back whole.
TEST(Printable, ShowsAnotherProgramsOutputAsOneLineOfText) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"", 300, ""},
        {"told ops", 300, "told ops"},
        {"a\0b"s, 300, "a\\x00b"},
        {"\x1b[31mred\x1b[0m\x7f", 300, "\\x1b[31mred\\x1b[0m\\x7f"},
        {"one\r\ntwo\tthree\n", 300, "one\\x0d\\ntwo\\x09three\\n"},
        // A backslash of its own stays told apart from an escape.
        {"C:\\x41", 300, "C:\\\\x41"},
        {"訂單失敗 ok", 300, "訂單失敗 ok"},
        // Stray bytes, an overlong slash, a surrogate, a character cut short.
        {"\xff\xfe \xc0\xaf \xed\xa0\x80 \xe8\xa8", 300, "\\xff\\xfe \\xc0\\xaf \\xed\\xa0\\x80 \\xe8\\xa8"},
        // A C1 control (CSI) is a control; a no-break space is text.
        {"\xc2\x9bJ\xc2\xa0", 300, "\\xc2\\x9bJ\xc2\xa0"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefghij..."},
        // Neither an escape nor a character is cut.
        {"abcdefgh\x01", 10, "abcdefgh..."},
        {"訂單失敗", 10, "訂單失..."},
        {std::string(1000, '\n'), 300,
         [] {
             std::string s;
             // Each newline shows as two bytes, so a 300-byte limit holds exactly 150 of them
             // before the ellipsis.
             for (int i = 0; i < 150; ++i) s += "\\n";
             return s + "...";
         }()},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // For "abcdefgh\x01" the four-byte escape would reach 12 bytes, past 10, so it is left out
        // whole; "訂單失敗" stops after three 3-byte characters, 9 bytes.
        EXPECT_EQ(printable(cases[i].bytes, cases[i].limit), cases[i].shown);
    }
}

// Lines as a spreadsheet saves them.
TEST(CsvFields, ReadsQuotedFieldsAsSpreadsheetsWriteThem) {
    const struct {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"綠茶,Q003", {"綠茶", "Q003"}},
        {"綠茶,\"Q003\"", {"綠茶", "Q003"}},
        {"\"珍珠,奶茶\",X1", {"珍珠,奶茶", "X1"}},
        {"\"Joe\"\"s\",X2", {"Joe\"s", "X2"}},
        {"a,,c", {"a", "", "c"}},
        {"a,", {"a", ""}},
        {"", {""}},
        {" \"x\" ,y", {"x ", "y"}},
        {"Joe's,X3", {"Joe's", "X3"}},
    };
    // Each line must parse. A quoted field keeps its comma, "" inside quotes is one quote, an
    // empty line is one empty field, and a single quote has no meaning. Blanks before a quoted
    // field are dropped while those after it stay, so " \"x\" " gives "x ".
    for (const auto& c : cases) {
        std::vector<std::string> fields;
        EXPECT_TRUE(csvFields(c.line, fields)) << c.line;
        EXPECT_EQ(fields, c.fields) << c.line;
    }
    std::vector<std::string> fields;
    // An opening quote never closed makes csvFields return false.
    EXPECT_FALSE(csvFields("a,\"not closed", fields));
}

}  // namespace
}  // namespace kestro::test
