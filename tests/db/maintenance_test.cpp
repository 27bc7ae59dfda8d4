// Item code maintenance on a real head office: the import file, the pick
// list's query and the update of one name, with menuitem read back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/items/maintenance.h"
#include "core/util/codec.h"
#include "core/util/text.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// Resets menuitem to ten rows and restarts the identity, so itemid follows this row order, which
// items() sorts by. The names include a quote, backslashes, one name on three rows, and several
// empty codes.
const char* kItems =
    "TRUNCATE menuitem RESTART IDENTITY;"
    "INSERT INTO menuitem (itemname, itemcode) VALUES"
    " ('招牌牛肉麵', 'A1001'), ('滷肉飯', 'A1002'), ('小菜', 'OLD'), ('O''Neil 派', ''),"
    " ('C:\\dir\\名', ''), ('Coke', ''), ('珍珠奶茶', 'B2001'), ('珍珠奶茶', 'B2001'), ('珍珠奶茶', ''),"
    " ('鳳梨酥', '');";

// Builds a fresh head office for each test: it loads the schema, connects the session's main
// connection, then seeds kItems. connected keeps the connect result so each test can ASSERT on it
// before doing anything.
class ItemWorld {
public:
    ItemWorld() {
        hqx.load("hqx_schema.sql");
        connected = ConnectServer(session, "HQX", session.mainConn);
        hqx.exec(kItems);
    }
    // Every menuitem row as name=code, in row order.
    std::string items() const {
        std::string all;
        // Reads through the test database's own connection rather than session.mainConn, which
        // some tests reset or have reconnected.
        for (const Row& r : hqx.connect()->query("select itemname || '=' || itemcode from menuitem order by itemid"))
            all += r.text(size_t{0}) + "\n";
        return all;
    }
    // Puts menuitem back, drops the recorded statuses and confirms, and empties Kestro.ERR. Each
    // case's statuses and error entries are then its own.
    void reset() {
        hqx.exec(kItems);
        pf.op = RecordingOperator{};
        writeBytes(pf.file("Kestro.ERR"), "");
    }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    bool connected = false;
};

// Equals items() right after kItems. A case that expects it has applied nothing.
const char* kUnchanged =
    "招牌牛肉麵=A1001\n滷肉飯=A1002\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=\n珍珠奶茶=B2001\n珍珠奶茶=B2001\n"
    "珍珠奶茶=\n鳳梨酥=\n";

