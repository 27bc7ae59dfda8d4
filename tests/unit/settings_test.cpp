// The one table of Kestro.INI keys: defaults for missing keys, values that
// depend on another key, and the checks applied before a value is kept.
#include <gtest/gtest.h>

#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/settings.h"
#include "core/app/system.h"
#include "core/util/error.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

class SettingsTest : public ProgramTest {
protected:
    void ini(const std::string& body) {
        writeBytes(session.env.IniFile, "[PARAM]\r\n" + body);
        reloadSettings(session);
    }
};

TEST_F(SettingsTest, AMissingOrEmptyKeyReadsAsItsDefault) {
    struct Case {
        const char* key;
        const char* ini;  // the [PARAM] lines
        std::string expected;
    } cases[] = {
        {"DataSource", "", computerName()},
        {"DataSource", "DataSource=  db1  \r\n", "db1"},
        {"DBProvider", "DBProvider=\r\n", "POSTGRES"},
        {"DBPort", "", "5432"},
        {"DBPort", "DBProvider=SQL\r\n", "1433"},
        {"DBPort", "DBProvider=SQL\r\nDBPort=2000\r\n", "2000"},
        {"ODBCDriver", "", "PostgreSQL Unicode"},
        {"ODBCDriver", "DBProvider=sql\r\n", "FreeTDS"},
        {"DBUser", "", "IDSA"},
        {"OrderDir", "", session.env.progDir + "/data"},
        {"DownLoadTime", "", "05:00"},
        {"HeadOfficeLockWait", "", "60"},
        {"BeginDate", "", ""},
        // Read as written: its reader says why it cannot use it.
        {"DBProvider", "DBProvider=MYSQL\r\n", "MYSQL"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.key);
        ini(c.ini);
        EXPECT_EQ(setting(session, c.key), c.expected);
    }
    EXPECT_THROW(setting(session, "NoSuchKey"), Error);
}

TEST_F(SettingsTest, AValueIsCheckedBeforeItIsKept) {
    struct Case {
        const char* key;
        const char* value;
        bool kept;
    } cases[] = {
        {"DBPort", "5433", true},       {"DBPort", "0", false},           {"DBPort", "65536", false},
        {"DBPort", "54a", false},       {"DBProvider", "sql", true},      {"DBProvider", "MYSQL", false},
        {"DownLoadTime", "0530", true}, {"DownLoadTime", "25:00", false}, {"LogMaxKB", "-1", false},
        {"DBUser", "any one", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.key + "=" + c.value);
        ini("");
        if (c.kept) {
            EXPECT_NO_THROW(writeSetting(session, c.key, c.value));
            EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", c.key), c.value);
        } else {
            EXPECT_THROW(writeSetting(session, c.key, c.value), Error);
            EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", c.key), "");
            EXPECT_NE(settingProblem(c.key, c.value), "");
        }
    }
}

// The settings page saves its fields together: one that its check refuses
// keeps every other from being written.
TEST_F(SettingsTest, SeveralValuesAreWrittenAllOrNothing) {
    ini("FTPRoot=old\r\nDBPort=5432\r\n");
    EXPECT_THROW(writeSettings(session, {{"FTPRoot", "new"}, {"DBPort", "+80"}, {"DataSource", "db2"}}), Error);
    EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", "FTPRoot"), "old");
    EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", "DBPort"), "5432");
    EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", "DataSource"), "");
    EXPECT_EQ(setting(session, "FTPRoot"), "old");

    writeSettings(session, {{"FTPRoot", "new"}, {"DBPort", "80"}, {"DataSource", "db2"}});
    EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", "FTPRoot"), "new");
    EXPECT_EQ(ReadIni(session.env.IniFile, "PARAM", "DBPort"), "80");
    // The snapshot follows the write without reading the file again.
    EXPECT_EQ(setting(session, "DataSource"), "db2");
}

// One read serves every key; an edit is seen once the settings are read anew.
TEST_F(SettingsTest, TheFileIsReadOnceAndAgainWhenAsked) {
    ini("DataSource=db1\r\n");
    EXPECT_EQ(setting(session, "DataSource"), "db1");
    writeBytes(session.env.IniFile, "[PARAM]\r\nDataSource=db2\r\n");
    EXPECT_EQ(setting(session, "DataSource"), "db1");
    reloadSettings(session);
    EXPECT_EQ(setting(session, "DataSource"), "db2");
}

}  // namespace
}  // namespace kestro::test
