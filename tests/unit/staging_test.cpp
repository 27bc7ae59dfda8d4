// Output staging: the line writer, the hand-off into the archives of the
// kinds, and the small path and SQL helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app/env.h"
#include "core/export/staging/handoff.h"
#include "core/export/record.h"
#include "core/export/staging/staging.h"
#include "core/util/error.h"
#include "core/util/codec.h"
#include "core/util/fileio.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Fixture for the staging tests. ProgramTest supplies session, dir, rec and the log readers used
// below. The session's clock reads 2024-01-31 23:59:58, so every log line and the run's zip name
// carry that moment.
class StagingTest : public ProgramTest {
protected:
    void SetUp() override { ProgramTest::SetUp(); }
    // The run's archive name that the MoveFile tests pass; it equals what newZipName gives under
    // the fixture clock, and one test empties it to show the refusal.
    std::string zip = "240131235958.zip";

private:
};

// The buffered writer of a generation writes the bytes of one append per
// line, also across its flushes, and after what the file held.
TEST_F(StagingTest, AppendFileWritesWhatLineByLineAppendsWrite) {
    // Both files start with the same existing line, so the comparison also covers appending after
    // what a file already held.
    std::string byLine = dir.file("byline.txt"), buffered = dir.file("buffered.txt");
    WriteTEXT(session, "已有的一行", byLine);
    WriteTEXT(session, "已有的一行", buffered);
    AppendFile out(session, buffered);
    // 9000 records holding CJK text and a euro sign take the buffered output past the 128 KiB
    // checked below; each record is written once each way.
    for (int i = 0; i < 9000; ++i) {
        // i % 7 adds 0 to 6 trailing x's, so record lengths vary: i = 9 adds two, i = 14 none.
        std::string record = "D||" + std::to_string(i) + "||蛋糕€||" + std::string(static_cast<size_t>(i % 7), 'x');
        appendLine(record, byLine);
        out.writeLine(record);
    }
    // Bytes may sit in the buffer until close, so the files are read only after it.
    out.close();
    EXPECT_GT(readBytes(buffered).size(), 128u * 1024) << "several flushes";
    EXPECT_EQ(readBytes(buffered), readBytes(byLine));
    // A write after close throws kestro::Error instead of reopening the file.
    EXPECT_THROW(out.writeLine("after close"), kestro::Error);
}

// A record that a CR or LF, or a "|" beside another, from a database field
// would split or shift is written as one line of the same fields: a blank
// for the line end, the full-width "｜" for the bar. The log says where,
// never what the record holds (a customer's name, phone, address).
TEST_F(StagingTest, ALineBreakOrABarThatWouldShiftTheFieldsIsMendedAndLoggedByPlace) {
    const std::string f = dir.file("TXS00120240131.txt");
    // The third argument is the store code that every log entry below names beside the file.
    AppendFile out(session, f, "A001");
    out.writeLine(joinFields({"H", "S001", "20240131"}));
    // CR LF inside a value: each of the two bytes becomes one blank, so the value keeps its
    // length, as the two blanks in the expected line show.
    out.writeLine(joinFields({"D", "1", "奶茶\r\n加珍珠", "2"}));
    // A value that is only a line end becomes a single blank, and each mended value gets its own
    // log entry.
    out.writeLine(joinFields({"D", "2", "\n", "\r"}));
    // A lone bar inside a value, as in a|b, stays; a doubled bar, a trailing bar and a leading bar
    // would each run into the || separator, so each is replaced.
    out.writeLine(joinFields({"H", "王||小明", "a|b", "D001|", "|x"}));
    out.close();

    // big5 turns the expected text into the CP950 bytes the writer puts on disk, CR LF line ends
    // included.
    EXPECT_EQ(readBytes(f), big5("H||S001||20240131\r\n"
                                 "D||1||奶茶  加珍珠||2\r\n"
                                 "D||2|| || \r\n"
                                 "H||王｜｜小明||a|b||D001｜||｜x\r\n"));
    // The log is held in the ANSI code page, so it is converted back before being compared with
    // UTF-8 literals.
    const std::string log = fromAnsi(opLog());
    // Each entry names the file and the store, then a line and a field counted from 1, with the H
    // or D tag as field 1; no field content appears.
    const std::string at = ": 檔案 " + f + ", 分店 A001, ";
    const char* nl = "記錄中的換行字元已改為空白";
    const char* bar = "記錄中會被當成欄位分隔的「|」已改為全形「｜」";
    EXPECT_EQ(log, "2024-01-31 23:59:58 => " + std::string(nl) + at + "第2行, 第3欄\r\n" + "2024-01-31 23:59:58 => " +
                       nl + at + "第3行, 第3欄\r\n" + "2024-01-31 23:59:58 => " + nl + at + "第3行, 第4欄\r\n" +
                       "2024-01-31 23:59:58 => " + bar + at + "第4行, 第2欄\r\n" + "2024-01-31 23:59:58 => " + bar +
                       at + "第4行, 第4欄\r\n" + "2024-01-31 23:59:58 => " + bar + at + "第4行, 第5欄\r\n");
}

