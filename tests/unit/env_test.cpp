// Start-up: the environment's paths and settings, the LOG folder and the
// rotation of oversized logs.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/env.h"
#include "core/util/codec.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

using EnvTest = ProgramTest;

// The fields are given non-default values first to show that InitGlobal resets them when there is
// no INI to read.
TEST_F(EnvTest, WithoutAnIniFileTheDefaultsHold) {
    session.env.CustName = "left over";
    session.env.Calendar = "CC/MM/DD";
    session.env.DateSep = ".";
    session.env.DateQuote = "#";

    InitGlobal(session, "Kestro.INI", dir.path());

    EXPECT_EQ(session.env.IniFile, dir.file("Kestro.INI"));
    EXPECT_EQ(session.env.LogFile, dir.file("Kestro.LOG"));
    EXPECT_EQ(session.env.ErrFile, dir.file("Kestro.ERR"));
    EXPECT_EQ(session.env.Calendar, "YYYY/MM/DD");
    EXPECT_EQ(session.env.DateSep, "/");
    EXPECT_EQ(session.env.CustName, "");
    EXPECT_EQ(session.env.DateQuote, "'");
    // A missing INI is not written to the error log.
    EXPECT_EQ(errLog(), "");
}

TEST_F(EnvTest, SettingsComeFromParamInAnyCase) {
    // The INI is written as Big5 bytes, and its section and key names are in mixed case.
    writeBytes(dir.file("Kestro.INI"), big5("[Param]\r\nCustName=台北總店\r\ncalendar=CC/MM/DD\r\nDATESEP=.\r\n"));

    InitGlobal(session, "Kestro.INI", dir.path());

    EXPECT_EQ(session.env.CustName, "台北總店");
    EXPECT_EQ(session.env.Calendar, "CC/MM/DD");
    EXPECT_EQ(session.env.DateSep, ".");
    // The display of dates follows them: ROC years, "." between the parts.
    EXPECT_EQ(DBDateDisp(session, "2010-12-31"), "99.12.31");
    EXPECT_EQ(DBDateDisp(session, "2011-01-01 08:30:00"), "100.01.01");
}

// With an empty folder argument the INI is looked for in ../DAT and both logs in ../LOG, relative
// to dir.path().
TEST_F(EnvTest, WithoutAFolderThePathsLieBesideTheProgramFolder) {
    InitGlobal(session, "IDPARAM.INI", "");

    EXPECT_EQ(session.env.IniFile, dir.path() + "/../DAT/IDPARAM.INI");
    EXPECT_EQ(session.env.LogFile, dir.path() + "/../LOG/Kestro.LOG");
    EXPECT_EQ(session.env.ErrFile, dir.path() + "/../LOG/Kestro.ERR");
}

// A log size, the LogMaxKB text, and whether InitGlobal should rotate the logs.
struct RotateCase {
    long long bytes;
    const char* limitKB;  // LogMaxKB; empty for the default of 1000
    bool rotated;
};

class LogRotation : public ProgramTest, public ::testing::WithParamInterface<RotateCase> {};

// Above the limit a log becomes its ".1" file, replacing an older one; never deleted whole.
TEST_P(LogRotation, BothLogsAreRotatedAboveTheLimitOnly) {
    const auto& c = GetParam();
    // The INI is written only when the row has a limit; otherwise the default applies.
    if (*c.limitKB) writeBytes(dir.file("Kestro.INI"), std::string("[PARAM]\r\nLogMaxKB=") + c.limitKB + "\r\n");
    // Each log is grown to the exact size and given an older five-byte ".1" file, so a replacement
    // shows in its size.
    for (const char* name : {"Kestro.LOG", "Kestro.ERR"}) {
        writeBytes(dir.file(name), "");
        fs::resize_file(dir.file(name), static_cast<uintmax_t>(c.bytes));
        writeBytes(dir.file(name) + ".1", "older");
    }

    InitGlobal(session, "Kestro.INI", dir.path());

    for (const char* name : {"Kestro.LOG", "Kestro.ERR"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::exists(dir.file(name)), !c.rotated);
        // After a rotation the ".1" file has the old log's size; otherwise it still holds the five
        // bytes of "older".
        EXPECT_EQ(fs::file_size(dir.file(name) + ".1"), c.rotated ? static_cast<uintmax_t>(c.bytes) : 5u);
    }
}

// The default of 1000 KB is 1,024,000 bytes: a log of exactly that size stays and one byte more
// rotates; a limit of "2" is 2048 bytes; "x" falls back to the default, so 2049 bytes stays.
INSTANTIATE_TEST_SUITE_P(Boundary, LogRotation,
                         ::testing::Values(RotateCase{0, "", false}, RotateCase{1000 * 1024, "", false},
                                           RotateCase{1000 * 1024 + 1, "", true}, RotateCase{2048, "2", false},
                                           RotateCase{2049, "2", true}, RotateCase{2049, "x", false}));

// A limit that cannot be used is said, with the limit used instead.
TEST_F(EnvTest, ALogLimitThatIsNoNumberIsSaidWithTheLimitUsed) {
    // A value that is no number and a zero are both refused, each with its own reason in the
    // message.
    const std::pair<const char*, const char*> cases[] = {{"x", "不是整數"}, {"0", "要在1-1000000之間"}};
    for (const auto& [value, why] : cases) {
        SCOPED_TRACE(value);
        writeBytes(dir.file("Kestro.INI"), std::string("[PARAM]\r\nLogMaxKB=") + value + "\r\n");
        writeBytes(dir.file("Kestro.LOG"), "");
        InitGlobal(session, "Kestro.INI", dir.path());
        // Either way the limit used is the default of 1000 KB.
        EXPECT_EQ(session.env.logMaxBytes, 1000 * 1024);
        // The notice goes to Kestro.LOG, not to the error log, and is read back through fromAnsi.
        EXPECT_EQ(fromAnsi(readBytes(dir.file("Kestro.LOG"))),
                  "2024-01-31 23:59:58 => LogMaxKB=" + std::string(value) + " " + why + ",改用 1000 KB\r\n");
    }
}

