// kestro-cli orders, payments and export-day --orders-only against the
// sandbox head office. The program runs on the real clock, so archive and
// file names are matched by their fixed parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/clirun.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

using namespace kestro;
using namespace kestro::test;

namespace {

// The chain of hqx_data.sql after the start command, with a data folder.
struct CliWorld {
    // Loads the head-office schema and data, then runs "start" once. Every test checks started
    // before it relies on that run.
    CliWorld() {
        hqx.load("hqx_schema.sql");
        hqx.load("hqx_data.sql");
        data = folder.makeDataFolder();
        // Only the exit status is kept. The tests ASSERT on it, so a failed start stops the test
        // before it reads any archives.
        started = runCli(folder.path(), {"start"}).status == 0;
    }

    // Every entry of every archive in data/kind, by a name made of its fixed
    // parts: the date in the middle becomes "*".
    std::map<std::string, std::string> archived(const std::string& kind, size_t prefix, size_t suffix) const {
        // Maps each entry name to a key of its fixed parts. With prefix 6 and suffix 6, "POS101" +
        // date + "01.txt" becomes "POS101*01.txt". Two entries with the same fixed parts share one
        // key, and the later one read replaces the earlier.
        std::map<std::string, std::string> all;
        // If the kind folder is missing, the map comes back empty, so the size checks fail instead
        // of the iterator throwing.
        if (!fs::is_directory(data + "/" + kind)) return all;
        for (const auto& zip : fs::directory_iterator(data + "/" + kind))
            for (const auto& [name, bytes] : zipEntries(zip.path().string()))
                all[name.substr(0, prefix) + "*" + name.substr(name.size() - suffix)] = bytes;
        return all;
    }

    ProgramFolder folder;

    Session& session = folder.session;
    PgDatabase hqx{"HQX"};
    std::string data;
    bool started = false;
};

// The expected order file of store S101 for 2024-05-06: one H line for the order and one D line
// per item. Fields are joined by "||" and lines end in CRLF. It is compared after big5 conversion.
const char* kS101Orders =
    "H||S101||S01-240506-001||0112345678||陳大文||20240506101530||20240508143000||1||2||1||S101||陳大文,陳大文||"
    "0912-345-678,0912-345-678||,台北市信義路1號||500||500||0||0||0||0||0||0||預購-少糖|-|王小明||S||||||0\r\n"
    "D||1||C3001||||1||680|| ||100||680||32||1||寫「生日快樂」\r\n"
    "D||2||B2001||奶茶||2||60|| ||100||120||6||0||\r\n";

}  // namespace

TEST(CliOrders, AutomaticRunWritesAnOrderOnceAndKeepsTheUnmatchedNames) {
    CliWorld w;
    ASSERT_TRUE(w.started);
    // The order's dates are built from current_date, so the automatic run, which works on the real
    // clock, picks it up. Its only item, 神秘甜點, is not on the menu.
    w.hqx.exec(
        "INSERT INTO po_h (StoreID, OrderNo, OrderType, PayType, custname, FileDate, OrderDate, ShipDAte, shiptime, "
        "ShipTerm, payedamt, UserID, Status) VALUES ('S02', 'S02-NOW-001', '2', '1', '今日客', "
        "current_date + time '09:30', current_date, current_date + 1, '12:00', '1', 100, 'U01', '已付訂');"
        "INSERT INTO po_i (OrderNo, listno, ItemName, Qty, price, Amt) VALUES "
        "('S02-NOW-001', 1, '神秘甜點', 1, 100, 100);");
    // An earlier run's unmatched name is planted here, to show the file is appended to rather than
    // rewritten.
    writeBytes(w.folder.file("ItemErr.csv"), big5("品名,代碼\r\n舊品項,X1\r\n"));

    CliRun first = runCli(w.folder.path(), {"orders"});

    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("orders (automatic): 1 store(s), 1 order(s) written, 0 unchanged order(s) skipped\n"),
              std::string::npos)
        << first.out;
    auto files = w.archived("OR", 6, 6);
    ASSERT_EQ(files.size(), 1u);
    // Store S02 is written as S102, its store number.
    std::string file = files["POS102*01.txt"];
    EXPECT_EQ(file.rfind(big5("H||S102||S02-NOW-001||01||今日客||"), 0), 0u) << file;
    // The unmatched item goes out with code 0000.
    EXPECT_NE(file.find(big5("\r\nD||1||0000||||1||100|| ||100||100||5||0||\r\n")), std::string::npos);
    // Names listed by earlier runs stay; the new one joins them.
    EXPECT_EQ(readBytes(w.folder.file("ItemErr.csv")), big5("品名,代碼\r\n舊品項,X1\r\n神秘甜點,\r\n"));

    // Nothing changed since the first run, so the order is counted as skipped.
    CliRun second = runCli(w.folder.path(), {"orders"});

    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("orders (automatic): 1 store(s), 0 order(s) written, 1 unchanged order(s) skipped\n"),
              std::string::npos)
        << second.out;
}

