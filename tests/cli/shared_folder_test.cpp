// The data folder is shared with other programs (an FTP folder of the
// ERP): nothing Kestro did not write is touched by any command, the data
// folder itself is one rule (a link is the folder it names; anything else
// that is not a folder is refused), and every fall-back is said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/clirun.h"
#include "support/handoff_world.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Other programs' files, named as ours nearly are, at every place a command
// sweeps or deletes: the data folder, its kind and account folders, the
// journal's neighbourhood and the program folder. Old enough to look left
// over.
const std::vector<std::string> kForeign = {
    "data/SQL_notes.txt",
    "data/SQUARE.txt",
    "data/SQ1.txt",
    "data/SQS01_backup.txt",
    "data/SQS01.txt",
    "data/report.tmpAbC123",
    "data/notes.tmp",
    "data/TXS01.txt.tmpAbCdEf",
    "data/.kestro-tmp",
    "data/SA/readme.txt",
    "data/SA/2016.zip.tmpAbCdEf",
    "data/SQ/S101/ledger.txt",
    "data/LOG/other.log",
    "data/ERP/.kestro-tmp-x.AbCdEf",
    "report.tmpAbC123",
    "Kestro.INI.bak",
};

void plant(const std::string& prog) {
    for (const std::string& f : kForeign) {
        fs::create_directories(fs::path(prog + "/" + f).parent_path());
        writeBytes(prog + "/" + f, "not Kestro's: " + f + "\r\n");
        fs::last_write_time(prog + "/" + f, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
}

TEST(SharedFolder, EveryCommandLeavesOtherProgramsFilesAsTheyAre) {
    const std::vector<std::vector<std::string>> commands = {
        {"start"}, {"pass"}, {"payments"}, {"orders"}, {"export-day", "2016-05-06"}, {"status"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        StoreDayWorld w("shared");
        plant(w.pf.path());
        CliRun r = runCli(w.pf.path(), args);
        EXPECT_NE(r.status, 2) << r.out << r.err;
        for (const std::string& f : kForeign)
            EXPECT_EQ(readBytes(w.pf.path() + "/" + f), "not Kestro's: " + f + "\r\n") << f;
    }
}

// A data folder that is a link is the folder it names, inside the program
// folder or outside: the day's archives and the payment files land there,
// and the log says where. A link to nothing, a file or a pipe at OrderDir
// is refused with its reason and nothing is written; only a folder that is
// not there falls back on the program folder, and that is said too.
TEST(SharedFolder, TheDataFolderIsOneRule) {
    TempDir outside;
    const struct {
        const char* what;
        std::function<void(StoreDayWorld&)> make;  // makes data/ (OrderDir) as the case has it
        int status;
        const char* real;  // where the archives go, relative to the program folder or outside; "" none
        const char* says;  // in Kestro.LOG, or on stderr when refused
    } cases[] = {
        {"a link inside the program folder",
         [](StoreDayWorld& w) {
             fs::create_directory(w.pf.path() + "/real");
             fs::create_directory_symlink(w.pf.path() + "/real", w.pf.path() + "/data");
         },
         0, "real", "是連結,實際的資料夾: "},
        {"a link to a folder outside",
         [&](StoreDayWorld& w) { fs::create_directory_symlink(outside.path(), w.pf.path() + "/data"); }, 0, "@outside",
         "是連結,實際的資料夾: "},
        {"a link to nothing",
         [&](StoreDayWorld& w) { fs::create_symlink(outside.path() + "/gone", w.pf.path() + "/data"); }, 1, "",
         "is a symbolic link to nothing; nothing was done"},
        {"a file", [](StoreDayWorld& w) { writeBytes(w.pf.path() + "/data", "x"); }, 1, "",
         "is a file, not a folder; nothing was done"},
        {"a pipe", [](StoreDayWorld& w) { ::mkfifo((w.pf.path() + "/data").c_str(), 0644); }, 1, "",
         "is a pipe (FIFO), not a folder; nothing was done"},
        {"not there", [](StoreDayWorld&) {}, 0, ".", "不存在,檔案改寫到程式目錄 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDayWorld w("datalink");
        fs::remove_all(w.data);
        c.make(w);
        CliRun r = runCli(w.pf.path(), {"pass"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        const std::string real = std::string(c.real) == "@outside" ? outside.path() : w.pf.path() + "/" + c.real;
        if (*c.real) {
            EXPECT_EQ(archivedBelow(real).count.size(), 10u) << real;
            EXPECT_NE(w.pf.log().find(c.says), std::string::npos) << w.pf.log();
            if (std::string(c.real) != ".") expectNothingLoose(real);
            // The status says it too.
            CliRun status = runCli(w.pf.path(), {"status"});
            EXPECT_NE(status.out.find(std::string("data folder: ")), std::string::npos) << status.out;
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // Nothing written, neither in the program folder nor where a link led.
            EXPECT_TRUE(archivedBelow(w.pf.path()).count.empty());
            EXPECT_FALSE(fs::exists(w.pf.path() + "/SA"));
            EXPECT_TRUE(fs::is_empty(outside.path()));
        }
        for (const auto& e : fs::directory_iterator(outside.path())) fs::remove_all(e.path());
    }
}

// Two store IDs that differ only by a trailing blank, each with a database
// of its own: the second is refused as a clash, named, never merged into
// the first; status shows it.
TEST(SharedFolder, StoreIdsTheBooksCannotTellApartAreRefusedNotMerged) {
    StoreDayWorld w("oddid");
    PgDatabase twin(PgDatabase::uniqueName("oddtwin"));
    twin.load("store_schema.sql");
    w.hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno) VALUES ('A001 ', '" + twin.name() +
               "', '1', 2); INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-07', 'A001 ');");

    CliRun r = runCli(w.pf.path(), {"pass"});

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("refused: A001 : 分店「A001 」與分店「A001」的代號只差在空白或大小寫"), std::string::npos)
        << r.err;
    EXPECT_EQ(w.hqx.scalar("select remark from erplog where storeid = 'A001' and opdate = '2016-05-06'"), "OK");
    // Its day is not seeded onto A001's books.
    EXPECT_EQ(w.hqx.scalar("select count(*) from erplog where opdate = '2016-05-07'"), "0");
    CliRun status = runCli(w.pf.path(), {"status"});
    EXPECT_NE(status.out.find("A001 : 分店「A001 」與分店「A001」"), std::string::npos) << status.out;
}

// What cannot be done as set is said, not silently replaced: a log that
// cannot be rotated, a number of workers that cannot be used.
TEST(SharedFolder, AFallBackIsSaidInTheLog) {
    StoreDayWorld w("fallback");
    w.pf.setParam("LogMaxKB", "1");
    w.pf.setParam("PassWorkers", "abc");
    fs::create_directory(w.pf.path() + "/Kestro.LOG.1");
    writeBytes(w.pf.path() + "/Kestro.LOG", std::string(2000, 'x') + "\r\n");
    CliRun r = runCli(w.pf.path(), {"pass"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = w.pf.log();
    EXPECT_NE(log.find("PassWorkers=abc 不是整數,改用 1"), std::string::npos) << log;
    EXPECT_NE(log.find("記錄檔無法更替("), std::string::npos) << log;
    EXPECT_NE(log.find("),超過LogMaxKB仍繼續寫入: " + w.pf.path() + "/Kestro.LOG"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestro::test
