// The four writers: error-log entries, operation-log lines, on-screen rows,
// the status bar; none of them may throw at its caller.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/session.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

using LogTest = ProgramTest;

// A log that would pass its limit with the next line is rotated first: the
// line starts the new file, the older lines stay in ".1".
TEST_F(LogTest, WritingPastTheLimitRotatesTheLog) {
    session.env.logMaxBytes = 200;
    for (int i = 0; i < 4; ++i) WriteLog(session, "line " + std::to_string(i) + std::string(20, 'x'));
    const std::string line = "2024-01-31 23:59:58 => line 3" + std::string(20, 'x') + "\r\n";
    EXPECT_EQ(readBytes(session.env.LogFile), line);
    EXPECT_EQ(readBytes(session.env.LogFile + ".1").size(), 3 * line.size());

    // At 100 bytes one error entry fits but a second does not, so the second entry's write rotates
    // the first into ".1".
    session.env.logMaxBytes = 100;
    // The counter keeps counting written entries across a rotation, whatever each file still
    // holds.
    const unsigned long before = errorEntriesWritten(session);
    LogError(session, "a", Error(5, "x"));
    LogError(session, "b", Error(5, "x"));
    EXPECT_EQ(errorEntriesWritten(session), before + 2);
    EXPECT_EQ(errEntries(readBytes(session.env.ErrFile)).size(), 1u);
    EXPECT_EQ(errEntries(readBytes(session.env.ErrFile + ".1")).size(), 1u);
}

TEST_F(LogTest, ErrorEntryIsSixBig5LinesWithTwoBlanksBeforeAPositiveCode) {
    // An entry has six lines: the stamp in yy/mm/dd form with a trailing blank, the tag in
    // parentheses, and the code. The code is preceded by a place for its sign, left blank when the
    // code is positive, which gives two blanks before 5. Then come the message label, the
    // description indented five blanks, and an empty line.
    LogError(session, "InitGlobal", Error(kErrInvalidCall, "Invalid procedure call or argument"));

    EXPECT_EQ(errLog(), big5("**記錄時間 - 24/01/31, 23:59:58 \r\n"
                             "處理程序: (InitGlobal)\r\n"
                             "執行錯誤, 代碼:  5\r\n"
                             "訊息: \r\n"
                             "     Invalid procedure call or argument\r\n"
                             "\r\n"));
}

TEST_F(LogTest, NegativeCodeTakesTheBlankForItsSign) {
    // The minus sign fills the place kept for the sign, so only one blank follows the colon.
    LogError(session, "getCodeDscp", Error(-2147217843, "登入失敗"));

    EXPECT_EQ(errLog(), big5("**記錄時間 - 24/01/31, 23:59:58 \r\n"
                             "處理程序: (getCodeDscp)\r\n"
                             "執行錯誤, 代碼: -2147217843\r\n"
                             "訊息: \r\n"
                             "     登入失敗\r\n"
                             "\r\n"));
}

TEST_F(LogTest, ADescriptionOverSeveralLinesKeepsTheEntryAtSixLines) {
    // The CRLF inside the description becomes one blank, and the trailing LF leaves nothing, so
    // the description stays on one line.
    LogError(session, "fmKestro_ConnectServer", Error(-1, "could not connect\r\nIs the server running?\n"));

    EXPECT_EQ(errLog(), big5("**記錄時間 - 24/01/31, 23:59:58 \r\n"
                             "處理程序: (fmKestro_ConnectServer)\r\n"
                             "執行錯誤, 代碼: -1\r\n"
                             "訊息: \r\n"
                             "     could not connect Is the server running?\r\n"
                             "\r\n"));
}

TEST_F(LogTest, EntriesAreAppended) {
    LogError(session, "A", Error(53, "File not found"));
    // setClock swaps the time source for later stamps. Until then the fixture's clock reads
    // 2024-01-31 23:59:58.
    session.setClock([] { return at(2025, 2, 3, 4, 5, 6); });
    LogError(session, "B", Error(76, "Path not found"));

    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].stamp, "24/01/31, 23:59:58");
    EXPECT_EQ(entries[0].tag, "A");
    EXPECT_EQ(entries[1].stamp, "25/02/03, 04:05:06");
    EXPECT_EQ(entries[1].tag, "B");
    // The parsed code field keeps its leading sign blank.
    EXPECT_EQ(entries[1].code, " 76");
}

