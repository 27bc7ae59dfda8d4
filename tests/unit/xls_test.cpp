// The .xls writer and reader: round trips through our reader and through
// python3-xlrd as a second opinion, and bad files that must throw, not crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/error.h"
#include "core/util/fileio.h"
#include "core/xls/internal.h"
#include "core/xls/xls.h"

namespace kestro::xls {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Writes the bytes exactly, replacing any old content. The temporary stream closes the file at the
// end of the statement, so later reads see all of it.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// What a reader gives back: trailing empty cells and rows are not there.
std::vector<Sheet> trimmed(std::vector<Sheet> sheets) {
    for (Sheet& s : sheets) {
        for (auto& row : s.rows)
            while (!row.empty() && row.back().empty()) row.pop_back();
        while (!s.rows.empty() && s.rows.back().empty()) s.rows.pop_back();
    }
    return sheets;
}

// Grows the table as needed so that cells arriving singly, as from xlrd, can be placed at any row
// and column; cells passed over stay empty strings.
void put(Rows& rows, size_t r, size_t c, std::string text) {
    if (rows.size() <= r) rows.resize(r + 1);
    if (rows[r].size() <= c) rows[r].resize(c + 1);
    rows[r][c] = std::move(text);
}

// Little-endian encoders for fields of the records and of the container header.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// A record is its type and data length, two bytes each, then the data. The length is cut to 16
// bits, so callers keep data under 65536 bytes.
std::string record(uint16_t type, const std::string& data) {
    return le16(type) + le16(static_cast<uint16_t>(data.size())) + data;
}
// Assembles the little-endian 32-bit field at byte offset at, highest byte first. There is no
// bound check, so at + 4 must lie within s.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

struct Rec {
    uint16_t type;
    size_t pos;  // of the record header
    std::string data;
};
// Walks records from pos to the end of the stream. A last record whose length runs past the end
// keeps only the bytes there, since substr stops at the end, and the walk then stops because pos
// passes the size.
std::vector<Rec> records(const std::string& stream, size_t pos = 0) {
    std::vector<Rec> out;
    while (pos + 4 <= stream.size()) {
        uint16_t type = static_cast<uint16_t>(static_cast<unsigned char>(stream[pos]) |
                                              static_cast<unsigned char>(stream[pos + 1]) << 8);
        size_t len = static_cast<unsigned char>(stream[pos + 2]) | static_cast<unsigned char>(stream[pos + 3]) << 8;
        if (type == 0 && len == 0) break;  // padding after the last EOF
        out.push_back({type, pos, stream.substr(pos + 4, len)});
        pos += 4 + len;
    }
    return out;
}

// ---- xlrd as an independent reader ----

const char* kXlrdScript = R"(import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
h = lambda s: 'x' + s.encode('utf-8').hex()
for s in b.sheets():
    print('sheet', h(s.name))
    for c, ci in sorted(s.colinfo_map.items()):
        print('width', c, ci.width)
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            fmt = b.format_map[b.xf_list[cell.xf_index].format_key].format_str
            print('cell', r, c, cell.ctype, h(fmt), h(str(cell.value)))
)";

// The check runs once per process, and the static keeps the answer for every later test.
bool haveXlrd() {
    static const bool have = ::access("/usr/bin/python3", X_OK) == 0 &&
                             std::system("/usr/bin/python3 -c 'import xlrd' >/dev/null 2>&1") == 0;
    return have;
}

// The script writes each text as 'x' plus hex digits, so an empty value is still one token for >>.
// Decoding skips that 'x' and reads two hex digits per byte.
std::string unhex(const std::string& x) {
    std::string out;
    for (size_t i = 1; i + 1 < x.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(x.substr(i, 2), nullptr, 16)));
    return out;
}

// One sheet, one width map and the sheet's cells for each "sheet" line the script prints; ok is
// set only when python exits with status 0.
struct XlrdBook {
    std::vector<Sheet> sheets;               // the text cells, trimmed like ours
    std::vector<std::map<int, int>> widths;  // colinfo_map per sheet
    std::vector<std::string> notText;        // cells that are not text in "@"
    bool ok = false;
};