// Bytes 0x1D and 0x1E are data like any other control byte: written as they
// are, never taken for a "|" or a mended one. Only a value's own "|" at its
// start or end, or beside another of its "|", becomes "｜", and is logged.
TEST_F(StagingTest, ControlBytesOfAValueAreWrittenAsTheyAreAndOnlyItsShiftingBarsAreMended) {
    const std::string bar = "記錄中會被當成欄位分隔的「|」已改為全形「｜」", nl = "記錄中的換行字元已改為空白";
    const struct {
        const char* what;
        std::vector<std::string> values;                          // fields 2 and 3
        std::string line;                                         // as written, before CP950
        std::vector<std::pair<std::string, const char*>> logged;  // what, where in the file
    } cases[] = {
        {"0x1E inside",
         {"a\x1E"
          "b",
          "z"},
         "D||a\x1E"
         "b||z",
         {}},
        {"0x1D inside",
         {"a\x1D"
          "b",
          "z"},
         "D||a\x1D"
         "b||z",
         {}},
        {"0x1E and 0x1D alone", {"\x1E", "\x1D"}, "D||\x1E||\x1D", {}},
        {"another control byte",
         {"a\x01"
          "b",
          "\x1F"},
         "D||a\x01"
         "b||\x1F",
         {}},
        {"a bar inside", {"a|b", "z"}, "D||a|b||z", {}},
        {"a bar between 0x1D and 0x1E",
         {"a\x1D|\x1E"
          "b",
          "z"},
         "D||a\x1D|\x1E"
         "b||z",
         {}},
        {"a bar at the start", {"|x", "z"}, "D||｜x||z", {{bar, "第1行, 第2欄"}}},
        {"a bar at the end", {"z", "x|"}, "D||z||x｜", {{bar, "第1行, 第3欄"}}},
        {"two bars inside", {"a||b", "z"}, "D||a｜｜b||z", {{bar, "第1行, 第2欄"}}},
        {"bars only", {"||", "|"}, "D||｜｜||｜", {{bar, "第1行, 第2欄"}, {bar, "第1行, 第3欄"}}},
        {"0x1E before a bar at the end", {"\x1E|", "z"}, "D||\x1E｜||z", {{bar, "第1行, 第2欄"}}},
        {"0x1D between two bars", {"|\x1D|", "z"}, "D||｜\x1D｜||z", {{bar, "第1行, 第2欄"}}},
        {"0x1E, a line end and a bar",
         {"\x1E\r\n|", "a\x1D\nb"},
         "D||\x1E  ｜||a\x1D b",
         {{nl, "第1行, 第2欄"}, {bar, "第1行, 第2欄"}, {nl, "第1行, 第3欄"}}},
    };
    const std::string f = dir.file("TXS00120240131.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file and an empty log, so line numbers restart at 1 and only
        // this case's entries are compared.
        removeFile(f);
        writeBytes(session.env.LogFile, "");
        AppendFile out(session, f, "A001");

        // joinFields puts the || separators between the values; the writer must then tell a
        // value's own bars apart from them.
        out.writeLine(joinFields({"D", c.values[0], c.values[1]}));
        out.close();

        // The expected line goes through big5 as well, so 0x1D, 0x1E and the other control bytes
        // must reach the file unchanged.
        EXPECT_EQ(readBytes(f), big5(c.line + "\r\n"));
        std::string log;
        // A case with no logged entries expects an empty log, so a case that mends nothing also
        // proves nothing is logged.
        for (const auto& [what, where] : c.logged)
            log += "2024-01-31 23:59:58 => " + what + ": 檔案 " + f + ", 分店 A001, " + where + "\r\n";
        EXPECT_EQ(fromAnsi(opLog()), log);
    }
}

