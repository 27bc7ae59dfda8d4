// The deposit payment file against a real PostgreSQL: files compared whole
// with hand-written golden files, the claim and the stamp read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/payments.h"
#include "core/export/staging/staging.h"
#include "core/db/connect.h"
#include "core/app/session.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

const char* kZip = "240131102030.zip";

std::string golden(const std::string& name) { return crlfBig5(readBytes(fixture("orders/golden/payments/" + name))); }

class PaymentsWorld {
public:
    PaymentsWorld() {
        session.setClock([] { return at(2024, 1, 31, 10, 20, 30); });
        hqx.load("hqx_schema.sql");
        hqx.load("orders/codes.sql");
        hqx.load("orders/payments.sql");
        data = pf.makeDataFolder();
        connected = ConnectServer(session, "HQX", session.mainConn);
    }
    // A payment run into zip.
    Report pay() { return GenPayFile(session, zip); }
    std::string zip = kZip;

    std::map<std::string, std::string> archive(const std::string& account, const std::string& zip = kZip) const {
        return zipEntries(data + "/SQ/" + account + "/" + zip);
    }
    // PaymentNo=SendFlag of every row, NULL as "-".
    std::string flags() const {
        return hqx.scalar(
            "select string_agg(paymentno || '=' || coalesce(sendflag, '-'), ' ' order by paymentno) "
            "from PaymentLog");
    }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::string data;
    bool connected = false;
};

TEST(PaymentFile, ClaimedPaymentsGoOutPerAccountAndStoreAndAreStampedAtOnce) {
    PaymentsWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);
    Report st;

    st = w.pay();
    ASSERT_TRUE(st.ok());

    // Same store, same day, two accounts: one name, two folders. Payments
    // without an account are filed, and written, under 9999.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"A1", {"SQS101240131.txt", "SQS102240131.txt", "SQS104240131.txt"}},
        {"A2", {"SQS101240131.txt"}},
        {"9999", {"SQS101240131.txt", "SQS510240131.txt"}},
    };
    for (const auto& [account, names] : expected) {
        auto files = w.archive(account);
        EXPECT_EQ(files.size(), names.size()) << account;
        for (const auto& name : names) EXPECT_EQ(files[name], golden(account + "/" + name)) << account << "/" << name;
    }
    for (const auto& e : fs::directory_iterator(w.data)) EXPECT_TRUE(e.is_directory()) << e.path();
    EXPECT_EQ(st.count("accounts"), 3);
    EXPECT_EQ(st.count("files"), 6);
    EXPECT_EQ(st.count("payments"), 7);

    EXPECT_EQ(w.flags(),
              "P001=24-01-31 10:20 P002=24-01-31 10:20 P003=24-01-31 10:20 P004=24-01-31 10:20 P005=- "
              "P006=24-01-30 05:00 P007=24-01-31 10:20 P008=24-01-31 10:20 P009=24-01-31 10:20");
    EXPECT_EQ(w.pf.err(), "");

    // Nothing left to send: no file, no stamp.
    session.setClock([] { return at(2024, 1, 31, 10, 25, 30); });
    w.zip = "240131102530.zip";
    st = w.pay();
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st.count("payments"), 0);
    EXPECT_EQ(w.flags(),
              "P001=24-01-31 10:20 P002=24-01-31 10:20 P003=24-01-31 10:20 P004=24-01-31 10:20 P005=- "
              "P006=24-01-30 05:00 P007=24-01-31 10:20 P008=24-01-31 10:20 P009=24-01-31 10:20");
    for (const char* account : {"A1", "A2", "9999"})
        EXPECT_FALSE(fs::exists(w.data + "/SQ/" + account + "/240131102530.zip")) << account;
}