// Writes the script beside the workbook, runs it and reads all its output before pclose; lines are
// parsed even when ok is false. "width" and "cell" lines go to the sheet printed last, so the
// script must print a sheet's line before its contents.
XlrdBook xlrdRead(const fs::path& file) {
    fs::path script = file.parent_path() / "xlrd_dump.py";
    spit(script, kXlrdScript);
    std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
    XlrdBook book;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return book;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    book.ok = ::pclose(p) == 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "sheet") {
            std::string name;
            f >> name;
            book.sheets.push_back({unhex(name), {}});
            book.widths.emplace_back();
        } else if (kind == "width") {
            int col, width;
            f >> col >> width;
            book.widths.back()[col] = width;
        } else if (kind == "cell") {
            size_t r, c;
            int ctype;
            std::string fmt, value;
            f >> r >> c >> ctype >> fmt >> value;
            // Cell type 1 is xlrd's text type. Any other type, or a format other than "@", is
            // noted, and the value is still placed so the rows can be compared.
            if (ctype != 1 || unhex(fmt) != "@")
                book.notText.push_back(book.sheets.back().name + " R" + std::to_string(r + 1) + "C" +
                                       std::to_string(c + 1) + " ctype " + std::to_string(ctype) + " format " +
                                       unhex(fmt));
            put(book.sheets.back().rows, r, c, unhex(value));
        }
    }
    // Trimmed the same way as the expected sheets, so both sides compare alike.
    book.sheets = trimmed(book.sheets);
    return book;
}

// Both readers must see exactly the sheets written, every cell text in "@".
void expectReadBack(const fs::path& file, const std::vector<Sheet>& written) {
    // The written sheets are trimmed first, since neither reader gives back trailing empty cells
    // or rows.
    std::vector<Sheet> want = trimmed(written);
    std::vector<Sheet> ours = readWorkbook(file.string());
    ASSERT_EQ(ours.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ours[i].name, want[i].name);
        EXPECT_EQ(ours[i].rows, want[i].rows) << "sheet " << want[i].name;
    }
    // GTEST_SKIP here only returns from this helper and marks the test skipped. Our reader has
    // been checked by then, and code after the call in the test still runs.
    if (!haveXlrd()) GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed; only our reader checked";
    XlrdBook theirs = xlrdRead(file);
    ASSERT_TRUE(theirs.ok) << "xlrd could not open " << file;
    EXPECT_TRUE(theirs.notText.empty()) << theirs.notText.size() << " cells are not text in \"@\", first "
                                        << (theirs.notText.empty() ? "" : theirs.notText.front());
    ASSERT_EQ(theirs.sheets.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(theirs.sheets[i].name, want[i].name);
        EXPECT_EQ(theirs.sheets[i].rows, want[i].rows) << "sheet " << want[i].name;
    }
}

// Each test gets a fresh folder from mkdtemp. TearDown first gives the owner full rights back,
// since ReadOnlyFolderThrows takes write permission away, then removes the folder, ignoring
// errors.
class XlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "xls_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Runs f and returns the number of the Error it throws, also checking that the error carries a
// description. Returns 0 when nothing is thrown; exceptions of other types pass through and fail
// the test.
long errorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        EXPECT_FALSE(e.description().empty());
        return e.number();
    }
    return 0;
}

// ---- round trips ----

TEST_F(XlsTest, RoundTripKeepsEveryText) {
    // Texts that must stay text: leading zeros, a signed decimal, blanks at either end, an empty
    // cell mid-row, a character outside the BMP, tab and newline. There are also trailing empty
    // cells, an empty row and a sheet with no rows.
    std::vector<Sheet> sheets{
        {"銷項發票",
         {{"發票號碼", "日期", "買方", "金額", "備註"},
          {"AB00012345", "2026/03/05", "  前後空白  ", "000100", "café"},
          {"0", "", "中間一格空的", "00", " lead"},
          {"trail ", "𠀀𠀁 (outside the BMP)", "統一編號 04595257", "-0012.50", "a\tb\nc"}}},
        {"Sheet 2", {{"only", "", "", "row"}, {}, {"", "", "third"}}},
        {"空白", {}},
    };
    fs::path file = dir_ / "round.xls";
    writeWorkbook(file.string(), sheets);
    expectReadBack(file, sheets);
}