TEST(ImportItemData, AppliesEachLineAndStopsAtTheFirstItCannotRead) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    // Turns the UTF-8 test text into Big5 bytes, as a file saved in CP950 would hold them.
    auto big5Lines = [](const std::string& utf8) { return big5(utf8); };
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
        std::vector<std::string> statuses;
        const char* items;
        long errNo;  // the entry under fmKestro_ImportItemData, 0 for none
    } cases[] = {
        {"a whole file",
         big5Lines("品名,代碼\r\n 招牌牛肉麵 , X1001 \r\n\r\n小菜,\r\nO'Neil 派,X2002\r\nC:\\dir\\名,X3003,其他\r\n"
                   "不存在,X9999\r\n"),
         true,
         {"已處理6行", "處理完成"},
         "招牌牛肉麵=X1001\n滷肉飯=A1002\n小菜=OLD\nO'Neil 派=X2002\nC:\\dir\\名=X3003\nCoke=\n珍珠奶茶=B2001\n"
         "珍珠奶茶=B2001\n珍珠奶茶=\n鳳梨酥=\n",
         0},
        {"a line without a comma",
         big5Lines("品名,代碼\r\n滷肉飯,X1002\r\nCoke X4\r\n招牌牛肉麵,X1001\r\n"),
         false,
         {"已處理1行"},
         "招牌牛肉麵=A1001\n滷肉飯=X1002\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=\n珍珠奶茶=B2001\n珍珠奶茶=B2001\n"
         "珍珠奶茶=\n鳳梨酥=\n",
         5},
        // A file that is UTF-8 as a whole is read as UTF-8, though 鳳梨 in UTF-8 is valid CP950 too.
        {"UTF-8 after an ASCII header",
         "name,code\nCoke,X4\n鳳梨酥,X5\n珍珠奶茶,X6\n",
         true,
         {"已處理3行", "處理完成"},
         "招牌牛肉麵=A1001\n滷肉飯=A1002\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=X4\n珍珠奶茶=X6\n珍珠奶茶=X6\n"
         "珍珠奶茶=X6\n鳳梨酥=X5\n",
         0},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF品名,代碼\r\nCoke,X4\r\n",
         true,
         {"已處理1行", "處理完成"},
         "招牌牛肉麵=A1001\n滷肉飯=A1002\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=X4\n珍珠奶茶=B2001\n珍珠奶茶=B2001\n"
         "珍珠奶茶=\n鳳梨酥=\n",
         0},
        // E5 A1 A4 40 is two Big5 characters and valid UTF-8 as well: the file decides, not the line.
        {"Big5 with a line that reads as UTF-8",
         big5Lines("品名,代碼\r\n") + "\xE5\xA1\xA4\x40,X7\r\n" + big5Lines("滷肉飯,X8\r\n"),
         true,
         {"已處理2行", "處理完成"},
         "招牌牛肉麵=A1001\n滷肉飯=X8\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=\n珍珠奶茶=B2001\n珍珠奶茶=B2001\n"
         "珍珠奶茶=\n鳳梨酥=\n",
         0},
        {"UTF-8 lines in a file that is not UTF-8 as a whole",
         "name,code\n珍珠奶茶,X6\n\xA4\x40,X7\n",
         false,
         {"匯入檔第2行不是Big5(CP950)文字:PATH"},
         kUnchanged,
         13},
        {"a line longer than 64 KiB",
         "name,code\nCoke,X4\n" + std::string(65537, 'A') + ",X\n",
         false,
         {"已處理1行", "匯入檔第3行太長(超過64KB):PATH"},
         "招牌牛肉麵=A1001\n滷肉飯=A1002\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=X4\n珍珠奶茶=B2001\n珍珠奶茶=B2001\n"
         "珍珠奶茶=\n鳳梨酥=\n",
         13},
        {"a code holding the field separator", big5Lines("品名,代碼\r\n滷肉飯,X1||2\r\n"), false, {}, kUnchanged, 5},
        // Read as spreadsheets write CSV: the quotes are no part of the value.
        {"quoted fields",
         "name,code\n\"Coke\",\"X4\"\n \"滷肉飯\" ,X8\n\"O'Neil 派\",\"X\"\"2\"\n",
         true,
         {"已處理3行", "處理完成"},
         "招牌牛肉麵=A1001\n滷肉飯=X8\n小菜=OLD\nO'Neil 派=X\"2\nC:\\dir\\名=\nCoke=X4\n珍珠奶茶=B2001\n珍珠奶茶=B2001\n"
         "珍珠奶茶=\n鳳梨酥=\n",
         0},
        {"a quote that is not closed", "name,code\nCoke,\"X4\n", false, {}, kUnchanged, 5},
        // A "|" anywhere in a code would shift the ERP's fields; a character
        // CP950 lacks would arrive as "?".
        {"a code holding a bar", "name,code\nCoke,X|4\n", false, {}, kUnchanged, 5},
        {"a code CP950 cannot hold", "name,code\nCoke,E😀\n", false, {}, kUnchanged, 5},
        {"a code holding a line separator", "name,code\nCoke,E\u2028\n", false, {}, kUnchanged, 5},
        {"a zip archive",
         std::string("PK\x03\x04\x14\0\0\0\x08\0Coke,X4\r\n", 20),
         false,
         {"匯入檔不是文字檔(第1行含有控制字元):PATH"},
         kUnchanged,
         13},
        {"NUL bytes after a text header",
         big5Lines("品名,代碼\r\n") + std::string("Coke,X4\0\0\r\n", 11),
         false,
         {"匯入檔不是文字檔(第2行含有控制字元):PATH"},
         kUnchanged,
         13},
        {"only a header", big5Lines("品名,代碼\r\n"), true, {"處理完成"}, kUnchanged, 0},
    };
    // The 64 KiB case shows that the lines before a failing line are already applied. Other bad
    // lines such as a bar, an unclosed quote or a non-CP950 code end with error 5 and leave
    // everything unchanged, with no status shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.reset();
        const std::string path = w.pf.file("items.csv");
        writeBytes(path, c.bytes);

        // whole is true only for a run that got through every line of the file.
        EXPECT_EQ(ImportItemData(session, path), c.whole);

        std::vector<std::string> statuses;
        for (std::string s : c.statuses) {
            // The literal PATH in an expected status is replaced by the path of the file written
            // for this case.
            if (auto at = s.find("PATH"); at != std::string::npos) s.replace(at, 4, path);
            statuses.push_back(s);
        }
        EXPECT_EQ(w.pf.op.statuses, statuses);
        EXPECT_EQ(w.items(), c.items);
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        // Kestro.ERR holds exactly one entry when errNo is set and none otherwise. The entry's
        // code field is the number with a leading blank.
        ASSERT_EQ(entries.size(), c.errNo ? 1u : 0u);
        if (c.errNo) {
            EXPECT_EQ(entries[0].tag, "fmKestro_ImportItemData");
            EXPECT_EQ(entries[0].code, " " + std::to_string(c.errNo));
        }
    }

    w.reset();
    // A file that does not exist fails with entry code 53, with nothing applied.
    EXPECT_FALSE(ImportItemData(session, w.pf.file("none.csv")));
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, " 53");
}

