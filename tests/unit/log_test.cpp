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
    env().logMaxBytes = 200;
    for (int i = 0; i < 4; ++i) WriteLog("line " + std::to_string(i) + std::string(20, 'x'));
    const std::string line = "2024-01-31 23:59:58 => line 3" + std::string(20, 'x') + "\r\n";
    EXPECT_EQ(readBytes(env().LogFile), line);
    EXPECT_EQ(readBytes(env().LogFile + ".1").size(), 3 * line.size());

    env().logMaxBytes = 100;
    const unsigned long before = errorEntriesWritten();
    LogError("a", Error(5, "x"));
    LogError("b", Error(5, "x"));
    EXPECT_EQ(errorEntriesWritten(), before + 2);
    EXPECT_EQ(errEntries(readBytes(env().ErrFile)).size(), 1u);
    EXPECT_EQ(errEntries(readBytes(env().ErrFile + ".1")).size(), 1u);
}

TEST_F(LogTest, ErrorEntryIsSixBig5LinesWithTwoBlanksBeforeAPositiveCode) {
    LogError("InitGlobal", Error(kErrInvalidCall, "Invalid procedure call or argument"));

    EXPECT_EQ(errLog(), big5("**記錄時間 - 24/01/31, 23:59:58 \r\n"
                             "處理程序: (InitGlobal)\r\n"
                             "執行錯誤, 代碼:  5\r\n"
                             "訊息: \r\n"
                             "     Invalid procedure call or argument\r\n"
                             "\r\n"));
}

TEST_F(LogTest, NegativeCodeTakesTheBlankForItsSign) {
    LogError("getCodeDscp", Error(-2147217843, "登入失敗"));

    EXPECT_EQ(errLog(), big5("**記錄時間 - 24/01/31, 23:59:58 \r\n"
                             "處理程序: (getCodeDscp)\r\n"
                             "執行錯誤, 代碼: -2147217843\r\n"
                             "訊息: \r\n"
                             "     登入失敗\r\n"
                             "\r\n"));
}

TEST_F(LogTest, ADescriptionOverSeveralLinesKeepsTheEntryAtSixLines) {
    LogError("fmKestro_ConnectServer", Error(-1, "could not connect\r\nIs the server running?\n"));

    EXPECT_EQ(errLog(), big5("**記錄時間 - 24/01/31, 23:59:58 \r\n"
                             "處理程序: (fmKestro_ConnectServer)\r\n"
                             "執行錯誤, 代碼: -1\r\n"
                             "訊息: \r\n"
                             "     could not connect Is the server running?\r\n"
                             "\r\n"));
}

TEST_F(LogTest, EntriesAreAppended) {
    LogError("A", Error(53, "File not found"));
    setClock([] { return at(2025, 2, 3, 4, 5, 6); });
    LogError("B", Error(76, "Path not found"));

    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].stamp, "24/01/31, 23:59:58");
    EXPECT_EQ(entries[0].tag, "A");
    EXPECT_EQ(entries[1].stamp, "25/02/03, 04:05:06");
    EXPECT_EQ(entries[1].tag, "B");
    EXPECT_EQ(entries[1].code, " 76");
}

TEST_F(LogTest, ShowErrorBeepsAndBoxesAdviceThenLinesTwoToSix) {
    ShowError("sub_Main", Error(kErrPathFileAccess, "Path/File access error"));

    EXPECT_EQ(errLog(), errEntryBytes("sub_Main", 75, "Path/File access error"));
    EXPECT_EQ(rec.beeps, 1);
    ASSERT_EQ(rec.errorBoxes.size(), 1u);
    // What to check in plain words first, then the entry.
    EXPECT_EQ(rec.errorBoxes[0], "無法寫入檔案:請檢查資料檔路徑及程式資料夾的寫入權限。\r\n\r\n"
                                 "處理程序: (sub_Main)\r\n"
                                 "執行錯誤, 代碼:  75\r\n"
                                 "訊息: \r\n"
                                 "     Path/File access error\r\n"
                                 "\r\n");
}