// WriteTEXT

TEST_F(StagingTest, WriteTextCreatesTheFileWithOneLine) {
    // A missing file is created, and the line is given CR LF.
    std::string f = dir.file("TX20240131.txt");
    WriteTEXT(session, "H||S001||20240131", f);
    EXPECT_EQ(readBytes(f), "H||S001||20240131\r\n");
}

TEST_F(StagingTest, WriteTextAppendsAfterTheLastByte) {
    std::string f = dir.file("a.txt");
    // The file ends without a line end; the next write continues right after the last byte and
    // adds none in front.
    writeBytes(f, "no line end");
    WriteTEXT(session, "D||1", f);
    // An empty text still writes its CR LF, giving an empty line.
    WriteTEXT(session, "", f);
    WriteTEXT(session, "D||2", f);
    EXPECT_EQ(readBytes(f), "no line endD||1\r\n\r\nD||2\r\n");
}

TEST_F(StagingTest, WriteTextWritesBig5WithoutBom) {
    std::string f = dir.file("b.txt");
    WriteTEXT(session, "D||珍珠奶茶||2", f);
    // Each character CP950 lacks, here two beyond the Basic Multilingual Plane, becomes a single
    // ?, and no error is logged for it.
    WriteTEXT(session, "D||𝄞 emoji 😀||1", f);
    // Raw CP950 bytes, with no byte-order mark in front.
    EXPECT_EQ(readBytes(f),
              "D||\xAC\xC3\xAF\x5D\xA5\xA4\xAF\xF9||2\r\n"
              "D||? emoji ?||1\r\n");
    EXPECT_EQ(errLog(), "");
}

TEST_F(StagingTest, WriteTextIntoAMissingFolderIsShownUnderItsTag) {
    std::string f = dir.file("missing/a.txt");
    // WriteTEXT reports the failure itself rather than throwing: one error-log entry under its own
    // tag, one error box, and no file.
    EXPECT_NO_THROW(WriteTEXT(session, "x", f));

    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "WriteTEXT");
    // The code is compared as the entry holds it, leading space included.
    EXPECT_EQ(entries[0].code, " 76");
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
    EXPECT_FALSE(fs::exists(f));
}

// MoveFile

TEST_F(StagingTest, ZipNameIsTheClockAsYYMMDDHHmmSS) { EXPECT_EQ(newZipName(session), "240131235958.zip"); }

// A missing source counts as nothing to do: MoveFile returns true, creates no kind folder and logs
// nothing.
TEST_F(StagingTest, MoveFileOfAMissingFileDoesNothing) {
    EXPECT_TRUE(MoveFile(session, dir.file("TX.txt"), "SA", zip));

    EXPECT_FALSE(fs::exists(dir.file("SA")));
    EXPECT_EQ(errLog(), "");
    EXPECT_EQ(opLog(), "");
}