// The import says which encoding it read the file in.
TEST(ImportItemData, SaysWhichEncodingItReadTheFileIn) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    // A file of ASCII only is read as Big5 (CP950), the same as a real Big5 file. UTF-8 is chosen
    // for the file that is valid UTF-8 and holds non-ASCII text.
    const struct {
        std::string bytes;
        const char* readAs;
    } cases[] = {
        {big5("品名,代碼\r\n滷肉飯,X8\r\n"), "Big5 (CP950)"},
        {"name,code\r\nCoke,X4\r\n", "Big5 (CP950)"},
        {"品名,代碼\r\n滷肉飯,X8\r\n", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readAs);
        const std::string path = w.pf.file("items.csv");
        writeBytes(path, c.bytes);
        std::string readAs;
        // The fourth argument receives the name of the encoding used. The same name appears in the
        // log line checked next.
        EXPECT_TRUE(ImportItemData(session, path, nullptr, &readAs));
        EXPECT_EQ(readAs, c.readAs);
        EXPECT_NE(w.pf.log().find("匯入檔 " + path + " 以 " + c.readAs + " 讀取"), std::string::npos);
    }
}

// Only a regular file is read: a device would be read without end, a FIFO
// would wait forever. A file that cannot be read says so, and a database
// error names the line it happened at.
TEST(ImportItemData, RefusesWhatIsNoRegularFileAndNamesTheLineOfAFailure) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    // Builds one path of each kind that is not a regular file, plus a regular file that cannot be
    // read.
    const std::string fifo = w.pf.file("fifo.csv"), folder = w.pf.file("folder.csv"), locked = w.pf.file("locked.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    writeBytes(locked, "name,code\n");
    ::chmod(locked.c_str(), 0);
    const struct {
        std::string path;
        long errNo;
        std::string description;
    } cases[] = {
        {fifo, 13, "Path/File access error: " + fifo + " is not a regular file"},
        {folder, 13, "Path/File access error: " + folder + " is not a regular file"},
        {"/dev/zero", 13, "Path/File access error: /dev/zero is not a regular file"},
        {locked, 75, "Cannot read " + locked + ": Permission denied"},
        {locked + "/x", 75, "Cannot read " + locked + "/x: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.path == locked && ::geteuid() == 0) continue;  // root reads it all the same
        w.reset();
        std::string reason;
        EXPECT_FALSE(ImportItemData(session, c.path, &reason));
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, " " + std::to_string(c.errNo));
        EXPECT_EQ(entries[0].description, c.description);
        EXPECT_EQ(w.items(), kUnchanged);
    }

    w.reset();
    const std::string path = w.pf.file("items.csv");
    writeBytes(path, big5("品名,代碼\r\n滷肉飯,X8\r\nCoke," + std::string(21, '9') + "\r\n"));
    std::string reason;
    EXPECT_FALSE(ImportItemData(session, path, &reason));
    EXPECT_EQ(reason.rfind("line 3 of " + path + ": ", 0), 0u) << reason;
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].description.rfind("line 3 of " + path + ": ", 0), 0u) << entries[0].description;
}