TEST_F(LogTest, OperationLogLineIsStampArrowTextCrLfInBig5) {
    WriteLog("開始轉檔 TX");
    setClock([] { return at(2024, 2, 29, 5, 0, 1); });
    WriteLog("done");

    EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => 開始轉檔 TX\r\n"
                            "2024-02-29 05:00:01 => done\r\n"));
    EXPECT_EQ(errLog(), "");
}

TEST_F(LogTest, WriteLogToAnotherFile) {
    std::string other = dir.file("store.log");
    WriteLog("x", other);

    EXPECT_EQ(readBytes(other), "2024-01-31 23:59:58 => x\r\n");
    EXPECT_FALSE(std::filesystem::exists(env().LogFile));
}

TEST_F(LogTest, WriteFGLogAddsTheRowAndLogsTheMessageAlone) {
    WriteFGLog("START", "x");

    ASSERT_EQ(rec.rows.size(), 1u);
    EXPECT_EQ(rec.rows[0], (RecordingOperator::LogRow{"START", "x"}));
    EXPECT_EQ(rec.times[0], "2024/01/31 23:59:58");
    EXPECT_EQ(opLog(), "2024-01-31 23:59:58 => x\r\n");
}

TEST_F(LogTest, WriteFGLogWithABrokenGridStillLogsTheMessage) {
    rec.failRows = true;
    EXPECT_NO_THROW(WriteFGLog("系統", "服務啟動"));

    EXPECT_EQ(opLog(), big5("2024-01-31 23:59:58 => 服務啟動\r\n"));
    EXPECT_EQ(errLog(), errEntryBytes("fmKestro_WriteFGLog", 5, "grid gone"));
}

TEST_F(LogTest, DispElaMsgFlashesAndBeepsTwice) {
    DispElaMsg("本作業120秒後自動啟動");

    ASSERT_EQ(rec.statuses.size(), 1u);
    EXPECT_EQ(rec.statuses[0], "本作業120秒後自動啟動");
    EXPECT_TRUE(rec.flashes[0]);
    EXPECT_EQ(rec.beeps, 2);
    EXPECT_EQ(errLog(), "");
}

TEST_F(LogTest, DispElaMsgFailureIsShownUnderItsTag) {
    rec.failStatus = true;
    EXPECT_NO_THROW(DispElaMsg("x"));

    EXPECT_EQ(errLog(), errEntryBytes("DispElaMsg", 5, "status bar gone"));
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
}

TEST_F(LogTest, UnwritableOperationLogCostsTheLineAndReportsItsPath) {
    env().LogFile = dir.path();  // a folder where the file should be
    EXPECT_NO_THROW(WriteLog("lost"));

    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "WriteLog:" + dir.path());
    EXPECT_EQ(entries[0].code, " 75");
}

TEST_F(LogTest, UnwritableErrorLogIsSwallowed) {
    env().ErrFile = dir.path();
    EXPECT_NO_THROW(LogError("x", Error(5, "y")));
    EXPECT_NO_THROW(ShowError("x", Error(5, "y")));
    EXPECT_EQ(rec.errorBoxes.size(), 1u);  // the box still shows
}

TEST_F(LogTest, BothLogsUnwritableNothingThrows) {
    env().LogFile = dir.path();
    env().ErrFile = dir.file("missing/Kestro.ERR");
    EXPECT_NO_THROW(WriteLog("x"));
    EXPECT_NO_THROW(WriteFGLog("系統", "x"));
    EXPECT_EQ(rec.rows.size(), 1u);
}

TEST_F(LogTest, TrapTurnsForeignExceptionsIntoErrorFive) {
    bool ok = trap("fmKestro_Step", [] { throw std::runtime_error("boom"); });

    EXPECT_FALSE(ok);
    EXPECT_EQ(errLog(), errEntryBytes("fmKestro_Step", 5, "boom"));
    EXPECT_TRUE(rec.errorBoxes.empty());
    EXPECT_TRUE(trap("fmKestro_Step", [] {}));
}

}  // namespace
}  // namespace kestro::test