TEST_F(LogTest, ShowErrorBeepsAndBoxesAdviceThenLinesTwoToSix) {
    // ShowError writes the same entry LogError would and beeps once. Its box shows an advice line
    // for code 75, an empty line, then the entry without its stamp line.
    ShowError(session, "sub_Main", Error(kErrPathFileAccess, "Path/File access error"));

    EXPECT_EQ(errLog(), errEntryBytes("sub_Main", 75, "Path/File access error"));
    EXPECT_EQ(rec.beeps, 1);
    ASSERT_EQ(rec.errorBoxes.size(), 1u);
    // What to check in plain words first, then the entry.
    EXPECT_EQ(rec.errorBoxes[0],
              "無法存取檔案:請檢查錯誤訊息中的路徑。\r\n\r\n"
              "處理程序: (sub_Main)\r\n"
              "執行錯誤, 代碼:  75\r\n"
              "訊息: \r\n"
              "     Path/File access error\r\n"
              "\r\n");
}

TEST_F(LogTest, OperationLogLineIsStampArrowTextCrLfInBig5) {
    // Operation lines use a dashed date and a 24-hour time, then " => ", the text and CRLF,
    // written in Big5. They never touch the error log.
    WriteLog(session, "開始轉檔 TX");
    session.setClock([] { return at(2024, 2, 29, 5, 0, 1); });
    WriteLog(session, "done");

    EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => 開始轉檔 TX\r\n"
                            "2024-02-29 05:00:01 => done\r\n"));
    EXPECT_EQ(errLog(), "");
}

// Buffered lines are the bytes WriteLog writes, stamped when added, in order
// with the lines written around them; none is lost when the buffer goes.
TEST_F(LogTest, BufferedLinesAreWhatWriteLogWritesInTheirOrder) {
    // A buffer stamps each line when it is added but writes nothing until flush or its end. So
    // "second" keeps the later clock's stamp, and "between", written right after the flush, lands
    // after both buffered lines.
    WriteLog(session, "before");
    {
        LogBuffer buffer(session);
        buffer.add("帳單金額與點單金額不符:A001/1");
        session.setClock([] { return at(2024, 2, 29, 5, 0, 1); });
        buffer.add("second");
        EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => before\r\n"));
        buffer.flush();
        WriteLog(session, "between");
        // This line is still buffered when the block closes, and the destructor writes it after
        // "between".
        buffer.add("last");
    }
    EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => before\r\n"
                            "2024-01-31 23:59:58 => 帳單金額與點單金額不符:A001/1\r\n"
                            "2024-02-29 05:00:01 => second\r\n"
                            "2024-02-29 05:00:01 => between\r\n"
                            "2024-02-29 05:00:01 => last\r\n"));

    // Thousands of lines gather into a few appends and still all arrive.
    const std::string& path = session.env.LogFile;
    // Removing the log makes the file hold only this run's 5000 lines, so it can be compared byte
    // for byte.
    std::filesystem::remove(path);
    std::string expected;
    {
        LogBuffer buffer(session);
        for (int i = 0; i < 5000; ++i) {
            buffer.add("line " + std::to_string(i));
            expected += "2024-02-29 05:00:01 => line " + std::to_string(i) + "\r\n";
        }
        // Even before the buffer ends, the file already has bytes, so a growing buffer writes on
        // its own, not only at flush or destruction.
        EXPECT_GT(readBytes(path).size(), 0u);
    }
    EXPECT_EQ(readBytes(path), expected);
}

TEST_F(LogTest, ABufferForAnUnwritableLogCostsItsLinesAndReportsThePath) {
    // A folder's path as the log file makes every write to it fail.
    session.env.LogFile = dir.path();
    {
        LogBuffer buffer(session);
        // Adding does not throw. The failure surfaces when the buffered lines are written, as one
        // error entry naming the path.
        EXPECT_NO_THROW(buffer.add("lost"));
    }
    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "WriteLog:" + dir.path());
}

TEST_F(LogTest, WriteLogToAnotherFile) {
    std::string other = dir.file("store.log");
    // The third argument sends the line to another file and leaves the default log uncreated.
    WriteLog(session, "x", other);

    EXPECT_EQ(readBytes(other), "2024-01-31 23:59:58 => x\r\n");
    EXPECT_FALSE(std::filesystem::exists(session.env.LogFile));
}