TEST_F(StagingTest, TwoFilesOfOneKindShareOneArchive) {
    std::string tx = dir.file("TX20240130S001.txt"), tx2 = dir.file("TX20240131S001.txt");
    writeBytes(tx, big5("H||奶茶\r\n"));
    writeBytes(tx2, "H||2\r\n");

    // Both calls pass the same zip name, so the second adds to the archive the first created in
    // the SA folder beside the sources.
    EXPECT_TRUE(MoveFile(session, tx, "SA", zip));
    EXPECT_TRUE(MoveFile(session, tx2, "SA", zip));

    std::string archive = dir.file("SA/240131235958.zip");
    EXPECT_EQ(zipEntries(archive), (std::map<std::string, std::string>{
                                       {"TX20240130S001.txt", big5("H||奶茶\r\n")},
                                       {"TX20240131S001.txt", "H||2\r\n"},
                                   }));
    // A file is removed only after its entry is in the archive.
    EXPECT_FALSE(fs::exists(tx));
    EXPECT_FALSE(fs::exists(tx2));
    // Each move writes one operation log line naming source and archive; the log is held in CP950,
    // hence big5.
    EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => " + tx + "壓縮為" + archive + "完成\r\n" +
                            "2024-01-31 23:59:58 => " + tx2 + "壓縮為" + archive + "完成\r\n"));
    EXPECT_EQ(errLog(), "");
}

// An entry of the run's archive is another batch's file: never replaced by
// other bytes (the file stays for a later run); the same bytes are not
// added twice.
TEST_F(StagingTest, AnEntryIsNeverReplacedByOtherBytes) {
    std::string f = dir.file("OR_S001.txt");
    writeBytes(f, "old\r\n");
    EXPECT_TRUE(MoveFile(session, f, "OR", zip));
    writeBytes(f, "new\r\n");
    // Same entry name, other bytes: MoveFile returns false, the source keeps its new bytes, and
    // the archive keeps the old ones.
    EXPECT_FALSE(MoveFile(session, f, "OR", zip));
    EXPECT_EQ(readBytes(f), "new\r\n");
    EXPECT_EQ(zipEntries(dir.file("OR/240131235958.zip")),
              (std::map<std::string, std::string>{{"OR_S001.txt", "old\r\n"}}));
    // The error log names the clash, so the kept file can be traced to it.
    EXPECT_NE(errLog().find("already holds another OR_S001.txt"), std::string::npos);

    // With the bytes equal to the entry again, the move counts as done: the source goes and no
    // second entry is added.
    writeBytes(f, "old\r\n");
    EXPECT_TRUE(MoveFile(session, f, "OR", zip));
    EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(zipEntries(dir.file("OR/240131235958.zip")).size(), 1u);
}

// A batch whose file name the run's archive holds with other bytes is not
// journaled, so its records are never marked sent.
TEST_F(StagingTest, ABatchClashingWithTheRunsArchiveIsRefusedBeforeItsMark) {
    // AddDirSep gives the folder its trailing separator so file names can be appended directly.
    std::string folder = AddDirSep(dir.path());
    writeBytes(folder + "POS51024013101.txt", "first store\r\n");
    HandOff first;
    first.mark = HandOff::Mark::Orders;
    first.zipName = zip;
    first.folder = folder;
    first.files = {{"POS51024013101.txt", "OR"}};
    // The first batch is journaled and then completed, which puts its file into the run's OR
    // archive.
    journalHandOff(first);
    ASSERT_TRUE(completeHandOff(session, first));

    writeBytes(folder + "POS51024013101.txt", "second store\r\n");
    // The second batch copies the first with its id cleared, so journalAndMark treats it as a new
    // batch; only the bytes on disk differ.
    HandOff second = first;
    second.id.clear();
    bool marked = false;
    // The clash is found before the mark callback runs, so marked stays false and DropFiles never
    // takes effect.
    EXPECT_THROW(journalAndMark(
                     session, second, [&] { marked = true; }, Unmarked::DropFiles),
                 Error);
    EXPECT_FALSE(marked);
    // Nothing moved: the new bytes stay in the folder, no journal folder exists, and the archive
    // holds only the first store's bytes.
    EXPECT_EQ(readBytes(folder + "POS51024013101.txt"), "second store\r\n");
    EXPECT_FALSE(fs::exists(folder + ".handoff"));
    EXPECT_EQ(zipEntries(dir.file("OR/240131235958.zip")),
              (std::map<std::string, std::string>{{"POS51024013101.txt", "first store\r\n"}}));
}