TEST(CliOrders, OrdersOfOneOrderDateByEitherCommand) {
    const std::vector<std::string> commands[] = {
        {"orders", "--date", "2024-05-06"},
        {"export-day", "2024/05/06", "--orders-only"},
    };
    const char* summaries[] = {
        "orders 2024/05/06: 2 store(s), 2 order(s) written, 0 unchanged order(s) skipped\n",
        "export-day 2024/05/06 --orders-only: 2 store(s), 2 order(s) written\n",
    };
    // Each command gets a fresh world. This way the second command does not find orders the first
    // one already stamped with a sendtime.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(commands[i][0]);
        CliWorld w;
        ASSERT_TRUE(w.started);

        CliRun r = runCli(w.folder.path(), commands[i]);

        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(summaries[i]), std::string::npos) << r.out;
        auto files = w.archived("OR", 6, 6);
        EXPECT_EQ(files.size(), 2u);
        // Byte for byte the expected S101 file, whichever command wrote it.
        EXPECT_EQ(files["POS101*01.txt"], big5(kS101Orders));
        EXPECT_EQ(files.count("POS102*01.txt"), 1u);
        // Both exported orders are stamped with a sendtime.
        EXPECT_EQ(w.hqx.scalar("select count(*) from po_h where sendtime is not null"), "2");
    }
}

TEST(CliOrders, PaymentsGoOutIntoTheirAccountFolderAndAreStamped) {
    CliWorld w;
    ASSERT_TRUE(w.started);

    CliRun r = runCli(w.folder.path(), {"payments"});

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "payments: 2 payment(s), 2 file(s), 1 account(s)\n");
    // Payment files sit in a folder named after the account. Here the prefix is 6, as in "SQS101",
    // and the suffix is 4, for ".txt".
    auto byStore = w.archived("SQ/012-345678", 6, 4);
    EXPECT_EQ(byStore.size(), 2u);
    EXPECT_EQ(byStore["SQS101*.txt"], big5("S101||P0001||20240506||S01-240506-001||500||||012||012-345678||訂金\r\n"));
    EXPECT_EQ(byStore["SQS102*.txt"], big5("S102||P0002||20240506||S02-240506-001||1000||||012||012-345678||\r\n"));
    // Both payments carry one 14-character sendflag, the same stamp for the whole run.
    EXPECT_EQ(w.hqx.scalar("select count(distinct sendflag) from PaymentLog where paymentno in ('P0001', 'P0002') "
                           "and length(sendflag) = 14"),
              "1");
    // P0000 already had a sendflag, and the run leaves it untouched.
    EXPECT_EQ(w.hqx.scalar("select sendflag from PaymentLog where paymentno = 'P0000'"), "24-05-05 05:00");
}

TEST(CliOrders, RefusalsAndFailuresSayWhy) {
    struct Case {
        const char* what;
        const char* key;  // a setting, or the SQL to run first
        const char* value;
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error
    } cases[] = {
        {"--date without a date", nullptr, nullptr, {"orders", "--date"}, 2, "--date needs a DATE"},
        {"a date that is none", nullptr, nullptr, {"orders", "--date", "2024-13-01"}, 2, "is not a date"},
        {"an argument too many", nullptr, nullptr, {"orders", "now"}, 2, "unexpected argument now"},
        {"payments with an argument", nullptr, nullptr, {"payments", "now"}, 2, "takes no arguments"},
        {"orders, no database", "DBPort", "1", {"orders"}, 1, "cannot connect to the head-office database HQX"},
        {"payments, no database", "DBPort", "1", {"payments"}, 1, "cannot connect to the head-office database HQX"},
        {"export-day, no database",
         "DBPort",
         "1",
         {"export-day", "2024-05-06", "--orders-only"},
         1,
         "cannot connect to the head-office database HQX"},
        {"orders, lines unreadable",
         "SQL",
         "DROP TABLE po_i;",
         {"orders", "--date", "2024-05-06"},
         1,
         "stopped early: ERROR: relation \"po_i\" does not exist"},
        {"export-day, lines unreadable",
         "SQL",
         "DROP TABLE po_i;",
         {"export-day", "2024-05-06", "--orders-only"},
         1,
         "stopped early: ERROR: relation \"po_i\" does not exist"},
        {"payments, accounts unreadable",
         "SQL",
         "ALTER TABLE PaymentLog RENAME COLUMN AcctNo TO BankAcct;",
         {"payments"},
         1,
         "payments stopped early: ERROR: column \"acctno\" does not exist"},
        {"payments, an account that leaves the data folder",
         "SQL",
         "UPDATE PaymentLog SET AcctNo = '../../esc';",
         {"payments"},
         1,
         "refused: ../../esc: Bad file name: account '../../esc' holds a path separator"},
        {"orders, store numbers that leave the data folder",
         "SQL",
         "UPDATE xxCODE SET Dscp = '../' || Dscp WHERE upper(CodeType) = 'STORENO';",
         {"orders", "--date", "2024-05-06"},
         1,
         "refused: S01: Bad file name: store number of S01 '../S101' holds a path separator\n"
         "kestro-cli: refused: S02: Bad file name: store number of S02 '../S102' holds a path separator"},
    };
    // Each case gets a fresh world, because the SQL cases drop or alter tables.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CliWorld w;
        ASSERT_TRUE(w.started);
        // A key of "SQL" runs the value against HQX. Any other key is written as a setting, and a
        // null key does neither. DBPort=1 is what makes the connection fail.
        if (c.key && std::string(c.key) == "SQL")
            w.hqx.exec(c.value);
        else if (c.key)
            w.folder.setParam(c.key, c.value);

        CliRun r = runCli(w.folder.path(), c.args);

        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The last case expects two refusals in order, one per store, on consecutive lines.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}