TEST_F(XlsTest, BigSheetSplitsStringsAcrossContinueRecords) {
    // The pool is UTF-16, so indexing picks whole characters; all of them lie in the BMP and take
    // one UTF-16 unit each.
    const std::u16string pool = u"台北市中山區南京東路三段統一發票股份有限公司電子零件買賣服務費用運費合計營業稅";
    // A fixed seed makes the workbook, and so the record split points, the same on every run.
    std::mt19937 rng(7);
    auto chinese = [&](size_t n) {
        std::u16string t;
        for (size_t i = 0; i < n; ++i) t.push_back(pool[rng() % pool.size()]);
        return detail::toUtf8(t);
    };
    Sheet sheet{"發票明細", {}};
    for (int r = 0; r < 130; ++r) {
        char no[16];
        std::snprintf(no, sizeof no, "AB%08d", 12345 + r * 7);
        sheet.rows.push_back({no, "2026/03/" + std::to_string(1 + r % 28), chinese(8 + rng() % 20),
                              std::string(1 + r % 4, '0') + std::to_string(r * 37), " item " + std::to_string(r),
                              chinese(20 + rng() % 40), "ref-" + std::to_string(rng() % 100000), chinese(3),
                              r % 5 ? "" : "note", "mixed 中英 text " + std::to_string(r), chinese(10 + r % 15)});
    }
    // 5000 characters of two bytes each, 10000 bytes, must run over several records.
    sheet.rows.push_back({"one text over several records", chinese(5000)});
    std::vector<Sheet> sheets{sheet};
    std::string stream = detail::buildWorkbookStream(sheets);
    size_t continues = 0, chineseSplits = 0;
    bool inSst = false;
    // A 0x00FC record starts the run being counted; 0x003C records after it stay in the run, and
    // any other type ends it.
    for (const Rec& rec : records(stream)) {
        if (rec.type == 0x00FC)
            inSst = true;
        else if (rec.type != 0x003C)
            inSst = false;
        if (!inSst || rec.type != 0x003C) continue;
        ++continues;
        // A split UTF-16 string goes on with flag 1 then a CJK character;
        // a string starting there would begin with its length instead.
        auto hi = rec.data.size() >= 3 ? static_cast<unsigned char>(rec.data[2]) : 0;
        if (rec.data.size() >= 3 && rec.data[0] == 1 && hi >= 0x4E && hi <= 0x9F) ++chineseSplits;
    }
    // Lower bounds only, since the exact counts depend on the seed and on where the writer splits.
    EXPECT_GE(continues, 4u);
    EXPECT_GE(chineseSplits, 1u);

    fs::path file = dir_ / "big.xls";
    writeWorkbook(file.string(), sheets);
    expectReadBack(file, sheets);
}

TEST_F(XlsTest, ColumnWidthFollowsTheWidestText) {
    if (!haveXlrd()) GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    // Columns: 5 ASCII, 10 ASCII, 8 Chinese (16 wide), 300 ASCII (capped), widest of two rows.
    std::vector<Sheet> sheets{
        {"寬度",
         {{"12345", "1234567890", "發票號碼發票號碼", std::string(300, 'x'), "a"}, {"", "", "", "", "abcdefgh"}}}};
    fs::path file = dir_ / "widths.xls";
    writeWorkbook(file.string(), sheets);
    XlrdBook book = xlrdRead(file);
    ASSERT_TRUE(book.ok);
    // Each width is the widest text's display width plus 2, in 1/256 of a character, capped at 255
    // characters. So 5 + 2 = 7 and 10 + 2 = 12; eight Chinese characters of width 2 give 16 + 2 =
    // 18; 300 is capped; column 4 takes the longer "abcdefgh", 8 + 2 = 10.
    std::map<int, int> want{{0, 7 * 256}, {1, 12 * 256}, {2, 18 * 256}, {3, 255 * 256}, {4, 10 * 256}};
    EXPECT_EQ(book.widths.at(0), want);
}

// Each pass reads the file, adds five rows and writes the result back over the same file, so the
// header row plus 5 + 5 rows make 11.
TEST_F(XlsTest, AppendingTwiceKeepsEveryRow) {
    fs::path file = dir_ / "append.xls";
    std::vector<Sheet> sheets{{"銷項發票", {{"發票號碼", "金額"}}}};
    writeWorkbook(file.string(), sheets);
    for (int pass = 1; pass <= 2; ++pass) {
        std::vector<Sheet> read = readWorkbook(file.string());
        for (int i = 0; i < 5; ++i)
            read[0].rows.push_back({"AB" + std::to_string(pass * 100 + i), std::string("00") + std::to_string(i)});
        writeWorkbook(file.string(), read);
        sheets = read;
    }
    ASSERT_EQ(sheets[0].rows.size(), 11u);
    expectReadBack(file, sheets);
}