// A mark the server refused drops the batch; one whose answer was lost
// keeps the entry and the files for the sweep.
TEST_F(StagingTest, ARefusedMarkDropsTheBatchAndALostAnswerKeepsIt) {
    // Each case throws from the mark step the way its database failure would; kept says whether
    // the batch must survive.
    struct Case {
        const char* what;
        std::function<void()> mark;
        bool kept;
    } cases[] = {
        {"refused", [] { throw DbError(23505, "duplicate key", "update x", "23505"); }, false},
        {"link lost",
         [] { throw BrokenConnection(-1, "server closed the connection unexpectedly", "COMMIT", "08S01"); }, true},
    };
    std::string folder = AddDirSep(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(folder + "SQS10124013101.txt", "P001\r\n");
        HandOff h;
        h.mark = HandOff::Mark::Payments;
        h.zipName = zip;
        h.folder = folder;
        // SQ/A1 is a two-level kind.
        h.files = {{"SQS10124013101.txt", "SQ/A1"}};
        // A lost answer leaves the mark in doubt, by type.
        if (c.kept)
            EXPECT_THROW(journalAndMark(session, h, c.mark, Unmarked::DropFiles), InDoubt);
        else
            EXPECT_THROW(journalAndMark(session, h, c.mark, Unmarked::DropFiles), DbError);
        // The journal entry sits under .handoff, named by the id journalAndMark filled in; file
        // and entry survive together or not at all.
        EXPECT_EQ(fs::exists(folder + "SQS10124013101.txt"), c.kept);
        EXPECT_EQ(fs::exists(folder + ".handoff/" + h.id), c.kept);
        // Cleanup between cases, so the second starts without the first one's journal or file.
        fs::remove_all(folder + ".handoff");
        fs::remove(folder + "SQS10124013101.txt");
    }
}

// RQ and RM files moved under one run name go into separate kind folders, each with its own
// archive of that name.
TEST_F(StagingTest, KindsGetTheirOwnArchives) {
    writeBytes(dir.file("PORQ1.txt"), "q");
    writeBytes(dir.file("PORM1.txt"), "m");
    MoveFile(session, dir.file("PORQ1.txt"), "RQ", zip);
    MoveFile(session, dir.file("PORM1.txt"), "RM", zip);

    EXPECT_EQ(zipEntries(dir.file("RQ/240131235958.zip")), (std::map<std::string, std::string>{{"PORQ1.txt", "q"}}));
    EXPECT_EQ(zipEntries(dir.file("RM/240131235958.zip")), (std::map<std::string, std::string>{{"PORM1.txt", "m"}}));
}

// MoveFile does not create a two-level kind's folders, as the FirstOfTwoLevelsMissing case below
// shows; here both levels are made first.
TEST_F(StagingTest, TwoLevelKindWhenBothFoldersExist) {
    fs::create_directories(dir.file("SQ/1234"));
    std::string f = dir.file("PAY1234.txt");
    writeBytes(f, "1||2\r\n");

    EXPECT_TRUE(MoveFile(session, f, "SQ/1234", zip));

    EXPECT_EQ(zipEntries(dir.file("SQ/1234/240131235958.zip")),
              (std::map<std::string, std::string>{{"PAY1234.txt", "1||2\r\n"}}));
    EXPECT_FALSE(fs::exists(f));
}

