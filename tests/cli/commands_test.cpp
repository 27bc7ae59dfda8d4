// kestro-cli's export, pass, service and status commands as a script or an
// operator runs them, against the throwaway PostgreSQL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "core/util/text.h"
#include "support/clirun.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Each test gets a program folder, the head-office database HQX and a store database, both loaded
// with one store-day, plus a data folder where the archives of each kind land.
class CliCommandsTest : public ::testing::Test {
protected:
    // The INI holds a password the role does not have, while the environment carries the one it
    // does, so any run here that reaches the database shows the environment value took precedence.
    void SetUp() override {
        loadStoreDay(hqx, store);
        data = pf.makeDataFolder();
        pf.keepUserSettingsHere();
        pf.setParam("DBPassword", "Kq7-Sekrit");
        // The role's real password comes from the environment, as a deployment would set it.
        password.emplace("KESTRO_DB_PASSWORD", "5038");
    }
    // Kept as a member so the variable stays set for the whole test, not just for SetUp.
    std::optional<ScopedEnv> password;
    // The kinds that hold an archive.
    std::vector<std::string> kinds() {
        std::vector<std::string> k;
        // Each archive kind gets its own subfolder of data; plain files there are skipped, and the
        // sort makes the list comparable whatever order the directory yields.
        for (const auto& e : fs::directory_iterator(data))
            if (e.is_directory()) k.push_back(e.path().filename().string());
        std::sort(k.begin(), k.end());
        return k;
    }

    ProgramFolder pf;

    // Declared after pf, so pf is constructed before this reference is taken.
    Session& session = pf.session;
    // The head office is always named HQX, the name the connection errors cite; the store database
    // gets a fresh name for each fixture.
    PgDatabase hqx{"HQX"};
    PgDatabase store{PgDatabase::uniqueName("cli")};
    std::string data;
};

// The row is already marked OK with ExportCount 0: export-day exports it anyway and only then
// bumps the count.
TEST_F(CliCommandsTest, ExportDayArchivesEveryKindAndMarksTheDay) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 0, 'OK');");

    CliRun r = runCli(pf.path(), {"export-day", "2016-05-06", "--store", "A001"});

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 store-day(s) exported, 0 failed"), std::string::npos) << r.out;
    EXPECT_EQ(kinds(), (std::vector<std::string>{"IO", "IS", "KF", "KM", "KW", "RM", "RQ", "RT", "SA", "XC"}));
    for (const auto& kind : kinds()) {
        size_t archives = 0;
        // The bool comparison adds 0 or 1, so only .zip entries are counted in each kind's folder.
        for (const auto& e : fs::directory_iterator(data + "/" + kind)) archives += e.path().extension() == ".zip";
        EXPECT_EQ(archives, 1u) << kind;
    }
    // Concatenated as Remark/ExportCount so one scalar checks both: "OK/1" means the remark was
    // kept and the count went from 0 to 1.
    EXPECT_EQ(hqx.scalar("select Remark || '/' || ExportCount from erplog where storeid = 'A001'"), "OK/1");
}

// A service started without LANG runs in the C locale; the day's CJK text
// still goes out as it does under a UTF-8 locale.
TEST_F(CliCommandsTest, ExportDayWritesTheSameBytesWhateverTheLocale) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 0, 'OK');");
    const char* lang = std::getenv("LANG");
    const std::string savedLang = lang ? lang : "";
    std::map<std::string, std::string> files[2];
    // Run 0 keeps the inherited locale; run 1 drops LANG and forces LC_ALL=C, the environment of a
    // service started bare.
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            unsetenv("LANG");
            setenv("LC_ALL", "C", 1);
        }
        CliRun r = runCli(pf.path(), {"export-day", "2016-05-06", "--store", "A001"});
        EXPECT_EQ(r.status, 0) << run << r.out << r.err;
        for (const auto& kind : kinds())
            for (const auto& e : fs::directory_iterator(data + "/" + kind))
                for (const auto& [name, bytes] : zipEntries(e.path().string())) files[run][name] = bytes;
        // The data folder is emptied between runs so that run 1's archives are not mixed with run
        // 0's.
        fs::remove_all(data);
        fs::create_directory(data);
    }
    // LANG is restored only if it was set before the test; LC_ALL is simply removed.
    unsetenv("LC_ALL");
    if (lang) setenv("LANG", savedLang.c_str(), 1);
    // Ten entries, one per archive kind, as the previous test lists them.
    EXPECT_EQ(files[0].size(), 10u);
    EXPECT_EQ(files[1], files[0]);
    // The CJK text must be present in its Big5 bytes, not just byte-identical across runs, so a
    // run that lost it in both locales would still fail here.
    EXPECT_NE(files[0]["TXS0116050601.txt"].find(big5("大杯")), std::string::npos);
}