TEST_F(LogTest, WriteFGLogAddsTheRowAndLogsTheMessageAlone) {
    // The grid row gets both the type and the message, with a slash-dated time. The operation log
    // gets the message alone, without the type.
    WriteFGLog(session, "START", "x");

    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0], (RecordingOperator::LogRow{"START", "x"}));
    EXPECT_EQ(rec.times[0], "2024/01/31 23:59:58");
    EXPECT_EQ(opLog(), "2024-01-31 23:59:58 => x\r\n");
}

TEST_F(LogTest, WriteFGLogWithABrokenGridStillLogsTheMessage) {
    // failRows makes adding a grid row fail. The message is still logged, and the grid failure
    // becomes an error entry with code 5 under the WriteFGLog tag.
    rec.failRows = true;
    EXPECT_NO_THROW(WriteFGLog(session, "系統", "服務啟動"));

    EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => 服務啟動\r\n"));
    EXPECT_EQ(errLog(), errEntryBytes("fmKestro_WriteFGLog", 5, "grid gone"));
}

TEST_F(LogTest, DispElaMsgFlashesAndBeepsTwice) {
    // A status message is shown once with flashing on, and it beeps twice.
    DispElaMsg(session, "本作業120秒後自動啟動");

    ASSERT_EQ(rec.statuses.size(), 1u);
    EXPECT_EQ(rec.statuses[0], "本作業120秒後自動啟動");
    EXPECT_TRUE(rec.flashes[0]);
    EXPECT_EQ(rec.beeps, 2);
    EXPECT_EQ(errLog(), "");
}

TEST_F(LogTest, DispElaMsgFailureIsShownUnderItsTag) {
    // A failing status bar is both logged and shown in a box under the DispElaMsg tag, without
    // reaching the caller.
    rec.failStatus = true;
    EXPECT_NO_THROW(DispElaMsg(session, "x"));

    EXPECT_EQ(errLog(), errEntryBytes("DispElaMsg", 5, "status bar gone"));
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
}

TEST_F(LogTest, UnwritableOperationLogCostsTheLineAndReportsItsPath) {
    session.env.LogFile = dir.path();  // a folder where the file should be
    EXPECT_NO_THROW(WriteLog(session, "lost"));

    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "WriteLog:" + dir.path());
    // The failed write is logged under code 75 with the path in its tag.
    EXPECT_EQ(entries[0].code, " 75");
}

TEST_F(LogTest, UnwritableErrorLogIsSwallowed) {
    session.env.ErrFile = dir.path();
    // With the error log itself unwritable, the failed write has nowhere to be reported, and it is
    // dropped without a throw.
    EXPECT_NO_THROW(LogError(session, "x", Error(5, "y")));
    EXPECT_NO_THROW(ShowError(session, "x", Error(5, "y")));
    EXPECT_EQ(rec.errorBoxes.size(), 1u);  // the box still shows
}

TEST_F(LogTest, BothLogsUnwritableNothingThrows) {
    session.env.LogFile = dir.path();
    // The error file's folder does not exist, so the operation log's failure cannot be logged
    // either. Neither call throws, and the grid row is still added.
    session.env.ErrFile = dir.file("missing/Kestro.ERR");
    EXPECT_NO_THROW(WriteLog(session, "x"));
    EXPECT_NO_THROW(WriteFGLog(session, "系統", "x"));
    EXPECT_EQ(rec.rows.size(), 1u);
}

TEST_F(LogTest, TrapTurnsForeignExceptionsIntoErrorFive) {
    // trap runs the callable. A std::runtime_error becomes error 5 with its what() text, is logged
    // without a box, and makes trap return false. A callable that returns normally gives true.
    bool ok = trap(session, "fmKestro_Step", [] { throw std::runtime_error("boom"); });

    EXPECT_FALSE(ok);
    EXPECT_EQ(errLog(), errEntryBytes("fmKestro_Step", 5, "boom"));
    EXPECT_TRUE(rec.errorBoxes.empty());
    EXPECT_TRUE(trap(session, "fmKestro_Step", [] {}));
}

}  // namespace
}  // namespace kestro::test