// One way to make the archive unusable: name becomes the test's suffix, kind is the folder
// argument, and block prepares dir before the move.
struct BlockedArchive {
    const char* name;
    const char* kind;
    void (*block)(const TempDir&);
};

class MoveFileBlocked : public StagingTest, public ::testing::WithParamInterface<BlockedArchive> {};

TEST_P(MoveFileBlocked, KeepsTheTextFileAndShowsTheError) {
    GetParam().block(dir);
    std::string f = dir.file("TX1.txt");
    writeBytes(f, "H||1\r\n");

    // Whatever blocks the archive, MoveFile returns false, keeps the text file byte for byte,
    // writes one error entry under fmKestro_MoveFile, shows one box and writes no operation log
    // line.
    EXPECT_FALSE(MoveFile(session, f, GetParam().kind, zip));

    EXPECT_EQ(readBytes(f), "H||1\r\n");
    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_MoveFile");
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
    EXPECT_EQ(opLog(), "");
}

// The last lambda turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFileBlocked,
    ::testing::Values(BlockedArchive{"KindIsAFile", "SA", [](const TempDir& d) { writeBytes(d.file("SA"), "file"); }},
                      BlockedArchive{"ArchiveIsNotAZip", "SA",
                                     [](const TempDir& d) {
                                         // The archive's name is taken by a file that is not a zip
                                         // archive, so it can be neither read nor added to.
                                         fs::create_directory(d.file("SA"));
                                         writeBytes(d.file("SA/240131235958.zip"), "not a zip archive at all");
                                     }},
                      BlockedArchive{"ArchiveIsAFolder", "SA",
                                     [](const TempDir& d) { fs::create_directories(d.file("SA/240131235958.zip")); }},
                      BlockedArchive{"FirstOfTwoLevelsMissing", "SQ/1234", [](const TempDir&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagingTest, ReadOnlyKindFolderKeepsTheTextFile) {
    // Root ignores folder permissions, so the refusal would not happen; the test is skipped there.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    fs::create_directory(dir.file("SA"));
    // Read and search only: the folder can be listed, but nothing can be created in it.
    fs::permissions(dir.file("SA"), fs::perms::owner_read | fs::perms::owner_exec);
    std::string f = dir.file("TX1.txt");
    writeBytes(f, "H||1\r\n");

    EXPECT_FALSE(MoveFile(session, f, "SA", zip));

    // Write permission is restored before the checks, so neither they nor the cleanup are blocked
    // by it.
    fs::permissions(dir.file("SA"), fs::perms::owner_all);
    EXPECT_EQ(readBytes(f), "H||1\r\n");
    // No archive and no temporary file were left in the folder.
    EXPECT_TRUE(fs::is_empty(dir.file("SA")));
    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_MoveFile");
}

TEST_F(StagingTest, MoveFileWithoutARunNameKeepsTheFile) {
    // An empty run name makes MoveFile refuse and keep the file, with one error entry under its
    // tag.
    zip = "";
    std::string f = dir.file("TX1.txt");
    writeBytes(f, "x");

    EXPECT_FALSE(MoveFile(session, f, "SA", zip));

    EXPECT_TRUE(fs::exists(f));
    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "fmKestro_MoveFile");
}

// Helpers

TEST(FileAndDirExists, AnswerForWhatThePathNames) {
    // Each path is tested against both helpers: FileExists is true only for an existing regular
    // file, DirExists only for an existing folder, and the empty string gives false to both.
    TempDir d;
    writeBytes(d.file("f"), "");
    EXPECT_TRUE(FileExists(d.file("f")));
    EXPECT_FALSE(FileExists(d.path()));
    EXPECT_FALSE(FileExists(d.file("missing")));
    EXPECT_FALSE(FileExists(""));
    // The * is taken as a literal name, not expanded as a pattern.
    EXPECT_FALSE(FileExists(d.file("*")));
    EXPECT_TRUE(DirExists(d.path()));
    EXPECT_FALSE(DirExists(d.file("f")));
    EXPECT_FALSE(DirExists(d.file("missing")));
    EXPECT_FALSE(DirExists(""));
}

// An existing folder comes back with one trailing separator, whether or not it had one; a missing
// or empty path falls back to the program folder, which in this fixture is dir.
TEST_F(StagingTest, DataFolderFallsBackOnTheProgramFolder) {
    fs::create_directory(dir.file("StoreDD"));
    EXPECT_EQ(dataFolder(session, dir.file("StoreDD")), dir.file("StoreDD/"));
    EXPECT_EQ(dataFolder(session, dir.file("StoreDD/")), dir.file("StoreDD/"));
    EXPECT_EQ(dataFolder(session, dir.file("missing")), dir.path() + "/");
    EXPECT_EQ(dataFolder(session, ""), dir.path() + "/");
}

struct SepCase {
    std::string path, sep, expected;
};

// The separator is added only when the path does not already end with it, so empty stays empty and
// / stays /.
TEST(AddDirSep, AppendsTheSeparatorOnce) {
    for (const auto& c : std::vector<SepCase>{{"", "\\", ""},
                                              {"D:\\FTPDir\\StoreDD", "\\", "D:\\FTPDir\\StoreDD\\"},
                                              {"D:\\FTPDir\\StoreDD\\", "\\", "D:\\FTPDir\\StoreDD\\"},
                                              {"/srv/ftp", "/", "/srv/ftp/"},
                                              {"/srv/ftp/", "/", "/srv/ftp/"},
                                              {"/", "/", "/"}})
        EXPECT_EQ(AddDirSep(c.path, c.sep), c.expected) << c.path;
}

// Blanks at both ends are trimmed before quoting, and each ' is doubled, as "O'Neil " gives
// 'O''Neil'; backslashes and CJK pass through unchanged.
TEST(QuotStr, TrimsDoublesQuotesAndEncloses) {
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"  abc  ", "'abc'"},
                                                                                  {"a'b", "'a''b'"},
                                                                                  {"O'Neil ", "'O''Neil'"},
                                                                                  {"", "''"},
                                                                                  {"'", "''''"},
                                                                                  {"珍珠奶茶", "'珍珠奶茶'"},
                                                                                  {"a\\b", "'a\\b'"}})
        EXPECT_EQ(QuotStr(in), out) << in;
}