// A reconnect during the import's yield (after a chunk) closes the
// connection it holds: the next chunk ends the import through its error
// path, never a dangling connection; the chunks before stay applied.
TEST(ImportItemData, AReconnectDuringAYieldEndsTheImport) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    // The import's yields go to this operator rather than the recording one, and the session's
    // connection is replaced during them.
    ReconnectingOperator reconnecting{session};
    session.setOperator(&reconnecting);
    const std::string path = w.pf.file("items.csv");
    std::string lines = "品名,代碼\r\n";
    for (int i = 0; i < 1000; ++i) lines += "滷肉飯,X1002\r\n";
    writeBytes(path, big5(lines + "Coke,X4\r\n"));

    const ImportSummary sum = importItemFile(session, path, 1000);
    EXPECT_FALSE(sum.complete);
    EXPECT_EQ(sum.reason.rfind("line 1002 of " + path + ": ", 0), 0u) << sum.reason;

    session.setOperator(&w.pf.op);
    // 滷肉飯=X1002 shows the first chunk committed before the reconnect. Coke stays empty because its
    // chunk never ran.
    EXPECT_EQ(w.items(),
              "招牌牛肉麵=A1001\n滷肉飯=X1002\n小菜=OLD\nO'Neil 派=\nC:\\dir\\名=\nCoke=\n珍珠奶茶=B2001\n"
              "珍珠奶茶=B2001\n珍珠奶茶=\n鳳梨酥=\n");
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_ImportItemData");
    // The session's main connection still answers after the import ended on its error path.
    EXPECT_NO_THROW(session.mainConn->query("select 1"));
}

// A big file goes in chunks of a transaction and one statement each; the
// summary counts the rows changed and lists the names no row holds, once
// each; a name on two lines takes the code of the later.
TEST(ImportItemData, BigFilesGoInChunksAndEndWithASummary) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const std::string path = w.pf.file("items.csv");
    std::string lines = "品名,代碼\r\n小菜,X0\r\n";
    // 2400 lines cycle through 1200 names that no row holds, so each unknown name appears twice.
    for (int i = 0; i < 2400; ++i) lines += "無此品" + std::to_string(i % 1200) + ",Z\r\n";
    lines += "珍珠奶茶,B7\r\n\r\nCoke,\r\n小菜,X1\r\n";
    writeBytes(path, big5(lines));

    // statementsSent is read before and after the call, so only the import's own statements are
    // counted.
    const long before = Connection::statementsSent();
    const ImportSummary sum = importItemFile(session, path, 1000);
    // 2405 lines in chunks of 1000 make three chunks, and exactly three statements go out, one per
    // chunk.
    EXPECT_EQ(Connection::statementsSent() - before, 3) << w.pf.log();

    EXPECT_TRUE(sum.complete) << sum.reason;
    // The count covers every line after the header, including the blank line and Coke with its
    // empty code.
    EXPECT_EQ(sum.linesRead, 2405);
    EXPECT_EQ(sum.namesUpdated, 2 + 3);  // 小菜 twice, 珍珠奶茶's three rows
    std::vector<std::string> notFound;
    for (int i = 0; i < 1200; ++i) notFound.push_back("無此品" + std::to_string(i));
    // The names are listed in order of first appearance and once each. A string sort would instead
    // put 無此品10 before 無此品2.
    EXPECT_EQ(sum.notFound, notFound);
    // 小菜 ends as X1, the later of its two codes, and Coke's empty code leaves it empty.
    EXPECT_EQ(w.items(),
              "招牌牛肉麵=A1001\n滷肉飯=A1002\n小菜=X1\nO'Neil 派=\nC:\\dir\\名=\nCoke=\n珍珠奶茶=B7\n"
              "珍珠奶茶=B7\n珍珠奶茶=B7\n鳳梨酥=\n");
    EXPECT_EQ(w.pf.op.statuses.back(), "處理完成");
    // Progress statuses stay few for three chunks, and the last is the completion message.
    EXPECT_LE(w.pf.op.statuses.size(), 5u);
}

