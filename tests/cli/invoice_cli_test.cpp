// kestro-cli invoices, import-items and item-code against the sandbox
// databases, run as a script would: exit status, standard error, and what
// the files and tables hold afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/util/codec.h"
#include "core/util/datetime.h"
#include "support/clirun.h"
#include "support/pgdb.h"
#include "support/testenv.h"
#include "support/xlsdump.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Collects the bare file names in the folder and sorts them, so comparing against an expected
// vector does not depend on the order the directory lists its entries in.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Sets up three databases. In HQX, store S01 points at the store database, which has the invoice
// fixture loaded, and S02 points at the bare one. It also gives menuitem three 珍珠奶茶 rows, two
// coded B1 and one with an empty code, so the tests can see whether a change reaches every row of
// a name.
struct CliWorld {
    CliWorld() {
        hqx.load("hqx_schema.sql");
        store.load("store_schema.sql");
        store.load("invoice/store.sql");
        // Each store's compno is the generated name of its database, which is how a store ID leads
        // to the database holding its invoices.
        hqx.exec("INSERT INTO store (StoreID, compno) VALUES ('S01', '" + store.name() + "'), ('S02', '" + bare.name() +
                 "');"
                 "INSERT INTO menuitem (itemname, itemcode) VALUES ('珍珠奶茶', 'B1'), ('珍珠奶茶', 'B1'), "
                 "('珍珠奶茶', ''), ('滷肉飯', 'A2');");
        // The bare database gets the schema only and no invoice data, which is what makes the S02
        // case fail with the missing seller ID message.
        bare.load("store_schema.sql");
        data = folder.makeDataFolder();
    }
    // Lists every menu row as name=code, joined by single spaces in itemid order. An empty code
    // leaves a bare "name=", so the setup reads "珍珠奶茶=B1 珍珠奶茶=B1 珍珠奶茶= 滷肉飯=A2".
    std::string items() const {
        return hqx.scalar("select string_agg(itemname || '=' || itemcode, ' ' order by itemid) from menuitem");
    }

    ProgramFolder folder;

    // This reference is bound to a member of folder, so folder must stay declared above it.
    Session& session = folder.session;
    PgDatabase hqx{"HQX"};
    PgDatabase store{PgDatabase::uniqueName("icli")};
    PgDatabase bare{PgDatabase::uniqueName("icli")};  // no INVHEAD1
    std::string data;
};