// Width counts CP950 bytes: 中 is two bytes, so width 4 adds two zeros; longer input keeps its
// first width bytes, as 123 at width 2 gives 12.
TEST(ZeroPad, CountsCp950Bytes) {
    for (const auto& [in, width, out] : std::vector<std::tuple<std::string, size_t, std::string>>{
             {"7", 2, "07"}, {"", 2, "00"}, {"123", 2, "12"}, {"12", 2, "12"}, {"中", 4, "00中"}, {"中文", 4, "中文"}})
        EXPECT_EQ(ZeroPad(in, width), out) << in << " " << width;
}

// Width 3 splits the second two-byte character, yet the result is still exactly three bytes wide.
TEST(ZeroPad, ACutInsideACharacterStillGivesWidthBytes) { EXPECT_EQ(ansiWidth(ZeroPad("中文", 3)), 3u); }

// A run's archive name is a moment's, and never one an earlier run used:
// an archive of that name in any kind folder (an account's too) or a batch
// waiting for one in the journal takes the name; the next free second is used.
TEST_F(StagingTest, AnArchiveNameIsNeverOneAnEarlierRunUsed) {
    // The kind folders live under OrderDir, pointed here at dir/data.
    const std::string data = dir.file("data") + "/";
    fs::create_directories(data + "SQ/1234");
    fs::create_directories(data + "SA");
    writeIniKey(session, "OrderDir", dir.file("data"));
    // Clock fixed at 2016-05-07 05:00:00, so with nothing taken the name is 160507050000.zip.
    session.setClock([] { return DateTime{2016, 5, 7, 5, 0, 0}; });
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* expected;
    } cases[] = {
        {"nothing there", [] {}, "160507050000.zip"},
        {"an archive of a kind", [&] { writeBytes(data + "SA/160507050000.zip", "PK"); }, "160507050001.zip"},
        {"an account's archive", [&] { writeBytes(data + "SQ/1234/160507050001.zip", "PK"); }, "160507050002.zip"},
        {"a batch waiting in the journal",
         [&] {
             // A journal entry's zip= line takes that name although no archive by it exists yet.
             fs::create_directories(data + ".handoff");
             writeBytes(data + ".handoff/day-160507050002-1-1.txt",
                        "mark=day\r\nkey.store=A001\r\nkey.date=2016/05/06\r\nzip=160507050002.zip\r\n");
         },
         "160507050003.zip"},
        // What is not a kind folder of ours, or no folder at all, takes nothing.
        {"a foreign folder, a link at a kind",
         [&] {
             fs::create_directories(data + "ERP");
             writeBytes(data + "ERP/160507050003.zip", "PK");
             // ERP is not a kind folder, and KM, where a kind folder would sit, is only a symlink
             // to it, so neither takes 160507050003.
             fs::create_directory_symlink(data + "ERP", data + "KM");
         },
         "160507050003.zip"},
    };
    // The cases build on one another: each plant keeps what earlier ones made, so each name taken
    // pushes the next case one second on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        EXPECT_EQ(newZipName(session), c.expected);
    }
}