// A line the database refuses in the middle of a chunk is named; the lines
// before it stay applied, the ones after it are not.
TEST(ImportItemData, ALineRefusedInAChunkIsNamedAndTheLinesBeforeItStay) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    const std::string path = w.pf.file("items.csv");
    std::string lines = "品名,代碼\r\n";
    for (int i = 0; i < 1500; ++i) lines += "小菜,X" + std::to_string(i) + "\r\n";
    lines += "Coke," + std::string(21, '9') + "\r\n滷肉飯,X8\r\n";
    writeBytes(path, big5(lines));

    const ImportSummary sum = importItemFile(session, path, 1000);

    EXPECT_FALSE(sum.complete);
    EXPECT_EQ(sum.reason.rfind("line 1502 of " + path + ": ", 0), 0u) << sum.reason;
    EXPECT_EQ(w.items(),
              "招牌牛肉麵=A1001\n滷肉飯=A1002\n小菜=X1499\nO'Neil 派=\nC:\\dir\\名=\nCoke=\n珍珠奶茶=B2001\n"
              "珍珠奶茶=B2001\n珍珠奶茶=\n鳳梨酥=\n");
    auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].description.rfind("line 1502 of " + path + ": ", 0), 0u) << entries[0].description;
}

TEST(SelectItem, ListsTheNamesHoldingTheFilterInNameOrder) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    struct Case {
        const char* filter;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"C:\\dir\\名", "Coke", "O'Neil 派", "小菜", "招牌牛肉麵", "滷肉飯", "珍珠奶茶", "鳳梨酥"}},
        {" 牛肉 ", {"招牌牛肉麵"}},
        {"'Neil", {"O'Neil 派"}},
        {"\\dir\\", {"C:\\dir\\名"}},
        {"x' or '1'='1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        auto names = selectItemNames(session, c.filter);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(*names, c.names);
    }
    // 珍珠奶茶's rows hold B2001, B2001 and empty, and the answer is B2001, shown in a status. Coke's
    // empty code gives an empty answer.
    EXPECT_EQ(showItemCode(session, "珍珠奶茶"), "B2001");
    EXPECT_EQ(w.pf.op.statuses.back(), "[珍珠奶茶]的代碼為B2001");
    EXPECT_EQ(showItemCode(session, "Coke"), "");
    EXPECT_EQ(w.pf.err(), "");

    // Without a main connection the list is not read at all: nullopt comes back, after an empty
    // status and the prompt to start the service.
    session.mainConn.reset();
    w.pf.op = RecordingOperator{};
    EXPECT_FALSE(selectItemNames(session, "").has_value());
    EXPECT_EQ(w.pf.op.statuses, (std::vector<std::string>{"", "請先啟請服務"}));
}