// A stream under 4096 bytes lives in the mini stream; we never write one,
// but other programs do.
TEST_F(XlsTest, ReadsAWorkbookFromTheMiniStream) {
    std::vector<Sheet> sheets{{"小", {{"a", "乙"}, {"", "0012"}}}};
    std::string stream = detail::buildWorkbookStream(sheets);
    // Guards the premise: a larger stream would go to regular sectors and leave the mini-stream
    // path untested.
    ASSERT_LT(stream.size(), 4096u);
    std::string file = detail::buildCompound(stream);
    // buildCompound must have placed the stream in the mini stream: the header field at offset 60
    // is expected to differ from 0xFFFFFFFE.
    EXPECT_NE(get32(file, 60), 0xFFFFFFFEu) << "no mini FAT";
    spit(dir_ / "mini.xls", file);
    expectReadBack(dir_ / "mini.xls", sheets);
}

// Past 109 FAT sectors (about 7 MB) the FAT sector list goes on in DIFAT sectors.
TEST_F(XlsTest, BigWorkbookNeedsDifatSectors) {
    Sheet sheet{"大", {}};
    // 2100 different strings of just over 3600 characters each, over 7.5 million bytes of text,
    // enough to need more FAT sectors than the header can list.
    for (int r = 0; r < 2100; ++r) sheet.rows.push_back({std::to_string(r) + std::string(3600, 'a' + r % 26)});
    std::vector<Sheet> sheets{sheet};
    fs::path file = dir_ / "difat.xls";
    writeWorkbook(file.string(), sheets);
    std::string bytes = slurp(file);
    // A nonzero header field at offset 72 shows the writer added DIFAT sectors.
    EXPECT_GT(get32(bytes, 72), 0u) << "no DIFAT sector";
    expectReadBack(file, sheets);
}

// Records we never write but other programs do: numbers, LABEL, RSTRING,
// and an embedded chart whose records are not cells.
TEST_F(XlsTest, ReadsNumbersAndOtherTextRecords) {
    std::string stream = detail::buildWorkbookStream({{"S", {{"first"}}}});
    // Row and column of a cell, then the 16-bit value 15 used by every cell record built here.
    auto cell = [](uint16_t r, uint16_t c) { return le16(r) + le16(c) + le16(15); };
    // Stores the double with memcpy, so its bytes are in host order; the file wants little-endian,
    // so this assumes a little-endian host.
    auto number = [&](uint16_t r, uint16_t c, double v) {
        std::string d(8, '\0');
        std::memcpy(d.data(), &v, 8);
        return record(0x0203, cell(r, c) + d);
    };
    // Keeps the high 32 bits of the double. 0.5's low bits are all zero, so those 32 bits, with
    // both flag bits zero, still say exactly 0.5.
    auto rkDouble = [](double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return static_cast<uint32_t>(bits >> 32);
    };
    // Expected readings: 42 << 2 | 2 is the integer 42, 125 << 2 | 3 is 125 / 100 = 1.25, and -7
    // shifted keeps its sign. The 0x00BD record puts 1 and 2 in row 2, columns 1 and 2. After the
    // 0x0809 record, 99 at row 9 column 9 lies in the chart up to 0x000A and must not become a
    // cell.
    std::string extra =
        number(0, 1, 1234.5) + number(0, 2, 1e21) + number(0, 3, 0.1) + number(0, 4, 12345678901234.0) +
        number(0, 5, -0.0) + record(0x027E, cell(1, 0) + le32(42u << 2 | 2)) +   // integer
        record(0x027E, cell(1, 1) + le32(125u << 2 | 3)) +                       // integer / 100
        record(0x027E, cell(1, 2) + le32(rkDouble(0.5))) +                       // high half of a double
        record(0x027E, cell(1, 3) + le32(static_cast<uint32_t>(-7) << 2 | 2)) +  // negative
        record(0x00BD, le16(2) + le16(1) + le16(15) + le32(1u << 2 | 2) + le16(15) + le32(2u << 2 | 2) + le16(2)) +
        record(0x0204, cell(3, 0) + le16(2) + "\x01" + le16(0x6A19) + le16(0x7C64)) +  // 標籤, 16-bit
        record(0x00D6, cell(3, 1) + le16(4) + std::string("\0rich", 5) + le16(1) + le16(0) + le16(0)) +
        record(0x0809, le16(0x0600) + le16(0x0020) + std::string(12, '\0')) + number(9, 9, 99) + record(0x000A, "");
    // The stream ends with the sheet's four-byte EOF record, type and zero length, so inserting
    // four bytes before the end keeps the extra records inside the sheet.
    stream.insert(stream.size() - 4, extra);  // before the sheet's EOF
    spit(dir_ / "numbers.xls", detail::buildCompound(stream));
    std::vector<Sheet> got = readWorkbook((dir_ / "numbers.xls").string());
    // Numbers come back as text: 1e21 as "1E+21", -0.0 as "0", 12345678901234 in full, and the
    // chart's 99 nowhere.
    Rows want{{"first", "1234.5", "1E+21", "0.1", "12345678901234", "0"},
              {"42", "1.25", "0.5", "-7"},
              {"", "1", "2"},
              {"標籤", "rich"}};
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rows, want);
}