TEST_F(CliCommandsTest, PassThenStatus) {
    // No "start" first: a pass works on a fresh folder and finds the one loaded store-day by
    // itself.
    CliRun r = runCli(pf.path(), {"pass"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pass: 1 store(s), 1 store-day(s) exported, 0 failed, 0 store(s) unreachable"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("****本次作業完成****"), std::string::npos);

    CliRun s = runCli(pf.path(), {"status"});
    EXPECT_EQ(s.status, 0) << s.err;
    // A001's row reads 0 due, 0 failed, 1 done after the pass.
    EXPECT_NE(s.out.find("A001             0       0      1"), std::string::npos) << s.out;
}

TEST_F(CliCommandsTest, StatusSaysWhenBeginDateIsNoDate) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    // A month/day/year BeginDate is refused with a warning that names the INI file, yet status
    // still ends in 0.
    pf.setParam("BeginDate", "05/07/2016");
    CliRun r = runCli(pf.path(), {"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("BeginDate '05/07/2016' in " + pf.file("Kestro.INI") + " is not a date"), std::string::npos)
        << r.err;
}

// What a JSON parser reads in `status --json`, drawn as the table of plain
// `status`, then each store's due and failed dates.
std::string renderStatusJson(const TempDir& dir, const std::string& json) {
    // Plain status's table is reproduced from the JSON alone, so an equal result proves both
    // outputs carry the same figures; the script also asserts each total equals the sum over the
    // stores and prints a null store ID as (NULL).
    writeBytes(dir.file("status.json"), json);
    writeBytes(
        dir.file("render.py"),
        "import json, sys\n"
        "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "print('%-12s %5s %7s %6s %7s  %-10s  %s' % ('store', 'due', 'failed', 'done', 'waiting', 'oldest due',"
        " 'last export attempt'))\n"
        "name = lambda s: '(NULL)' if s['store'] is None else s['store']\n"
        "for s in doc['stores']:\n"
        "    print('%-12s %5d %7d %6d %7d  %-10s  %s' % (name(s), s['due'], s['failed'], s['done'],"
        " s['waiting'], s['oldest_due'] or '', s['last_export_attempt'] or 'never'))\n"
        "for s in doc['stores']:\n"
        "    if s['problem']: print('%s: %s' % (name(s), s['problem']))\n"
        "    if s['undated_rows']: print('%s: %d ERPLog row(s) without a business date, never exported'"
        " % (name(s), s['undated_rows']))\n"
        "for key in ('due', 'failed', 'done', 'waiting'):\n"
        "    assert doc[key] == sum(s[key] for s in doc['stores']), key\n"
        "for s in doc['stores']:\n"
        "    print(name(s), 'due', *s['due_days'], '/ failed', *s['failed_days'], '/ waiting', *s['waiting_days'])\n"
        "for b in doc['waiting_batches']:\n"
        "    print('batch', b['kind'], b.get('store'), b.get('date'), *b['files'])\n");
    const std::string out = dir.file("rendered");
    // The rendered text goes to a file; a nonzero rc means python3 failed, including a failed
    // assertion in the script.
    int rc = std::system(("python3 " + dir.file("render.py") + " " + dir.file("status.json") + " >" + out).c_str());
    EXPECT_EQ(rc, 0) << json;
    return readBytes(out);
}

TEST_F(CliCommandsTest, StatusJsonAgreesWithTheTableAndAFailedDayEndsInStatusOne) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    pf.setParam("BeginDate", "2016-05-01");
    // Done, due and failed days; a failed day before BeginDate is failed but
    // not due; a store ID a JSON writer has to escape.
    hqx.exec(
        "DELETE FROM erplog;"
        "INSERT INTO erplog (StoreID, OPDate, LastDate, ExportCount, Remark) VALUES"
        " ('A001', '2016-05-01', '2016-05-02 05:00:01', 1, 'OK'),"
        " ('A001', '2016-05-02', '2016-05-03 05:00:02', 1, 'OK'),"
        " ('A001', '2016-05-03', NULL, 0, ''),"
        " ('A001', '2016-05-04', '2016-05-05 06:07:08', 2, '轉檔錯誤'),"
        " ('B\"\\2', '2016-05-01', NULL, 0, 'OK'),"
        " ('C003', '2016-04-30', '2016-05-01 05:00:00', 1, '轉檔錯誤'),"
        " ('C003', '2016-05-06', NULL, 0, ''),"
        // NULL and empty store IDs are two stores; a row without a date is said, not listed.
        " (NULL, '2016-05-06', NULL, 0, 'OK'),"
        " ('', '2016-05-06', NULL, 0, ''),"
        " ('', NULL, NULL, 0, '');"
        // C003 has the number A001 has: it stands back, and says why.
        "INSERT INTO store (StoreID, compno, zoneno, listno, StoreName) VALUES ('C003', 'c3', '1', 3, 'c');"
        "INSERT INTO xxCODE (CodeType, Code, Dscp, Remark) VALUES ('StoreNo', 'C003', 's01 ', '');");
    // The code table row 's01 ' gives C003 the same store number as A001, so C003's files would
    // have A001's names and C003 is withheld.
    const char* clash = "C003: 分店C003與分店A001的店號同為S01,檔名相同,分店C003的資料不轉出,請修正代碼表(StoreNo)\n";
    struct Case {
        const char* sql;  // run before the case
        int status;
        std::string table;
        const char* days;
    } cases[] = {
        {"", 1,
         std::string("store          due  failed   done waiting  oldest due  last export attempt\n"
                     "                 1       0      0       0  2016-05-06  never\n"
                     "A001             2       1      2       0  2016-05-03  2016-05-05 06:07:08\n"
                     "B\"\\2             0       0      1       0              never\n"
                     "C003             1       1      0       0  2016-05-06  2016-05-01 05:00:00\n"
                     "(NULL)           0       0      1       0              never\n") +
             ": 1 ERPLog row(s) without a business date, never exported\n" + clash,
         " due 2016-05-06 / failed / waiting\n"
         "A001 due 2016-05-03 2016-05-04 / failed 2016-05-04 / waiting\n"
         "B\"\\2 due / failed / waiting\n"
         "C003 due 2016-05-06 / failed 2016-04-30 / waiting\n"
         "(NULL) due / failed / waiting\n"},
        {"UPDATE erplog SET Remark = '' WHERE Remark = '轉檔錯誤'; DELETE FROM erplog WHERE OPDate IS NULL;", 0,
         std::string("store          due  failed   done waiting  oldest due  last export attempt\n"
                     "                 1       0      0       0  2016-05-06  never\n"
                     "A001             2       0      2       0  2016-05-03  2016-05-05 06:07:08\n"
                     "B\"\\2             0       0      1       0              never\n"
                     "C003             1       0      0       0  2016-05-06  2016-05-01 05:00:00\n"
                     "(NULL)           0       0      1       0              never\n") +
             clash,
         " due 2016-05-06 / failed / waiting\n"
         "A001 due 2016-05-03 2016-05-04 / failed / waiting\n"
         "B\"\\2 due / failed / waiting\n"
         "C003 due 2016-05-06 / failed / waiting\n"
         "(NULL) due / failed / waiting\n"},
    };
    // Worked trace of case 0: A001 has 05-01 and 05-02 done, 05-03 blank (due), 05-04 failed (due
    // and failed), giving 2 due, 1 failed, 2 done, oldest due 05-03, last attempt its latest
    // LastDate. C003's 04-30 failure precedes BeginDate 05-01, so it counts as failed but not due.
    // A failed day makes the status 1.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // An empty sql runs nothing; the cases are cumulative, so case 1 starts from case 0's
        // data.
        if (*cases[i].sql) hqx.exec(cases[i].sql);
        CliRun plain = runCli(pf.path(), {"status"});
        CliRun json = runCli(pf.path(), {"status", "--json"});
        EXPECT_EQ(plain.status, cases[i].status) << plain.err;
        EXPECT_EQ(json.status, cases[i].status) << json.err;
        EXPECT_EQ(plain.out, cases[i].table);
        // Equal means the JSON renders exactly as the table, followed by the per-store lists of
        // due, failed and waiting days.
        EXPECT_EQ(renderStatusJson(pf, json.out), plain.out + cases[i].days);
    }
}

// A day marked sent whose files still wait in the journal is not done:
// status says which and why, and ends in status 1, until a run archives it.
TEST(CliStatus, AMarkedDayWhoseFilesWaitInTheJournalIsNotDone) {
    StoreDayWorld w("waiting");
    // A plain file sits where the SA archive folder must go, so archiving that kind fails after
    // the day has been marked.
    writeBytes(w.data + "/SA", "");  // a file where the archive's folder goes
    CliRun pass = runCli(w.pf.path(), {"pass"});
    EXPECT_EQ(pass.status, 1) << pass.out << pass.err;
    // The day stays marked OK even though the pass failed: the unarchived files stay in the
    // journal, not in ERPLog.
    EXPECT_EQ(w.hqx.scalar("select remark from erplog where storeid = 'A001'"), "OK");
    CliRun plain = runCli(w.pf.path(), {"status"});
    CliRun json = runCli(w.pf.path(), {"status", "--json"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(json.status, 1);
    // The day is counted as waiting, not due or done; leftChars keeps the first 19 characters of
    // LastDate (up to the seconds), the width the table prints.
    EXPECT_EQ(plain.out,
              "store          due  failed   done waiting  oldest due  last export attempt\n"
              "A001             0       0      0       1              " +
                  leftChars(w.hqx.scalar("select lastdate from erplog where storeid = 'A001'"), 19) +
                  "\n"
                  "waiting: store-day A001 2016-05-06: marked sent, its files wait in the journal for the next run to "
                  "archive them (TXS0116050601.txt); last failure: 歸檔資料夾 " +
                  w.data + "/SA 是檔案,不是資料夾,這一類的檔案無法歸檔;請移除或改名後再轉檔,已標記的檔案會自動補送\n");
    const std::string rendered = renderStatusJson(w.pf, json.out);
    ASSERT_NE(rendered.find("A001 due"), std::string::npos) << rendered;
    EXPECT_EQ(rendered.substr(rendered.find("A001 due")),
              "A001 due / failed / waiting 2016-05-06\nbatch day A001 2016-05-06 TXS0116050601.txt\n");

    // With the obstacle gone, the next pass archives the journal's files, and status falls back to
    // 0 with no waiting line.
    fs::remove(w.data + "/SA");
    EXPECT_EQ(runCli(w.pf.path(), {"pass"}).status, 0);
    CliRun after = runCli(w.pf.path(), {"status"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(after.out.find("waiting:"), std::string::npos) << after.out;
}

TEST_F(CliCommandsTest, AReExportThatFindsNothingToDoSaysSo) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    // Z999 has an ERPLog row but no entry in table store, which is what makes the first case
    // refused.
    hqx.exec(
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 1, 'OK'),"
        " ('Z999', '2016-05-06', 1, 'OK');");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"export-day", "2016-05-06", "--store", "Z999"}, "refused: Z999: not in table store; nothing was exported"},
        {{"export-day", "2016-05-07"}, "ERPLog has no business date 2016/05/07; nothing was exported"},
        {{"export-day", "2016-05-07", "--store", "A001"},
         "ERPLog has no business date 2016/05/07 for store A001; nothing was exported"},
    };
    // Each refusal exits 1 and names on standard error why nothing went out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        CliRun r = runCli(pf.path(), c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Nothing was reset or exported.
    EXPECT_EQ(hqx.scalar("select string_agg(StoreID || '=' || Remark || '/' || ExportCount, ' ' order by StoreID) "
                         "from erplog"),
              "A001=OK/1 Z999=OK/1");
    // No kind folder was even created, so no archive was written.
    EXPECT_TRUE(kinds().empty());
}

TEST_F(CliCommandsTest, APassSaysWhetherItsBusinessDatesReachedERPLog) {
    struct Case {
        const char* what;
        const char* sql;
        int status;
        const char* says;  // on standard error, or nothing
    } cases[] = {
        {"a day without a date",
         "ALTER TABLE m_check ALTER opdate DROP NOT NULL;"
         "INSERT INTO m_check (opdate, storeid) VALUES (NULL, 'A001');",
         0, nullptr},
        {"opdate of another type", "ALTER TABLE m_check ALTER opdate TYPE varchar(20);", 1,
         "failed: m_check 的營業日未能讀取,未加入ERPLog,不會轉出"},
        {"a store ID too long for ERPLog",
         "ALTER TABLE m_check ALTER storeid TYPE varchar(20);"
         "INSERT INTO m_check (opdate, storeid) VALUES ('2016-05-06', 'A0012345678901');",
         1, "failed: 1 個營業日未能加入ERPLog,不會轉出"},
    };
    // Each case alters the schema, so it gets its own pair of databases and program folder instead
    // of the fixture's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Worked cases: a NULL opdate in m_check is skipped quietly (exit 0, nothing on stderr); a
        // varchar opdate cannot be read (exit 1); an over-long store ID cannot be inserted (exit
        // 1).
        PgDatabase fresh{"HQX"};
        PgDatabase shop{PgDatabase::uniqueName("cli")};
        loadStoreDay(fresh, shop);
        ProgramFolder f;
        fresh.exec(c.sql);

        CliRun r = runCli(f.path(), {"pass"});

        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.says)
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
        // Whatever happened, no row without a business date reached ERPLog.
        EXPECT_EQ(fresh.scalar("select count(*) from erplog where opdate is null"), "0");
    }
}