TEST(UpdateItemCode, SetsTheCodeOfEveryRowOfTheNameOnceConfirmed) {
    ItemWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    // What the report says: rows set, the operator's no, or the input refused with its message.
    enum class O { Done, Cancelled, Refused };
    struct Case {
        const char* what;
        const char* name;
        const char* code;
        bool answer;
        O outcome;
        long rows;
        std::vector<std::string> statuses;
        std::vector<RecordingOperator::Confirm> confirms;
        const char* changed;  // the rows of the name afterwards
    } cases[] = {
        {"three rows",
         " 珍珠奶茶 ",
         " B2009 ",
         true,
         O::Done,
         3,
         {""},
         {{"你確定要將[珍珠奶茶]的代碼改為B2009", "訊息視窗", false}, {"修改完成!\r\n共更新3筆資料", "訊息視窗", true}},
         "珍珠奶茶=B2009\n珍珠奶茶=B2009\n珍珠奶茶=B2009\n"},
        {"cancelled",
         "珍珠奶茶",
         "B2009",
         false,
         O::Cancelled,
         0,
         {""},
         {{"你確定要將[珍珠奶茶]的代碼改為B2009", "訊息視窗", false}},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
        {"a quote in name and code",
         "O'Neil 派",
         "X'1",
         true,
         O::Done,
         1,
         {""},
         {{"你確定要將[O'Neil 派]的代碼改為X'1", "訊息視窗", false}, {"修改完成!\r\n共更新1筆資料", "訊息視窗", true}},
         "O'Neil 派=X'1\n"},
        {"no name", "  ", "B1", true, O::Refused, 0, {"", "請先選擇一個單品"}, {}, ""},
        {"no code",
         "珍珠奶茶",
         " ",
         true,
         O::Refused,
         0,
         {"", "請先輸入單品的代碼"},
         {},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
        {"no such item", "珍珠", "B1", true, O::Refused, 0, {"", "你選擇的單品不存在"}, {}, ""},
        {"a code holding CR LF",
         "珍珠奶茶",
         "B1\r\nD||x",
         true,
         O::Refused,
         0,
         {"", "產品代碼不可含有控制字元或||"},
         {},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
        {"a code holding the field separator",
         "珍珠奶茶",
         "B1||2",
         true,
         O::Refused,
         0,
         {"", "產品代碼不可含有控制字元或||"},
         {},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
        {"a code holding a tab",
         "珍珠奶茶",
         "B1\t2",
         true,
         O::Refused,
         0,
         {"", "產品代碼不可含有控制字元或||"},
         {},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
        {"a name holding the field separator",
         "珍珠||奶茶",
         "B1",
         true,
         O::Refused,
         0,
         {"", "品項名稱不可含有控制字元或||"},
         {},
         ""},
        {"a code ending in a bar",
         "珍珠奶茶",
         "D001|",
         true,
         O::Refused,
         0,
         {"", "產品代碼不可含有|"},
         {},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
        {"a code CP950 cannot hold",
         "珍珠奶茶",
         "E😀",
         true,
         O::Refused,
         0,
         {"", "產品代碼含有Big5無法表示的字元"},
         {},
         "珍珠奶茶=B2001\n珍珠奶茶=B2001\n珍珠奶茶=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.reset();
        // answer is what the recording operator replies to the confirmation question.
        w.pf.op.answer = c.answer;

        Report u = updateItemCode(session, c.name, c.code);

        EXPECT_EQ(u.ok(), c.outcome == O::Done);
        EXPECT_EQ(u.cancelled, c.outcome == O::Cancelled);
        ASSERT_EQ(u.refused.size(), c.outcome == O::Refused ? 1u : 0u);
        if (c.outcome == O::Refused) {
            EXPECT_EQ(u.refused[0].why, c.statuses.back());
        }
        // rows counts the menuitem rows the update set: 3 for 珍珠奶茶, 1 for O'Neil 派, and 0 whenever
        // nothing was changed.
        EXPECT_EQ(u.count("rows"), c.rows);
        EXPECT_EQ(w.pf.op.statuses, c.statuses);
        EXPECT_EQ(w.pf.op.confirms, c.confirms);
        std::string rows;
        // Reads back only the rows of the name as given, through the test database's own
        // connection, ordered by itemid.
        for (const Row& r : w.hqx.connect()->query(
                 "select itemname || '=' || itemcode from menuitem where itemname = " + QuotStr(c.name) +
                 " order by itemid"))
            rows += r.text(size_t{0}) + "\n";
        EXPECT_EQ(rows, c.changed);
    }
    EXPECT_EQ(w.pf.err(), "");

    session.mainConn.reset();
    w.pf.op = RecordingOperator{};
    // Without a main connection the update is refused before any check of its input, with the
    // start-the-service message.
    const Report notConnected = updateItemCode(session, "珍珠奶茶", "B1");
    ASSERT_EQ(notConnected.refused.size(), 1u);
    EXPECT_EQ(notConnected.refused[0].why, "請先啟動服務");
    EXPECT_EQ(w.pf.op.statuses, (std::vector<std::string>{"", "請先啟動服務"}));
}

}  // namespace
}  // namespace kestro::test