// ---- bad input ----

// Bytes with one field changed.
std::string patched(std::string bytes, size_t at, const std::string& field) {
    bytes.replace(at, field.size(), field);
    return bytes;
}
// The same, with a little-endian 32-bit value as the field.
std::string patched(const std::string& bytes, size_t at, uint32_t value) { return patched(bytes, at, le32(value)); }

TEST_F(XlsTest, BadFilesThrowTypeMismatch) {
    Sheet sheet{"銷項發票", {}};
    for (int r = 0; r < 60; ++r) sheet.rows.push_back({"AB" + std::to_string(r), "金額 " + std::to_string(r * 13)});
    fs::path good = dir_ / "good.xls";
    writeWorkbook(good.string(), {sheet});
    const std::string valid = slurp(good);
    const std::string stream = detail::buildWorkbookStream({sheet});

    // Container fields of the file we write: FAT sector, directory sector,
    // the Workbook stream's first sector.
    const size_t fatAt = (get32(valid, 76) + 1) * 512;
    const uint32_t dirSector = get32(valid, 48);
    const size_t dirAt = (dirSector + 1) * 512;
    // Directory entries are 128 bytes; the start sector of the second entry is read at offset 116
    // within it.
    const uint32_t first = get32(valid, dirAt + 128 + 116);

    std::mt19937 rng(1);
    std::string noise(5000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    auto biff = [](const std::string& s) { return detail::buildCompound(s); };
    std::vector<Rec> recs = records(stream);
    auto recordAt = [&](uint16_t type) {
        for (const Rec& r : recs)
            if (r.type == type) return r.pos + 4;
        return size_t{0};
    };

    // The loop cases point a chain entry back at an earlier sector or at itself, so following
    // chains without a limit would never end. The remaining cases break the container header, a
    // directory entry, or a record inside a stream wrapped by buildCompound.
    std::vector<std::pair<std::string, std::string>> cases{
        {"empty file", ""},
        {"random bytes", noise},
        {"random bytes behind the signature", valid.substr(0, 8) + noise},
        {"text file", "Invoice,Amount\r\nAB00012345,100\r\n"},
        {"xlsx", "PK\x03\x04" + noise},
        {"FAT loop in the stream", patched(valid, fatAt + 4 * (first + 1), first)},
        {"FAT loop in the directory", patched(valid, fatAt + 4 * dirSector, dirSector)},
        {"chain into a free sector", patched(valid, fatAt + 4 * first, 0xFFFFFFFF)},
        {"no Workbook stream", patched(valid, dirAt + 128, 0x00780057)},  // "Wx..."
        {"huge FAT count", patched(valid, 44, 0x7FFFFFFF)},
        {"directory past the end", patched(valid, 48, 0x00FFFFFF)},
        {"stream size past the end", patched(valid, dirAt + 128 + 120, 0x7FFFFFFF)},
        {"BIFF5 workbook", biff(record(0x0809, le16(0x0500) + le16(5) + std::string(4, '\0')))},
        {"not a BOF first", biff(record(0x000A, "") + stream)},
        {"workbook stream cut in a record", biff(stream.substr(0, stream.size() - 3))},
        {"shared string index out of range", biff(patched(stream, recordAt(0x00FD) + 6, 999))},
        {"sheet offset past the end", biff(patched(stream, recordAt(0x0085), 0x00FFFFFF))},
        {"sheet offset inside the globals", biff(patched(stream, recordAt(0x0085), 0))},
        {"shared string longer than the table", biff(patched(stream, recordAt(0x00FC) + 8, le16(0xFFFF)))},
    };
    // Cuts at short lengths, on and just below the 512-byte sector size, in the middle and near
    // the end.
    for (size_t cut : {size_t{8}, size_t{100}, size_t{511}, size_t{512}, size_t{1000}, valid.size() / 2,
                       valid.size() - 512, valid.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), valid.substr(0, cut)});

    for (const auto& [name, bytes] : cases) {
        fs::path file = dir_ / "bad.xls";
        spit(file, bytes);
        // Every case must end in an Error numbered kErrTypeMismatch; a crash, a hang, another
        // number or a successful read fails.
        EXPECT_EQ(errorNumber([&] { readWorkbook(file.string()); }), kErrTypeMismatch) << name;
    }
}