TEST_F(CliCommandsTest, APassWhosePaymentFileFailsIsNotDone) {
    // Without PaymentLog the store-day itself still exports; only the payment file fails.
    hqx.exec("DROP TABLE PaymentLog;");
    CliRun r = runCli(pf.path(), {"pass"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("1 store-day(s) exported, 0 failed"), std::string::npos) << r.out;
    // Standard error carries exactly this one line, so the failure is neither repeated nor hidden
    // by the successful day.
    EXPECT_EQ(r.err,
              "kestro-cli: failed: 訂金付款檔未完成: ERROR: relation \"paymentlog\" does not exist; Error while "
              "executing the query\n");
}

TEST_F(CliCommandsTest, AStoreWithoutCatalogNameStopsTheReExport) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    // An empty compno leaves the store without its catalog name, which halts the re-export instead
    // of skipping the store.
    hqx.exec(
        "UPDATE store SET compno = '';"
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 0, '');");
    // The slash form of the date is accepted as well as the dashed one.
    CliRun r = runCli(pf.path(), {"export-day", "2016/05/06"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stopped early"), std::string::npos) << r.err;
}

TEST_F(CliCommandsTest, RefusedInputAndUnreachableDatabase) {
    // Misuse exits 2 before anything connects; a reachable-but-wrong port (1) exits 1 with the
    // connection error.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool wrongPort;
        int status;
        const char* says;
    } cases[] = {
        {"no date", {"export-day"}, false, 2, "DATE is missing"},
        {"not a date", {"export-day", "2016-13-01"}, false, 2, "'2016-13-01' is not a date"},
        {"store without id", {"export-day", "2016-05-06", "--store"}, false, 2, "--store needs a store ID"},
        {"orders-only with a store",
         {"export-day", "2016-05-06", "--orders-only", "--store", "A001"},
         false,
         2,
         "drop --store"},
        {"pass with arguments", {"pass", "now"}, false, 2, "takes no arguments"},
        {"unknown command", {"frobnicate"}, false, 2, "unknown command 'frobnicate'"},
        {"pass, head office unreachable", {"pass"}, true, 1, "cannot connect to the head-office database HQX"},
        {"export-day, head office unreachable",
         {"export-day", "2016-05-06"},
         true,
         1,
         "cannot connect to the head-office database HQX"},
        {"status, head office unreachable", {"status"}, true, 1, "cannot connect to the head-office database HQX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder f;
        f.setParam("DBPassword", "Kq7-Sekrit");
        if (c.wrongPort) f.setParam("DBPort", "1");
        CliRun r = runCli(f.path(), c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The environment's password must not leak into either stream or either log, even when the
        // connection fails.
        for (const std::string& text : {r.out, r.err, f.log(), f.err()})
            EXPECT_EQ(text.find("5038"), std::string::npos) << text;
    }
}

TEST_F(CliCommandsTest, AFailureNoCommandTrapsEndsInOneLineAndTheErrorLog) {
    ASSERT_EQ(runCli(pf.path(), {"start"}).status, 0);
    // Dropping a column ERPLog's reader needs makes status fail in a way no command-specific
    // message covers.
    hqx.exec("ALTER TABLE erplog DROP COLUMN remark;");

    CliRun r = runCli(pf.path(), {"status"});

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Exactly one newline: the failure is a single line on standard error, and the details go to
    // the error log.
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("kestro-cli status: ", 0), 0u) << r.err;
    // The error log names the process as kestro-cli_status, the program joined to the command.
    EXPECT_NE(pf.err().find("處理程序: (kestro-cli_status)"), std::string::npos) << pf.err();
}

TEST_F(CliCommandsTest, HelpListsEveryCommand) {
    CliRun r = runCli(pf.path(), {"--help"});
    EXPECT_EQ(r.status, 0);
    // Each command must start a line indented by two spaces, so a mention inside another line's
    // text does not count.
    for (const char* c : {"start", "pass", "service", "export-day DATE", "status [--json]", "--version"})
        EXPECT_NE(r.out.find("\n  " + std::string(c)), std::string::npos) << c << "\n" << r.out;

    CliRun v = runCli(pf.path(), {"--version"});
    EXPECT_EQ(v.status, 0);
    // The version printed is the one the test itself was built with.
    EXPECT_EQ(v.out, std::string("kestro-cli ") + KESTRO_VERSION + "\n");
}

TEST_F(CliCommandsTest, ServiceRunsUntilSigtermAndHoldsTheProgramFolder) {
    // Stored without its colon, the daily time still reads as a time.
    pf.setParam("DownLoadTime", "0530");
    std::string out = pf.file("service.out");
    // The service runs in a child whose standard output goes to a file the parent polls; 127 marks
    // an exec that failed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FILE* f = freopen(out.c_str(), "w", stdout);
        (void)f;
        execl(KESTRO_CLI_PATH, KESTRO_CLI_PATH, "--dir", pf.path().c_str(), "service", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait, within bounds, for the service to say it runs.
    for (int i = 0; i < 200 && readBytes(out).find("service: running") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(readBytes(out).find("service: running"), std::string::npos) << readBytes(out);
    EXPECT_NE(readBytes(out).find("daily pass at 05:30"), std::string::npos) << readBytes(out);

    // While the service holds the program folder, a second run is turned away with status 1.
    CliRun second = runCli(pf.path(), {"pass"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("another Kestro is already running"), std::string::npos) << second.err;

    // SIGTERM must end the service normally with exit code 0 and both the start and shutdown lines
    // in the log.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readBytes(out).find("service: stopped"), std::string::npos);
    EXPECT_NE(pf.log().find("*** Server START ***"), std::string::npos);
    EXPECT_NE(pf.log().find("*** Server ShutDown ***"), std::string::npos);
}

}  // namespace
}  // namespace kestro::test