// What a killed run left in the kind folders goes at the next start: only
// our temporary names, only regular files, older ones of our own too.
TEST_F(StagingTest, TheStartClearsTemporaryArchivesInTheKindFoldersOnly) {
    const std::string data = dir.file("data") + "/";
    fs::create_directories(data + "SQ/1234");
    fs::create_directories(data + "SA");
    fs::create_directories(data + "ERP");
    writeIniKey(session, "OrderDir", dir.file("data"));
    // Ours: names with the .kestro-tmp- prefix, or ending in .zip. or .txt. followed by tmp and a
    // suffix, inside a kind folder or .handoff.
    const std::vector<std::string> ours = {"SA/.kestro-tmp-160507050000.zip.AbCdEf",
                                           "SQ/1234/.kestro-tmp-160507050000.zip.XyZ123",
                                           "SA/160507050000.zip.tmpQwErTy", ".handoff/day-1.txt.tmpAAAAAA"};
    // Theirs: a finished archive, a tmp name whose base is not a .zip, anything in the foreign ERP
    // folder, and a file at the data folder's top level.
    const std::vector<std::string> theirs = {"SA/160507050000.zip", "SA/notes.tmpQwErTy", "ERP/x.zip.tmpQwErTy",
                                             "report.tmpAbC123", "ERP/.kestro-tmp-kept-by-no-rule.AbCdEf"};
    fs::create_directories(data + ".handoff");
    for (const auto& f : ours) writeBytes(data + f, "x");
    for (const auto& f : theirs) writeBytes(data + f, "theirs");
    // leftoverTemps finds exactly the four of ours before anything is removed.
    EXPECT_EQ(leftoverTemps(session).size(), ours.size());

    // The cut-off lies after the run's start moment, so the files just written count as older and
    // are removed too.
    removeLeftoverTemps(session, runStartMoment() + 1'000'000'000LL);

    for (const auto& f : ours) EXPECT_FALSE(fs::exists(data + f)) << f;
    for (const auto& f : theirs) EXPECT_EQ(readBytes(data + f), "theirs") << f;
    EXPECT_TRUE(leftoverTemps(session).empty());
    // Each removal is logged with the file's full path, in CP950.
    EXPECT_NE(opLog().find(big5("刪除中斷的作業留下的暫存檔: " + data + "SA/.kestro-tmp-160507050000.zip.AbCdEf")),
              std::string::npos);
}

}  // namespace
}  // namespace kestro::test