// A small file can ask for much memory: one long shared string and many
// cells pointing at it. A string longer than a cell may hold, or more text
// in all than a workbook of ours ever holds, is refused before it is built.
TEST_F(XlsTest, AWorkbookThatWouldTakeTooMuchMemoryIsRefused) {
    // 32767 characters, one fewer than the 32768 the writer refuses in WriteFailuresLeaveNoFile,
    // so the string itself is within bounds.
    Sheet one{"S", {{std::string(32767, 'a')}}};
    std::string stream = detail::buildWorkbookStream({one});
    std::vector<Rec> recs = records(stream);
    size_t labelAt = 0;
    for (const Rec& r : recs)
        if (r.type == 0x00FD) labelAt = r.pos;
    ASSERT_GT(labelAt, 0u);
    // 2,100 cells of that one string: about 66 MiB once read.
    std::string cells;
    // Each added cell is a 0x00FD record for rows 1 to 2100, column 0, pointing at shared string
    // 0: 2100 × 32767 characters, about 68.8 million.
    for (uint16_t row = 1; row <= 2100; ++row) cells += record(0x00FD, le16(row) + le16(0) + le16(15) + le32(0));
    std::string many = stream;
    many.insert(labelAt, cells);
    spit(dir_ / "many.xls", detail::buildCompound(many));
    EXPECT_EQ(errorNumber([&] { readWorkbook((dir_ / "many.xls").string()); }), kErrTypeMismatch);

    // The same string a character longer than a cell may hold.
    std::vector<Rec> sst = records(stream);
    size_t sstAt = 0;
    for (const Rec& r : sst)
        if (r.type == 0x00FC) sstAt = r.pos + 4;
    ASSERT_GT(sstAt, 0u);
    // The 16-bit field at sstAt + 8, the one the "shared string longer than the table" case also
    // patches, set to 32768, one past the cell limit.
    spit(dir_ / "long.xls", detail::buildCompound(patched(stream, sstAt + 8, le16(32768))));
    EXPECT_EQ(errorNumber([&] { readWorkbook((dir_ / "long.xls").string()); }), kErrTypeMismatch);

    // Within the bounds it reads.
    spit(dir_ / "one.xls", detail::buildCompound(stream));
    // The unpatched stream with its one long string reads back as written.
    EXPECT_EQ(readWorkbook((dir_ / "one.xls").string())[0].rows, one.rows);
}

// What is no workbook of ours is refused before it is read whole: a FIFO
// would wait for a writer, a file of gigabytes would be read into memory.
TEST_F(XlsTest, RefusesWhatIsNoRegularFileOrTooBigBeforeReadingIt) {
    const fs::path fifo = dir_ / "fifo.xls", big = dir_ / "big.xls", huge = dir_ / "huge.xls";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: the signature and then nothing, past the bound.
    spit(big, std::string(detail::kCompoundSignature, 8));
    fs::resize_file(big, static_cast<std::uintmax_t>(kMaxWorkbookBytes) + 1);
    spit(huge, "Invoice,Amount\r\n");
    // A sparse 2 GiB file with no signature. Its expected message names the missing signature, not
    // the size, so the signature is checked before the size.
    fs::resize_file(huge, 2ULL * 1024 * 1024 * 1024);
    const struct {
        fs::path file;
        long number;
        std::string says;
    } cases[] = {
        {fifo, kErrPathFileAccess, fifo.string() + " cannot be read: it is not a regular file"},
        {big, kErrTypeMismatch,
         big.string() + " cannot be read: larger than 64 MB, more than a workbook of ours holds"},
        {huge, kErrTypeMismatch,
         huge.string() + " cannot be read: not an Excel 97-2003 workbook (no compound document signature)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            readWorkbook(c.file.string());
            // Reaching this line means the read returned, which counts as a failure.
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.description(), c.says);
        }
    }
}

