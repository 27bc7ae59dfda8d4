// kestro-cli start against the sandbox head office.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/clirun.h"
#include "support/pgdb.h"
#include "support/testenv.h"

using namespace kestro;
using namespace kestro::test;

namespace {

// Each test gets a fresh ProgramFolder and a handle on the HQX database, and SetUp reloads HQX's
// schema before every test.
class CliStartTest : public ::testing::Test {
protected:
    // Loading the schema here does not create ERPLog, so the first run of the first test has to
    // create it, and the refusal test can check that it is still absent.
    void SetUp() override { hqx.load("hqx_schema.sql"); }
    ProgramFolder folder;
    Session& session = folder.session;
    PgDatabase hqx{"HQX"};
};

}  // namespace

TEST_F(CliStartTest, CreatesOnceThenFindsTheTables) {
    CliRun first = runCli(folder.path(), {"start"});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    // The expected line is built from pgPort(), so it follows whatever port the sandbox server
    // listens on rather than a fixed number.
    EXPECT_NE(first.out.find("Connected to HQX on 127.0.0.1:" + pgPort() + " (PG_SQL)"), std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("成功建立作業記錄檔(ERPLog)"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("ERPLog: created"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("ERP_Item: created"), std::string::npos) << first.out;
    // "6" is the number of indexes on both tables together; PostgreSQL stores unquoted names in
    // lowercase, which is why the names are lowercase here.
    EXPECT_EQ(hqx.scalar("select count(*) from pg_indexes where tablename in ('erplog', 'erp_item')"), "6");

    CliRun second = runCli(folder.path(), {"start"});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("ERPLog: present"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("ERP_Item: present"), std::string::npos) << second.out;
    // The second run must not print the creation word anywhere, neither for a table nor in the log
    // line that announces ERPLog.
    EXPECT_EQ(second.out.find("建立"), std::string::npos) << second.out;
    EXPECT_EQ(folder.err(), "");
}

// Each case changes one INI parameter, or the argument list, and gives the exit status, the stderr
// text and whether the logs must be written.
TEST_F(CliStartTest, RefusesWhatItCannotDo) {
    struct Case {
        const char* what;
        const char* key;
        const char* value;
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error
        bool logs;         // whether Kestro.LOG/ERR get written
    } cases[] = {
        {"wrong port",
         "DBPort",
         "1",
         {"start"},
         1,
         "cannot connect to the head-office database HQX on 127.0.0.1:1",
         true},
        {"unknown provider",
         "DBProvider",
         "Oracle",
         {"start"},
         1,
         "DBProvider 'ORACLE' in " /* the INI's path */,
         false},
        {"extra argument", "DBPort", "1", {"start", "now"}, 2, "takes no arguments", false},
    };
    // Each case gets its own ProgramFolder, so a broken setting never reaches the next case or the
    // fixture's folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder f;
        // A distinctive password is set so that the loop below can check it never appears in
        // output or either log.
        f.setParam("DBPassword", "Kq7-Sekrit");
        f.setParam(c.key, c.value);
        CliRun r = runCli(f.path(), c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Only the connection failure writes Kestro.LOG and Kestro.ERR; a bad provider or an extra
        // argument is refused before any logging starts.
        EXPECT_EQ(!f.log().empty(), c.logs) << f.log();
        EXPECT_EQ(!f.err().empty(), c.logs) << f.err();
        EXPECT_EQ(r.out.find("連線POS主機資料庫失敗!") != std::string::npos, c.logs) << r.out;
        for (const std::string& text : {r.out, r.err, f.log(), f.err()})
            EXPECT_EQ(text.find("Kq7-Sekrit"), std::string::npos) << text;
    }
    // Checked after all cases: none of them got far enough to create ERPLog in HQX.
    EXPECT_EQ(hqx.scalar("select count(*) from pg_tables where tablename = 'erplog'"), "0");
}

TEST_F(CliStartTest, ARelativeProgramFolderKeepsItsSettingsAndLogs) {
    folder.setParam("DBPort", "1");
    // Started beside the folder, as "kestro-cli --dir prog/p1" would be.
    namespace fs = std::filesystem;
    fs::path here = fs::current_path();
    // The working directory moves to the folder's parent so the folder can be given by its bare
    // name; it is restored right after the run so later tests see the original directory.
    fs::current_path(fs::path(folder.path()).parent_path());
    CliRun r = runCli(fs::path(folder.path()).filename().string(), {"start"});
    fs::current_path(here);

    // The INI was read (port 1, not the default), and both logs are in the folder.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot connect to the head-office database HQX on 127.0.0.1:1 "), std::string::npos) << r.err;
    // Port 1 comes only from the INI, so this line in the folder's own log shows the INI was read
    // and the log was written inside the folder.
    EXPECT_NE(folder.log().find("Retry count = 1"), std::string::npos) << folder.log();
    EXPECT_NE(folder.err().find("(fmKestro_ConnectServer)"), std::string::npos) << folder.err();
    // The error names the connect step and not InitGlobal, so reading the INI through the relative
    // path succeeded.
    EXPECT_EQ(folder.err().find("(InitGlobal)"), std::string::npos) << folder.err();
}

TEST_F(CliStartTest, AnIniFileThatCannotServeIsNamedAndNothingIsDone) {
    struct Case {
        const char* what;
        std::string bytes;
        bool folder;
        const char* says;
    } cases[] = {
        {"a folder", "", true, "Kestro.INI is a folder, not a file; refused; nothing was done"},
        {"no [PARAM]", "[Settings]\r\nDataSource=127.0.0.1\r\n", false,
         "Kestro.INI has no [PARAM] section; nothing was done"},
        {"a byte-order mark", "\xEF\xBB\xBF[PARAM]\r\nDataSource=127.0.0.1\r\n", false,
         "Kestro.INI starts with a UTF-8 byte-order mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A TempDir holds only the Kestro.INI each case writes, unlike a ProgramFolder.
        TempDir f;
        if (c.folder)
            std::filesystem::create_directory(f.file("Kestro.INI"));
        else
            writeBytes(f.file("Kestro.INI"), c.bytes);

        CliRun r = runCli(f.path(), {"start"});

        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // f.file(c.says) puts the folder path before the message, so stderr must name the INI by
        // its full path.
        EXPECT_NE(r.err.find(f.file(c.says)), std::string::npos) << r.err;
        // No attempt on the defaults' server.
        EXPECT_EQ(r.err.find("cannot connect"), std::string::npos) << r.err;
        // An empty Kestro.LOG alongside an InitGlobal entry in Kestro.ERR shows the run stopped at
        // initialisation.
        EXPECT_EQ(readBytes(f.file("Kestro.LOG")), "");
        EXPECT_NE(readBytes(f.file("Kestro.ERR")).find("(InitGlobal)"), std::string::npos);
    }
}

// The CLI is forked directly, so its pid is known and its driver log can be told apart from other
// programs' logs.
TEST_F(CliStartTest, AConnectingRunLeavesNoDriverLogBehind) {
    // Its own child, so that its process id tells its log from other programs'.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit codes 126 and 127 mark a failed redirect or a failed exec; the parent rejects any
        // nonzero status.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execl(KESTRO_CLI_PATH, KESTRO_CLI_PATH, "--dir", folder.path().c_str(), "start", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The run really connected, since ERPLog now exists.
    ASSERT_EQ(hqx.scalar("select count(*) from pg_tables where tablename = 'erplog'"), "1");

    // psqlODBC names its log psqlodbc_<program>_<user><pid>.log.
    const std::string tail = std::to_string(pid) + ".log";
    std::vector<std::string> logs;
    for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
        std::string name = e.path().filename().string();
        // rfind with position 0 tests the "psqlodbc_" prefix; the size check lets the suffix
        // compare read only inside the name.
        if (name.rfind("psqlodbc_", 0) == 0 && name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            logs.push_back(name);
    }
    EXPECT_EQ(logs, std::vector<std::string>{});
}
