// INI files: case-insensitive names, 255-character values, untouched lines
// kept byte for byte, CP950 on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/app/ini.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// Fixture giving each test a fresh temporary folder and a settings path inside it; nothing is
// written there, so every test starts from a missing file unless it writes one.
class IniTest : public ::testing::Test {
protected:
    TempDir dir;
    // This member must stay below dir, since members are initialised in declaration order and
    // dir.file needs a constructed TempDir.
    std::string ini = dir.file("Kestro.INI");
};

// Reading never throws: a missing file, a missing section, or a key found only under another
// section all read as the empty string.
TEST_F(IniTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(ReadIni(ini, "PARAM", "CustName"), "");
    writeBytes(ini, "[PARAM]\r\nCustName=A\r\n[Other]\r\nX=1\r\n");
    EXPECT_EQ(ReadIni(ini, "Missing", "CustName"), "");
    EXPECT_EQ(ReadIni(ini, "PARAM", "X"), "");  // X belongs to [Other]
    EXPECT_EQ(ReadIni(ini, "Other", "CustName"), "");
}

// iniProblem gives an empty string when the file can serve as settings, otherwise the whole
// sentence to show. Section names match in any case and with blanks around the brackets, as "
// [param] " shows.
TEST_F(IniTest, WhatKeepsAFileFromServingAsSettingsIsTold) {
    struct Case {
        const char* what;
        std::string bytes;  // none: the path is a folder
        bool folder;
        // Compared whole, so any change to the wording must be made here too.
        std::string problem;
    } cases[] = {
        {"settings", "[PARAM]\r\nDataSource=X\r\n", false, ""},
        {"any case, after another section", "[Other]\r\nA=1\r\n [param] \r\n", false, ""},
        {"no section of that name", "[Params]\r\nDataSource=X\r\n", false, "has no [PARAM] section"},
        {"empty", "", false, "has no [PARAM] section"},
        {"byte-order mark", "\xEF\xBB\xBF[PARAM]\r\nDataSource=X\r\n", false,
         "starts with a UTF-8 byte-order mark; it is read as Big5 (CP950) text without one"},
        {"a folder", "", true, "cannot be read: " + ini + " is a folder, not a file; refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a folder at this path, which writeBytes could not
        // replace, so every round clears it first.
        std::filesystem::remove_all(ini);
        if (c.folder)
            std::filesystem::create_directory(ini);
        else
            writeBytes(ini, c.bytes);
        EXPECT_EQ(iniProblem(ini), c.problem);
    }
    std::filesystem::remove_all(ini);
    EXPECT_EQ(iniProblem(ini), "");  // missing: the defaults are meant
}

TEST_F(IniTest, SectionAndKeyNamesAreNotCaseSensitive) {
    // Blanks around the name, around '=' and after the value are trimmed, so " /srv/ftp " reads as
    // "/srv/ftp". The comment line before the section is skipped.
    writeBytes(ini, "; settings\r\n[Param]\r\nOrderDir = /srv/ftp \r\nHideForm=Y\r\n");

    EXPECT_EQ(ReadIni(ini, "PARAM", "orderdir"), "/srv/ftp");
    EXPECT_EQ(ReadIni(ini, "param", "HIDEFORM"), "Y");
}

// A line starting with ';' is skipped even though it looks like key=value, so only the later line
// counts.
TEST_F(IniTest, CommentsAreNotKeys) {
    writeBytes(ini, "[PARAM]\r\n;CustName=old\r\nCustName=new\r\n");
    EXPECT_EQ(ReadIni(ini, "PARAM", "CustName"), "new");
}

// The cut counts characters, not bytes. Each "中" takes two bytes in CP950, so 300 of them read
// back as 255 characters, which is 510 bytes on disk.
TEST_F(IniTest, ValuesAreCutAt255Characters) {
    for (std::string unit : {"A", "中"}) {
        std::string value, first255;
        for (int i = 0; i < 300; ++i) value += unit;
        for (int i = 0; i < 255; ++i) first255 += unit;
        writeBytes(ini, big5("[PARAM]\r\nLong=" + value + "\r\n"));
        EXPECT_EQ(ReadIni(ini, "PARAM", "Long"), first255) << unit;
    }
}

TEST_F(IniTest, ReplacingAKeyKeepsEveryOtherByte) {
    // A comment saved by a UTF-8 editor is not CP950; it must survive too.
    const std::string before = big5(
                                   "; 總店設定\r\n"
                                   "[PARAM]\r\n"
                                   "CustName=台北\r\n"
                                   "  OrderDir = D:\\FTPDir\\StoreDD\r\n"
                                   "\r\n"
                                   "[Other]\r\n"
                                   "OrderDir=keep\r\n") +
                               "# \xE8\xA8\xAD\xE5\xAE\x9A utf-8\r\n";
    writeBytes(ini, before);

    // Section and key match in any case. Only that one line is rewritten, with the name as passed
    // and no indent. The same key under [Other] and the UTF-8 comment keep their bytes.
    ASSERT_TRUE(WriteIni(ini, "param", "orderdir", "/srv/ftp"));

    EXPECT_EQ(readBytes(ini), big5("; 總店設定\r\n"
                                   "[PARAM]\r\n"
                                   "CustName=台北\r\n"
                                   "orderdir=/srv/ftp\r\n"
                                   "\r\n"
                                   "[Other]\r\n"
                                   "OrderDir=keep\r\n") +
                                  "# \xE8\xA8\xAD\xE5\xAE\x9A utf-8\r\n");
}

TEST_F(IniTest, NewKeyGoesAtTheEndOfItsSection) {
    writeBytes(ini, "[PARAM]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n");

    // The key goes after the section's last key and before the blank line that ends it, not at the
    // end of the file.
    WriteIni(ini, "Param", "DownLoadTime", "05:00");

    EXPECT_EQ(readBytes(ini), "[PARAM]\r\nA=1\r\nDownLoadTime=05:00\r\n\r\n[Other]\r\nB=2\r\n");
}

TEST_F(IniTest, NewSectionIsAppended) {
    writeBytes(ini, "[PARAM]\r\nA=1\r\n");

    // A section that does not exist yet is appended at the end of the file with CRLF line ends.
    WriteIni(ini, "Auto", "chkUseInvE", "Y");

    EXPECT_EQ(readBytes(ini), "[PARAM]\r\nA=1\r\n[Auto]\r\nchkUseInvE=Y\r\n");
}

TEST_F(IniTest, LastLineWithoutLineEndGetsOneBeforeTheNewKey) {
    writeBytes(ini, "[PARAM]\r\nA=1");

    // Without the added CRLF, "B=2" would run onto the "A=1" line.
    WriteIni(ini, "PARAM", "B", "2");

    EXPECT_EQ(readBytes(ini), "[PARAM]\r\nA=1\r\nB=2\r\n");
}

TEST_F(IniTest, NewFileIsCreatedForItsOwnerOnly) {
    ASSERT_TRUE(WriteIni(ini, "PARAM", "DBPassword", "secret"));

    EXPECT_EQ(readBytes(ini), "[PARAM]\r\nDBPassword=secret\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // A new file gets mode 0600 because it may hold the database password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link planted at the name a writer might pick does not carry the
// settings (a password among them) to another file.
TEST_F(IniTest, ALinkAtAGuessableNameDoesNotRedirectTheWrite) {
    TempDir outside;
    writeBytes(outside.file("victim"), "keep me");
    std::filesystem::create_symlink(outside.file("victim"), ini + ".tmp");

    ASSERT_TRUE(WriteIni(ini, "PARAM", "DBPassword", "secret"));

    EXPECT_EQ(readBytes(ini), "[PARAM]\r\nDBPassword=secret\r\n");
    EXPECT_EQ(readBytes(outside.file("victim")), "keep me");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The listing holds only the settings file and the planted link, so no temporary of the writer
    // is left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"Kestro.INI", "Kestro.INI.tmp"}));
}

TEST_F(IniTest, ExistingFileKeepsItsMode) {
    writeBytes(ini, "[PARAM]\r\n");
    ::chmod(ini.c_str(), 0640);

    WriteIni(ini, "PARAM", "A", "1");

    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // Rewriting keeps an existing file's 0640 mode rather than the 0600 given to new files.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniTest, ChineseValueIsBig5OnDiskAndReadsBack) {
    WriteIni(ini, "PARAM", "CustName", "高雄五福店");

    // Text goes to disk as CP950 and comes back as the caller's text, so it is converted both
    // ways.
    EXPECT_EQ(readBytes(ini), big5("[PARAM]\r\nCustName=高雄五福店\r\n"));
    EXPECT_EQ(ReadIni(ini, "PARAM", "CustName"), "高雄五福店");
}

TEST_F(IniTest, LineEndsInAValueCannotMakeNewKeys) {
    WriteIni(ini, "PARAM", "A", "1\r\nB=2");

    EXPECT_EQ(ReadIni(ini, "PARAM", "B"), "");
    // Each CR and LF becomes a blank: "1\r\nB=2" reads back as "1  B=2", with two blanks for the
    // two characters, and no key B appears.
    EXPECT_EQ(ReadIni(ini, "PARAM", "A"), "1  B=2");
}

TEST_F(IniTest, AnUnreadableFileIsNeverReplacedBlind) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeBytes(ini, "[PARAM]\r\nA=1\r\n");
    ::chmod(ini.c_str(), 0200);

    // With mode 0200 the file cannot be read, so WriteIni returns false instead of writing a file
    // that holds only the new key.
    EXPECT_FALSE(WriteIni(ini, "PARAM", "B", "2"));

    ::chmod(ini.c_str(), 0600);
    EXPECT_EQ(readBytes(ini), "[PARAM]\r\nA=1\r\n");
}

TEST_F(IniTest, UnwritableFolderFailsQuietly) {
    std::string in = dir.file("missing/Kestro.INI");
    // A path in a missing folder gives false without throwing, and nothing is created there.
    EXPECT_FALSE(WriteIni(in, "PARAM", "A", "1"));
    EXPECT_FALSE(std::filesystem::exists(in));
}

}  // namespace
}  // namespace kestro::test