// Bytes changed at random in the container and in the workbook stream: each
// read either succeeds or throws Error; the sanitizers catch the rest.
TEST_F(XlsTest, DamagedFilesNeverCrash) {
    std::vector<Sheet> sheets{{"銷項發票", {{"發票號碼", "金額"}, {"AB1", "0012"}, {"", "中文"}}}, {"B", {{"x"}}}};
    const std::string stream = detail::buildWorkbookStream(sheets);
    // The stream alone, in regular sectors, in the mini stream.
    const std::string inputs[] = {stream, detail::buildCompound(stream + std::string(4096, '\0')),
                                  detail::buildCompound(stream)};
    // A fixed seed, so each run damages the same bytes.
    std::mt19937 rng(2026);
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = inputs[i % 3];
        // One to four random positions get random bytes; the same position may be hit twice.
        for (int k = 0, n = 1 + rng() % 4; k < n; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        try {
            // Every third input is the bare stream and goes straight to the parser; the others
            // pass through readCompoundStream first.
            detail::parseWorkbookStream(i % 3 == 0 ? bytes : detail::readCompoundStream(bytes));
        } catch (const Error& e) {
            // ASSERT stops at the first other error number, which what() shows.
            ASSERT_EQ(e.number(), kErrTypeMismatch) << e.what();
            ++failures;
        }
    }
    // At least one damaged input must be refused; otherwise the damage never reached anything the
    // reader checks.
    EXPECT_GT(failures, 0);
}

// ---- write failures ----

TEST_F(XlsTest, WriteFailuresLeaveNoFile) {
    fs::create_directory(dir_ / "folder");
    std::vector<Sheet> ok{{"S", {{"a"}}}};
    struct Case {
        std::string name;
        fs::path path;
        std::vector<Sheet> sheets;
        long number;
    };
    // A missing folder, or a folder at the path, is a file access error. No sheet, an empty name,
    // a 32-character name, a slash, a name repeated even in another case, 257 columns or a
    // 32768-character text is an invalid call.
    std::vector<Case> cases{
        {"folder missing", dir_ / "missing" / "a.xls", ok, kErrPathFileAccess},
        {"path is a folder", dir_ / "folder", ok, kErrPathFileAccess},
        {"no sheet", dir_ / "a.xls", {}, kErrInvalidCall},
        {"empty sheet name", dir_ / "a.xls", {{"", {}}}, kErrInvalidCall},
        {"sheet name of 32 characters", dir_ / "a.xls", {{std::string(32, 'n'), {}}}, kErrInvalidCall},
        {"slash in a sheet name", dir_ / "a.xls", {{"2026/03", {}}}, kErrInvalidCall},
        {"sheet name twice", dir_ / "a.xls", {{"發票", {}}, {"發票", {}}}, kErrInvalidCall},
        {"sheet name twice, other case", dir_ / "a.xls", {{"Sheet", {}}, {"SHEET", {}}}, kErrInvalidCall},
        {"column 257", dir_ / "a.xls", {{"S", {std::vector<std::string>(257, "x")}}}, kErrInvalidCall},
        {"text of 32768 characters", dir_ / "a.xls", {{"S", {{std::string(32768, 'x')}}}}, kErrInvalidCall},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorNumber([&] { writeWorkbook(c.path.string(), c.sheets); }), c.number) << c.name;
        // After every case the folder holds only "folder": no workbook and no created "missing"
        // folder. The check is recursive, so it also finds a temporary file left inside "folder".
        EXPECT_FALSE(fs::exists(dir_ / "missing")) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "a.xls")) << c.name;
        std::vector<fs::path> left;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) left.push_back(e.path());
        EXPECT_EQ(left, std::vector<fs::path>{dir_ / "folder"}) << c.name;
    }
}