// A run that ends before an account's stamp leaves that account's claimed
// payments at 'XX', for the next run; one whose files are stamped but cannot
// be archived yet has them delivered by the next run.
TEST(PaymentFile, ARunThatEndsEarlyLeavesItsPaymentsClaimed) {
    const char* claimed = "P001=XX P002=XX P003=XX P004=XX P005=- P006=24-01-30 05:00 P007=XX P008=XX P009=XX";
    const char* stamped =
        "P001=24-01-31 10:20 P002=24-01-31 10:20 P003=24-01-31 10:20 P004=24-01-31 10:20 P005=- "
        "P006=24-01-30 05:00 P007=24-01-31 10:20 P008=24-01-31 10:20 P009=24-01-31 10:20";
    struct Case {
        const char* what;
        std::function<void(PaymentsWorld&)> setUp;
        const char* errTag;    // the error-log entries, or none
        const char* noFolder;  // the account whose folder the operation log says could not be made
        const char* flags;
    } cases[] = {
        {"an error before any folder was made",
         [](PaymentsWorld& w) { w.hqx.exec("ALTER TABLE PaymentLog RENAME COLUMN AcctNo TO BankAcct;"); },
         "fmKestro_GenPayFile", nullptr, claimed},
        // Also once a folder was made, the error that ends the run is logged.
        {"an error after a folder was made",
         [](PaymentsWorld& w) { fs::create_directory(w.data + "/SQS101240131.txt"); }, "fmKestro_GenPayFile", nullptr,
         claimed},
        // The first account's files are written and stamped but cannot be
        // archived yet; the run stops there, the others stay claimed.
        {"folders that cannot be made", [](PaymentsWorld& w) { writeBytes(w.data + "/SQ", "not a folder"); },
         "fmKestro_MoveFile", "9999",
         "P001=XX P002=XX P003=XX P004=XX P005=- P006=24-01-30 05:00 P007=24-01-31 10:20 P008=24-01-31 10:20 "
         "P009=XX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PaymentsWorld w;
        ASSERT_TRUE(w.connected);
        c.setUp(w);

        EXPECT_FALSE(w.pay().ok());

        EXPECT_EQ(w.flags(), c.flags);
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        if (c.errTag) {
            ASSERT_FALSE(entries.empty());
            for (const auto& e : entries) EXPECT_EQ(e.tag, c.errTag);
        } else {
            EXPECT_TRUE(entries.empty());
        }
        std::string log = w.pf.log();
        for (const char* account : {"A1", "A2", "9999"})
            EXPECT_EQ(countOf(log, " => 無法建立目錄:" + w.data + "/SQ/" + account + "\r\n"),
                      c.noFolder && std::string(c.noFolder) == account ? 1u : 0u)
                << account;

        // The fault gone, the next run delivers every payment once.
        fs::remove_all(w.data + "/SQ");
        if (fs::is_directory(w.data + "/SQS101240131.txt")) fs::remove(w.data + "/SQS101240131.txt");
        w.hqx.exec(
            "DO $$ BEGIN IF EXISTS (SELECT 1 FROM information_schema.columns WHERE table_name = 'paymentlog' "
            "AND column_name = 'bankacct') THEN ALTER TABLE PaymentLog RENAME COLUMN BankAcct TO AcctNo; "
            "END IF; END $$;");
        ASSERT_TRUE(w.pay().ok());
        EXPECT_EQ(w.flags(), stamped);
        for (const auto& [account, names] : std::map<std::string, std::vector<std::string>>{
                 {"A1", {"SQS101240131.txt", "SQS102240131.txt", "SQS104240131.txt"}},
                 {"A2", {"SQS101240131.txt"}},
                 {"9999", {"SQS101240131.txt", "SQS510240131.txt"}}}) {
            auto files = w.archive(account);
            EXPECT_EQ(files.size(), names.size()) << account;
            for (const auto& name : names) EXPECT_EQ(files[name], golden(account + "/" + name)) << account << name;
        }
        for (const auto& e : fs::directory_iterator(w.data)) EXPECT_TRUE(e.is_directory()) << e.path();
    }
}

// Every file the run left anywhere under the folder, by path below it.
std::vector<std::string> filesUnder(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) found.push_back(fs::relative(e.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(PaymentFile, ANameThatWouldLeaveTheDataFolderIsRefusedAndTheRestGoesOut) {
    struct Case {
        const char* what;
        const char* sql;
        const char* logged;                 // the refusal in the operation log
        const char* unsent;                 // the payments set back to unsent
        std::vector<std::string> accounts;  // the account folders written to
    } cases[] = {
        {"an account",
         "UPDATE PaymentLog SET AcctNo = '../../esc' WHERE AcctNo = 'A2';",
         "Bad file name: account '../../esc' holds a path separator",
         "P003",
         {"9999", "A1"}},
        {"a store number",
         "UPDATE xxCODE SET Dscp = '/../../esc2' WHERE CodeType = 'StoreNo' AND Code = 'B02';",
         "Bad file name: store number of B02 '/../../esc2' holds a path separator",
         "P004",
         {"9999", "A1", "A2"}},
        // Numbers compare without regard to case; B01 has its number first.
        {"a store number another store has",
         "INSERT INTO store (StoreID, compno, zoneno, listno, StoreName) VALUES"
         " ('B01', 'c', '1', 1, 'a'), ('B02', 'c', '1', 2, 'b');"
         "UPDATE xxCODE SET Dscp = 's101' WHERE CodeType = 'StoreNo' AND Code = 'B02';",
         "分店B02與分店B01的店號同為s101,檔名相同,分店B02的資料不轉出,請修正代碼表(StoreNo)",
         "P004",
         {"9999", "A1", "A2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PaymentsWorld w;
        ASSERT_TRUE(w.connected);
        w.hqx.exec(c.sql);
        Report st;

        st = w.pay();
        EXPECT_FALSE(st.ok());

        EXPECT_EQ(st.refused.size(), 1u);
        // Nothing above the data folder: no "esc" folder, no "esc2…" file.
        std::vector<std::string> outside;
        for (const auto& f : filesUnder(w.pf.path()))
            if (f.rfind("data/", 0) != 0) outside.push_back(f);
        EXPECT_EQ(outside, (std::vector<std::string>{"Kestro.ERR", "Kestro.INI", "Kestro.LOG"}));
        EXPECT_FALSE(fs::exists(fs::path(w.pf.path()).parent_path() / "esc2240131.txt"));
        std::vector<std::string> folders;
        for (const auto& e : fs::directory_iterator(w.data + "/SQ")) folders.push_back(e.path().filename().string());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, c.accounts);

        // The refused payments are not passed off as sent; the others are.
        EXPECT_EQ(w.hqx.scalar("select string_agg(paymentno, ' ' order by paymentno) from PaymentLog "
                               "where sendflag = ''"),
                  c.unsent);
        EXPECT_EQ(w.hqx.scalar("select count(*) from PaymentLog where sendflag = '24-01-31 10:20'"), "6");
        EXPECT_EQ(countOf(w.pf.log(), c.logged), 1u) << w.pf.log();
        auto entries = errEntries(readBytes(w.pf.file("Kestro.ERR")));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tag, "fmKestro_GenPayFile");
        EXPECT_EQ(entries[0].description, c.logged);
    }
}

// The button sends under an archive name of its own moment, without a
// question before or a message after.
TEST(PaymentFile, TheOperatorsCommandSendsUnderAFreshArchiveName) {
    PaymentsWorld w;
    Session& session = w.session;
    ASSERT_TRUE(w.connected);

    Report sent = genPayFileCommand(session);

    EXPECT_TRUE(sent.ok());
    EXPECT_EQ(sent.count("payments"), 7);
    EXPECT_EQ(w.archive("A2")["SQS101240131.txt"], golden("A2/SQS101240131.txt"));
    EXPECT_TRUE(w.pf.op.confirms.empty());
    EXPECT_EQ(w.pf.err(), "");
}

// The data folder is shared: only a name a payment run gives its files, a
// store number of the books (or the shared S510) and a date, is taken for a
// loose file of ours; anything else that starts with SQ is someone else's.
TEST(PaymentFile, OnlyNamesAPaymentRunGivesAreTakenForOurs) {
    const std::set<std::string> numbers{"S01", "B 02"};
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"SQS01240131.txt", true},  {"SQs01240131.txt", true},      {"SQS510240131.txt", true},
        {"SQB 02240131.txt", true}, {"SQL_notes.txt", false},       {"SQUARE.txt", false},
        {"SQ1.txt", false},         {"SQS01_backup.txt", false},    {"SQS01241331.txt", false},
        {"SQS01240100.txt", false}, {"SQS99240131.txt", false},     {"SQ240131.txt", false},
        {"SQS01240131.TXT", false}, {"SQS01240131.txt.bak", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paymentFileName(c.name, numbers), c.ours) << c.name;
}

}  // namespace
}  // namespace kestro::test