TEST(CliInvoices, WritesTheFilesOrTheWorkbookAndExitsZero) {
    CliWorld w;
    // The two dates use different separators, and the store list ends in a comma, so both date
    // forms are accepted and the empty store entry is ignored.
    CliRun r = runCli(w.folder.path(), {"invoices", "--from", "2026-03-05", "--to", "2026/03/05", "--stores", "S01,"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(names(w.data), std::vector<std::string>{"11503_12345678pos2.04"});
    // The golden fixture goes through crlfBig5 before the comparison, so the written bytes must
    // match that converted form and not the raw fixture.
    EXPECT_EQ(readBytes(w.data + "/11503_12345678pos2.04"),
              crlfBig5(readBytes(fixture("invoice/golden/files/11503_12345678pos2.04"))));
    EXPECT_NE(r.out.find("invoices: 1 file(s) written"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    // The second run asks for the workbook. The text file from the first run is still expected
    // afterwards, next to the new book.
    r = runCli(w.folder.path(),
               {"invoices", "--from", "2026-03-05", "--to", "2026-03-05", "--stores", "S01", "--workbook"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const DateTime today = systemNow();
    // The workbook is named after the day of the run on the real clock, not after the invoice
    // dates.
    const std::string book = formatDate(today, "YYYYMMDD") + ".xls";
    EXPECT_EQ(names(w.data), (std::vector<std::string>{"11503_12345678pos2.04", book}));
    // The send year-month in the data row is built from today's rocYear and two-digit month. 所屬年月
    // stays 11503 because it comes from the 2026-03-05 invoices. The empty IDs are blank-padded,
    // and the amounts are right-aligned to fixed widths.
    EXPECT_EQ(
        xlsDump(w.data + "/" + book),
        "sheet 銷項發票\n送件年月\t用戶代號\t所屬年月\t發票聯式\t第冊數\t發票號碼\t統一編號\t銷售額\t稅別（TX）\t稅額\t月日\n" +
            std::to_string(today.rocYear()) + formatDate(today, "MM") +
            "\t        \t11503\t7\t0001\tAE00000007\t        \t          88\t5    \t           4\t0305\n");
}

TEST(CliInvoices, ExitsOneWithTheReasonWhenTheExportDoesNotFinish) {
    CliWorld w;
    // Worked out once, so every case plants and expects the same day's name.
    const std::string today = formatDate(systemNow(), "YYYYMMDD");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"range the wrong way round",
         {"--from", "2026-03-31", "--to", "2026-03-01", "--stores", "S01"},
         1,
         "發票開立日期錯誤-起日小於迄日"},
        {"no store", {"--from", "2026-03-01", "--to", "2026-03-31", "--stores", ","}, 1, "請先選擇要轉出的分店"},
        {"unknown store",
         {"--from", "2026-03-01", "--to", "2026-03-31", "--stores", "S01,S'9"},
         1,
         "分店資料中找不到此分店-S'9"},
        {"no seller ID",
         {"--from", "2026-03-01", "--to", "2026-03-31", "--stores", "S02"},
         1,
         "S02-未設定店家統編(xxparam.InvHead1)"},
        {"a workbook that cannot be written",
         {"--from", "2026-03-01", "--to", "2026-03-31", "--stores", "S01", "--workbook"},
         1,
         "無法轉成xls格式:" + w.data + "/" + today + ".txt/"},
        {"missing --stores", {"--from", "2026-03-01", "--to", "2026-03-31"}, 2, "--stores is missing"},
        {"not a date",
         {"--from", "2026-02-30", "--to", "2026-03-31", "--stores", "S01"},
         2,
         "'2026-02-30' is not a date"},
    };
    // Cases exiting 1 are failures the export reports after parsing. Cases exiting 2 are argument
    // errors, such as a missing --stores or a date like 2026-02-30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the data folder so nothing an earlier case left behind changes the next one.
        for (const auto& e : fs::directory_iterator(w.data)) fs::remove_all(e.path());
        // A non-workbook file sits at today's .xls name in every case. The workbook case expects
        // its failure message to name a path under the data folder.
        writeBytes(w.data + "/" + today + ".xls", "not a workbook");
        std::vector<std::string> args{"invoices"};
        args.insert(args.end(), c.args.begin(), c.args.end());

        CliRun r = runCli(w.folder.path(), args);

        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Only a substring of standard error is checked, so any prefix before the reason is
        // allowed.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(CliItems, ImportAndSetCodes) {
    CliWorld w;
    const std::string good = w.folder.file("good.csv"), utf8 = w.folder.file("utf8.csv");
    writeBytes(good, big5("品名,代碼\r\n滷肉飯,A9\r\n\r\n珍珠奶茶,\r\n"));
    // This file is UTF-8 with LF line ends, and it names an item that menuitem does not have.
    writeBytes(utf8, "name,code\nCoke,X\n珍珠奶茶,B7\n");

    CliRun r = runCli(w.folder.path(), {"import-items", good});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(w.items(), "珍珠奶茶=B1 珍珠奶茶=B1 珍珠奶茶= 滷肉飯=A9");

    // The detected encoding is reported for each file read.
    EXPECT_NE(r.out.find("import-items: " + good + " read as Big5 (CP950)"), std::string::npos) << r.out;

    r = runCli(w.folder.path(), {"import-items", utf8});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // After the progress lines.
    EXPECT_EQ(r.out.substr(std::min(r.out.find("import-items:"), r.out.size())),
              "import-items: " + utf8 +
                  " read as UTF-8\n"
                  "import-items: 2 line(s) read, 3 menuitem row(s) changed\n"
                  "  not in menuitem: Coke\n")
        << r.out;
    // B7 reaches all three 珍珠奶茶 rows, including the one whose code was empty. That is the "3
    // menuitem row(s) changed" in the summary.
    EXPECT_EQ(w.items(), "珍珠奶茶=B7 珍珠奶茶=B7 珍珠奶茶=B7 滷肉飯=A9");

    // item-code updates every row whose name matches, so all three duplicates change.
    r = runCli(w.folder.path(), {"item-code", "珍珠奶茶", "B2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("item-code: 3 row(s) updated"), std::string::npos) << r.out;
    EXPECT_EQ(w.items(), "珍珠奶茶=B2 珍珠奶茶=B2 珍珠奶茶=B2 滷肉飯=A9");

    // A partial name matches nothing: the name must match whole, and the run exits 1.
    r = runCli(w.folder.path(), {"item-code", "珍珠", "B3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("你選擇的單品不存在"), std::string::npos) << r.err;

    // A missing CODE is a usage error and exits 2.
    r = runCli(w.folder.path(), {"item-code", "珍珠奶茶"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("CODE is missing"), std::string::npos) << r.err;
}

// A file named relative to the caller's folder is that one, not a file of
// the same name in the program folder.
TEST(CliItems, ARelativeFileIsTakenFromTheCallersFolder) {
    CliWorld w;
    TempDir caller;
    fs::create_directory(caller.file("imp"));
    fs::create_directory(w.folder.file("imp"));
    writeBytes(caller.file("imp/x.csv"), big5("品名,代碼\r\n滷肉飯,C1\r\n"));
    writeBytes(w.folder.file("imp/x.csv"), big5("品名,代碼\r\n滷肉飯,DECOY\r\n"));
    // The working directory belongs to the whole process, so it is restored right after the run to
    // keep later tests from running in the caller's folder.
    const fs::path before = fs::current_path();
    fs::current_path(caller.path());

    // The same relative path exists in both folders. Only the caller's copy holds C1, so the
    // result shows which one was read.
    CliRun r = runCli(w.folder.path(), {"import-items", "imp/x.csv"});

    fs::current_path(before);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(w.items(), "珍珠奶茶=B1 珍珠奶茶=B1 珍珠奶茶= 滷肉飯=C1");
}

// Temporary files that a killed run left in the program and data folders go
// at the next start, each logged; a file of ours that is no leftover stays.
TEST(CliItems, LeftoversOfAKilledRunAreRemovedAtStart) {
    CliWorld w;
    // Both leftovers carry the ".kestro-tmp-" prefix, one in the data folder and one in the
    // program folder.
    const std::string inData = w.data + "/.kestro-tmp-20260410.xls.K1lLed",
                      inProg = w.folder.file(".kestro-tmp-Kestro.INI.Ab12Cd");
    // Another program's temporary file in the shared data folder is not ours.
    const std::string theirs = w.data + "/report.tmpAbC123";
    // Each file is back-dated five minutes so that none looks freshly written.
    for (const std::string& f : {inData, inProg, theirs}) {
        writeBytes(f, "half");
        const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
        fs::last_write_time(f, old);
    }
    // An ordinary workbook without the prefix must survive the sweep.
    writeBytes(w.data + "/20260410.xls", "a workbook");
    // A header-only file makes import-items change nothing. It is there only to start the program,
    // which does the sweep.
    writeBytes(w.folder.file("items.csv"), big5("品名,代碼\r\n"));

    CliRun r = runCli(w.folder.path(), {"import-items", w.folder.file("items.csv")});

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(inData));
    EXPECT_FALSE(fs::exists(inProg));
    EXPECT_TRUE(fs::exists(w.data + "/20260410.xls"));
    EXPECT_EQ(readBytes(theirs), "half");
    const std::string log = w.folder.log();
    EXPECT_NE(log.find("刪除中斷的作業留下的暫存檔: " + inData), std::string::npos) << log;
    EXPECT_NE(log.find("刪除中斷的作業留下的暫存檔: " + inProg), std::string::npos) << log;
}

// What cannot be meant is refused before anything is done: usage errors exit
// 2, a program folder without its settings exits 1.
TEST(CliItems, RefusesArgumentsThatCannotBeMeant) {
    CliWorld w;
    // This folder has no Kestro.INI and serves the last case.
    TempDir bare;
    const struct {
        const char* what;
        std::string dir;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"an empty program folder", "", {"status"}, 2, "kestro-cli: --dir needs a folder, not an empty text"},
        {"an empty file name", w.folder.path(), {"import-items", ""}, 2, "kestro-cli import-items: FILE is empty"},
        {"an empty store",
         w.folder.path(),
         {"export-day", "2026-03-05", "--store", ""},
         2,
         "kestro-cli export-day: --store needs a store ID, not an empty text"},
        {"a blank store",
         w.folder.path(),
         {"export-day", "2026-03-05", "--store= "},
         2,
         "kestro-cli export-day: --store needs a store ID, not an empty text"},
        {"a Big5 code",
         w.folder.path(),
         {"item-code", "珍珠奶茶", "\xB4\xFA\xB8\xD5"},
         2,
         "kestro-cli item-code: argument 2 is not UTF-8 text; give it in UTF-8"},
        {"a code holding CR LF",
         w.folder.path(),
         {"item-code", "珍珠奶茶", "B1\r\nH||x"},
         1,
         "產品代碼不可含有控制字元或||"},
        {"no Kestro.INI",
         bare.path(),
         {"status"},
         1,
         "kestro-cli: " + bare.file("Kestro.INI") + " is missing; nothing was done"},
    };
    // Each case runs against its own folder and arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun r = runCli(c.dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Each case must be refused before any connection is tried, so no connection error may
        // show up, not even for the exit-1 cases.
        EXPECT_EQ(r.err.find("cannot connect"), std::string::npos) << r.err;
        // menuitem is unchanged after every case, including the CR LF code that is refused with
        // exit 1.
        EXPECT_EQ(w.items(), "珍珠奶茶=B1 珍珠奶茶=B1 珍珠奶茶= 滷肉飯=A2");
    }
}

}  // namespace
}  // namespace kestro::test