// In the data folder the workbook's name may hold what someone put there:
// a link (to a file outside, or to nothing), a pipe, a folder. It is refused
// by name and left as it is; nothing outside is written, the pipe is never
// opened (a writer would hang on it). A workbook there is replaced whole and
// keeps its permissions.
TEST_F(XlsTest, OnlyARegularFileAtTheNameIsReplaced) {
    const fs::path owned = dir_ / "data", outside = dir_ / "outside";
    fs::create_directories(owned);
    fs::create_directories(outside);
    ownFolder(owned.string());
    const fs::path victim = outside / "victim.xls", book = owned / "S0120260410.xls";
    const std::vector<Sheet> sheets{{"銷項發票", {{"發票號碼"}, {"AB00000001"}}}};
    enum class Put { LinkToFile, DanglingLink, Fifo, Folder, File };
    const struct {
        const char* what;
        Put put;
        const char* says;  // empty: written
    } cases[] = {
        {"a link to a file outside", Put::LinkToFile, " is a symbolic link, not a file; not replaced; refused"},
        {"a dangling link", Put::DanglingLink, " is a symbolic link, not a file; not replaced; refused"},
        {"a pipe", Put::Fifo, " is a pipe (FIFO), not a file; not replaced; refused"},
        {"a folder", Put::Folder, " is a folder, not a file; not replaced; refused"},
        {"an older workbook", Put::File, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with nothing at the name and a fresh victim file outside.
        fs::remove_all(book);
        fs::remove(victim);
        spit(victim, "somebody's own workbook");
        switch (c.put) {
            case Put::LinkToFile: fs::create_symlink(victim, book); break;
            case Put::DanglingLink: fs::create_symlink(outside / "nothing.xls", book); break;
            case Put::Fifo: ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0); break;
            case Put::Folder: fs::create_directory(book); break;
            case Put::File:
                spit(book, "an older workbook");
                // These owner read and write permissions must survive the replacement, as checked
                // below.
                fs::permissions(book, fs::perms::owner_read | fs::perms::owner_write);
                break;
        }
        // Kept to check that a refusal leaves the name's type as it was; symlink_status looks at a
        // link itself, not its target.
        const auto before = fs::symlink_status(book).type();

        std::string refusal;
        try {
            writeWorkbook(book.string(), sheets);
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kErrPathFileAccess);
            refusal = e.description();
        }

        // An empty says means the write must succeed.
        if (*c.says) {
            EXPECT_EQ(refusal, book.string() + c.says);
            EXPECT_EQ(fs::symlink_status(book).type(), before);
            if (c.put == Put::LinkToFile) {
                EXPECT_EQ(fs::read_symlink(book), victim);
            }
            if (c.put == Put::DanglingLink) {
                EXPECT_EQ(fs::read_symlink(book), outside / "nothing.xls");
            }
            if (c.put == Put::Folder) {
                // A refused folder must stay empty: nothing was written into it.
                EXPECT_TRUE(fs::is_empty(book));
            }
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(fs::symlink_status(book).type(), fs::file_type::regular);
            // The file must hold exactly the bytes workbookBytes gives for the same sheets, with
            // owner read and write and no other permission.
            EXPECT_EQ(slurp(book), workbookBytes(sheets));
            EXPECT_EQ(fs::status(book).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
        }
        // Whatever sat at the name, the file outside is never written.
        EXPECT_EQ(slurp(victim), "somebody's own workbook");
        std::vector<fs::path> outsideNow, ownedNow;
        for (const auto& e : fs::directory_iterator(outside)) outsideNow.push_back(e.path());
        for (const auto& e : fs::directory_iterator(owned)) ownedNow.push_back(e.path());
        EXPECT_EQ(outsideNow, std::vector<fs::path>{victim});
        // Only the workbook name is left in the data folder, so no temporary file remained.
        EXPECT_EQ(ownedNow, std::vector<fs::path>{book}) << "a temporary file left";
    }
}

TEST_F(XlsTest, ReadOnlyFolderThrows) {
    // Root ignores the missing write permission, so the write would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through permissions";
    // Only read and search rights remain for the owner, so no file can be created in the folder;
    // TearDown gives the rights back.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(errorNumber([&] { writeWorkbook((dir_ / "a.xls").string(), {{"S", {{"a"}}}}); }), kErrPathFileAccess);
    EXPECT_FALSE(fs::exists(dir_ / "a.xls"));
}

// A write cut short (here by the file size limit) keeps the old workbook whole.
TEST_F(XlsTest, FailedWriteKeepsTheOldWorkbook) {
    fs::path file = dir_ / "keep.xls";
    std::vector<Sheet> old{{"S", {{"old"}}}};
    writeWorkbook(file.string(), old);
    const std::string before = slurp(file);

    Sheet big{"S", {}};
    // 2000 rows of over 100 bytes each, more than the 64 KiB limit set below.
    for (int r = 0; r < 2000; ++r) big.rows.push_back({"row " + std::to_string(r) + std::string(100, 'x')});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // Only the soft limit is lowered, and both limit and handler are restored right after the
    // write, so later tests write normally.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    long number = errorNumber([&] { writeWorkbook(file.string(), {big}); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(number, kErrPathFileAccess);
    EXPECT_EQ(slurp(file), before);
    // Only keep.xls is left in the folder: the cut write left no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kestro::xls