// Rotation finds no logs to check, and that is not an error.
TEST_F(EnvTest, MissingLogsAreNoError) {
    InitGlobal(session, "Kestro.INI", dir.path());
    EXPECT_EQ(errLog(), "");
}

// InitGlobal reports the missing program folder (code 76, one error box) and carries on with its
// later steps instead of throwing.
TEST_F(EnvTest, MissingProgramFolderIsReportedUnderInitGlobal) {
    session.env.progDir = dir.file("gone");

    EXPECT_NO_THROW(InitGlobal(session, "Kestro.INI", dir.path()));

    EXPECT_EQ(errLog(), errEntryBytes("InitGlobal", 76, "Path not found: " + dir.file("gone")));
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
    EXPECT_EQ(session.env.Calendar, "YYYY/MM/DD");  // the later steps still ran
}

// startUp moves into the folder, creates its LOG subfolder and reads Kestro.INI there; the
// trailing slash is dropped from progDir.
TEST_F(EnvTest, StartUpEntersTheFolderCreatesLogAndReadsKestroIni) {
    writeBytes(dir.file("Kestro.INI"), "[PARAM]\r\nCustName=Kestro Foods\r\n");
    // The env is cleared so every value checked comes from startUp alone.
    session.env = Env{};

    EXPECT_NO_THROW(startUp(session, dir.path() + "/"));

    EXPECT_EQ(fs::current_path(), fs::path(dir.path()));
    EXPECT_TRUE(fs::is_directory(dir.file("LOG")));
    EXPECT_EQ(session.env.progDir, dir.path());
    EXPECT_EQ(session.env.IniFile, dir.file("Kestro.INI"));
    EXPECT_EQ(session.env.CustName, "Kestro Foods");
    EXPECT_FALSE(fs::exists(dir.file("Kestro.ERR")));
}

// An INI that begins with a byte-order mark is refused under code 75 with one error box, and the
// defaults stay.
TEST_F(EnvTest, AnIniFileThatCannotServeIsReportedUnderInitGlobal) {
    writeBytes(dir.file("Kestro.INI"), "\xEF\xBB\xBF[PARAM]\r\nCustName=Kestro Foods\r\n");

    InitGlobal(session, "Kestro.INI", dir.path());

    EXPECT_EQ(errLog(), errEntryBytes("InitGlobal", 75,
                                      dir.file("Kestro.INI") + " starts with a UTF-8 byte-order mark; it is read as "
                                                               "Big5 (CP950) text without one"));
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
    EXPECT_EQ(session.env.CustName, "");  // the defaults, as before
}

// A relative folder is resolved against the working directory at the time startUp is called.
TEST_F(EnvTest, ARelativeFolderIsTakenFromWhereTheProgramStarted) {
    fs::create_directories(dir.file("prog/p1"));
    writeBytes(dir.file("prog/p1/Kestro.INI"), "[PARAM]\r\nCustName=Kestro Foods\r\n");
    // The working directory is set so "prog/p1" resolves under the temporary folder.
    fs::current_path(dir.path());
    session.env = Env{};

    startUp(session, "prog/p1");

    EXPECT_EQ(session.env.progDir, dir.file("prog/p1"));
    EXPECT_EQ(fs::current_path(), fs::path(dir.file("prog/p1")));
    EXPECT_EQ(session.env.IniFile, dir.file("prog/p1/Kestro.INI"));
    EXPECT_EQ(session.env.LogFile, dir.file("prog/p1/Kestro.LOG"));
    EXPECT_EQ(session.env.ErrFile, dir.file("prog/p1/Kestro.ERR"));
    EXPECT_EQ(session.env.CustName, "Kestro Foods");
    EXPECT_TRUE(fs::is_directory(dir.file("prog/p1/LOG")));
    EXPECT_FALSE(fs::exists(dir.file("prog/p1/Kestro.ERR")));
}

// An existing LOG folder and the files in it are kept, and this is not reported.
TEST_F(EnvTest, StartUpKeepsAnExistingLogFolder) {
    fs::create_directory(dir.file("LOG"));
    writeBytes(dir.file("LOG/S001.log"), "kept");

    startUp(session, dir.path());

    EXPECT_EQ(readBytes(dir.file("LOG/S001.log")), "kept");
    EXPECT_EQ(errLog(), "");
}

// A file named LOG is reported once under sub_Main with code " 75", stored with its leading space,
// and startUp still reads the INI, as the DateSep check shows.
TEST_F(EnvTest, AFileNamedLogIsReportedUnderSubMainAndStartUpGoesOn) {
    writeBytes(dir.file("LOG"), "not a folder");
    writeBytes(dir.file("Kestro.INI"), "[PARAM]\r\nDateSep=-\r\n");

    EXPECT_NO_THROW(startUp(session, dir.path()));

    auto entries = errEntries(errLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, "sub_Main");
    EXPECT_EQ(entries[0].code, " 75");
    EXPECT_EQ(rec.errorBoxes.size(), 1u);
    EXPECT_EQ(session.env.DateSep, "-");
}

}  // namespace
}  // namespace kestro::test
