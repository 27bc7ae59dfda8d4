// ERPLog and ERP_Item, the two upgrades and the start command's database
// steps on a head office created afresh for each test.
#include <gtest/gtest.h>

#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/export/service/start.h"
#include "core/db/connect.h"
#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

namespace {

using Rows = std::vector<RecordingOperator::LogRow>;

// Gives each test a database named HQX, loaded from hqx_schema.sql, and a ProgramFolder. The code
// under test runs on the folder's session. The tests read back the folder's recording operator,
// log text and error file.
class BookkeepingTest : public ::testing::Test {
protected:
    // The schema is loaded again before every test. Each test therefore sees the create and
    // upgrade steps from the same starting tables, with no trace of an earlier test.
    void SetUp() override { hqx.load("hqx_schema.sql"); }
    // Returns the table's index names sorted, each followed by one space, such as "erplog_pkey
    // idx_erplog1 idx_erplog2 ". The trailing space is part of every expected string. The name
    // must be given in lower case, as pg_indexes stores it.
    std::string indexes(const std::string& table) {
        std::string out;
        for (const Row& r : hqx.connect()->query("select indexname from pg_indexes where tablename = '" + table +
                                                 "' order by indexname"))
            out += r.text("indexname") + " ";
        return out;
    }
    // Builds the type as information_schema reports it. varchar(20) gives "character varying(20)".
    // A timestamp gives its name alone, because the null length makes the coalesce add nothing. A
    // column that does not exist reads as "", which the start-stop test checks for.
    std::string columnType(const std::string& table, const std::string& column) {
        return hqx.scalar(
            "select data_type || coalesce('(' || character_maximum_length || ')', '') from "
            "information_schema.columns where table_name = '" +
            table + "' and column_name = '" + column + "'");
    }
    // The folder is declared before the session reference because that reference is bound into the
    // folder during construction.
    ProgramFolder folder;
    Session& session = folder.session;
    PgDatabase hqx{"HQX"};
};

}  // namespace

// Runs the start command twice. The first run creates ERPLog and ERP_Item, widens xxcode.code from
// 10 to 20 and adds sendflag and sendtime to po_h. The second run must find everything in place
// and write no row and no confirm.
TEST_F(BookkeepingTest, FirstStartCreatesAndUpgradesSecondChangesNothing) {
    EXPECT_EQ(columnType("xxcode", "code"), "character varying(10)");

    // No ConnectServer call comes first: startDatabase reaches the head office by itself.
    StartResult first = startDatabase(session);
    EXPECT_EQ(first.outcome, StartResult::Ready);
    EXPECT_TRUE(first.createdERPLog);
    EXPECT_TRUE(first.createdERPItem);
    // Only one row is written for a successful create, the ERPLog one. Creating ERP_Item adds no
    // row.
    EXPECT_EQ(folder.op.rows, (Rows{{"系統", "成功建立作業記錄檔(ERPLog)"}}));

    EXPECT_EQ(indexes("erplog"), "erplog_pkey idx_erplog1 idx_erplog2 ");
    EXPECT_EQ(indexes("erp_item"), "erp_item_pkey idx_erp_item_code idx_erp_item_name ");
    // idx_erplog2 must cover storeid then opdate, in that order.
    EXPECT_EQ(hqx.scalar("select indexdef from pg_indexes where indexname = 'idx_erplog2'"),
              "CREATE INDEX idx_erplog2 ON public.erplog USING btree (storeid, opdate)");
    EXPECT_EQ(columnType("erplog", "filedate"), "timestamp without time zone");
    EXPECT_EQ(columnType("erplog", "checkamt"), "numeric");
    // rno is a serial column, so each insert draws its key from erplog_rno_seq.
    EXPECT_EQ(hqx.scalar("select column_default from information_schema.columns where table_name = 'erplog' "
                         "and column_name = 'rno'"),
              "nextval('erplog_rno_seq'::regclass)");
    EXPECT_EQ(columnType("xxcode", "code"), "character varying(20)");
    EXPECT_EQ(columnType("po_h", "sendflag"), "timestamp without time zone");
    EXPECT_EQ(columnType("po_h", "sendtime"), "character varying(150)");
    EXPECT_EQ(folder.err(), "");

    // The rows are cleared so that the second start is judged only by what it writes.
    folder.op.rows.clear();
    StartResult second = startDatabase(session);
    EXPECT_EQ(second.outcome, StartResult::Ready);
    EXPECT_FALSE(second.createdERPLog);
    EXPECT_FALSE(second.createdERPItem);
    EXPECT_TRUE(folder.op.rows.empty());
    EXPECT_TRUE(folder.op.confirms.empty());
    // On an existing table the call returns false and adds no index: the list that follows is
    // unchanged.
    EXPECT_FALSE(CreateTable_ERPLog(session));
    EXPECT_EQ(indexes("erplog"), "erplog_pkey idx_erplog1 idx_erplog2 ");
    EXPECT_EQ(folder.err(), "");
}

// A composite type named erplog takes the name, so the create statement fails while DBTableExists
// still sees no table. The test blocks each table in turn to reach both failure outcomes.
TEST_F(BookkeepingTest, StartStopsWhereATableCannotBeMade) {
    // A type of the same name is no table, yet it blocks the create statement.
    hqx.exec("CREATE TYPE erplog AS (a integer);");
    StartResult r = startDatabase(session);
    EXPECT_EQ(r.outcome, StartResult::NoERPLog);
    EXPECT_EQ(folder.op.rows, (Rows{{"系統", "未能建立作業記錄檔(ERPLog)"}}));
    // The failure text is written twice to the log.
    EXPECT_EQ(countOf(folder.log(), "未能建立作業記錄檔(ERPLog)"), 2u);
    // Start stops at ERPLog: ERP_Item is never tried.
    EXPECT_FALSE(DBTableExists(session.mainConn, "ERP_Item"));

    // Second round: ERPLog can now be created, and ERP_Item is blocked the same way.
    hqx.exec("DROP TYPE erplog; CREATE TYPE erp_item AS (a integer);");
    folder.op.rows.clear();
    r = startDatabase(session);
    EXPECT_EQ(r.outcome, StartResult::NoERPItem);
    EXPECT_TRUE(r.createdERPLog);
    const std::string msg = "無法建立單品參照表,作業無法執行";
    // The ERP_Item failure is shown as a confirm (message, title, flag true), not as a row.
    EXPECT_EQ(folder.op.confirms, (std::vector<RecordingOperator::Confirm>{{msg, "訊息視窗", true}}));
    // The log line joins the message to the exact statement that erpItemCreateSql(true) builds.
    EXPECT_EQ(countOf(folder.log(), msg + " : " + erpItemCreateSql(true)), 1u) << folder.log();
    // The upgrades do not run after it.
    EXPECT_EQ(columnType("po_h", "sendflag"), "");
}

// Both tables the upgrades touch are dropped, so both upgrades fail. UpdateDB leaves one error row
// and one yield. AddField_MatIO leaves no row. Neither writes to the error file.
TEST_F(BookkeepingTest, UpgradeFailuresAreRowsOrNothing) {
    hqx.exec("DROP TABLE xxCODE; DROP TABLE po_h;");
    // This test connects by itself because it calls the upgrades without the start command.
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    UpdateDB(session);
    AddField_MatIO(session);
    EXPECT_EQ(folder.op.rows, (Rows{{"系統錯誤", "更新xxCode.code長度到20碼失敗"}}));
    EXPECT_EQ(folder.op.yields, 1);
    EXPECT_EQ(folder.err(), "");

    // AddField_MatIO checks the columns one by one, so an existing sendflag does not stop sendtime
    // from being added.
    hqx.exec("CREATE TABLE po_h (RNo serial, SendFlag timestamp);");
    AddField_MatIO(session);  // the first column exists, the second is still added
    EXPECT_EQ(columnType("po_h", "sendtime"), "character varying(150)");
}

// AddERPLog writes the new key into the record's RNo. Fields the record leaves unset get their
// defaults: null dates, zero counts, an empty remark.
TEST_F(BookkeepingTest, AddERPLogReturnsKeyAndDefaults) {
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ASSERT_TRUE(CreateTable_ERPLog(session));
    // Table x must still exist at the end. This shows that the SQL-looking remark below was stored
    // only as text.
    hqx.exec("CREATE TABLE x (id integer);");

    ERPLogRecord first;
    first.StoreID = "S01";
    // A slash date with an unpadded month and day reads back as 2024-05-06.
    first.OPDate = "2024/5/6";
    ASSERT_TRUE(AddERPLog(session, first, session.mainConn));
    EXPECT_GT(first.RNo, 0);
    // fresh is computed on the server, so filedate is compared with the server's own clock,
    // allowing one minute.
    Rowset rs = session.mainConn->query(
        "select storeid, opdate, lastdate, exportcount, reccount, checkamt, lasttxntime, remark, "
        "filedate > now() - interval '1 minute' as fresh from erplog where rno = " +
        std::to_string(first.RNo));
    ASSERT_EQ(rs.size(), 1u);
    const Row& r = rs[0];
    EXPECT_EQ(r.text("storeid"), "S01");
    EXPECT_EQ(r.text("opdate"), "2024-05-06");
    EXPECT_TRUE(r.isNull("lastdate"));
    EXPECT_TRUE(r.isNull("lasttxntime"));
    EXPECT_EQ(r.num("exportcount"), 0);
    EXPECT_EQ(r.num("reccount"), 0);
    EXPECT_EQ(r.num("checkamt"), 0);
    // The remark defaults to an empty string, not to NULL.
    EXPECT_FALSE(r.isNull("remark"));
    EXPECT_EQ(r.text("remark"), "");
    // The boolean comes back as the text "1" through this connection.
    EXPECT_EQ(r.text("fresh"), "1");

    // Text from outside is data; the key follows the latest insert.
    long last = first.RNo;
    // Each remark must come back as given, and each new key must be greater than the one before
    // it.
    for (std::string remark : {"O'Neil", "C:\\temp\\new\\", "'; drop table x; --", "轉檔錯誤", "  padded  "}) {
        ERPLogRecord rec;
        rec.StoreID = "O'Neil";
        rec.OPDate = "2024-05-07";
        rec.Remark = remark;
        ASSERT_TRUE(AddERPLog(session, rec, session.mainConn)) << remark;
        EXPECT_GT(rec.RNo, last);
        last = rec.RNo;
        Rowset back =
            session.mainConn->query("select storeid, remark from erplog where rno = " + std::to_string(rec.RNo));
        EXPECT_EQ(back[0].text("storeid"), "O'Neil");
        // Only "  padded  " changes: its leading and trailing spaces are trimmed before it is
        // stored.
        EXPECT_EQ(back[0].text("remark"), remark == "  padded  " ? "padded" : remark);
    }
    EXPECT_TRUE(DBTableExists(session.mainConn, "x"));
    EXPECT_EQ(folder.err(), "");
    EXPECT_TRUE(folder.op.errorBoxes.empty());
}

TEST_F(BookkeepingTest, AddERPLogFailureIsShownPerStep) {
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ERPLogRecord rec;
    rec.StoreID = "S01";
    rec.OPDate = "2024/5/6";
    // No ERPLog: the insert fails, and so does the key query of a session
    // that has used no sequence yet.
    EXPECT_FALSE(AddERPLog(session, rec, session.mainConn));
    // RNo keeps its starting 0 when the insert fails.
    EXPECT_EQ(rec.RNo, 0);
    // Each failed step writes its own entry tagged ADD_M_CHECK and its own error box, giving two
    // of each.
    EXPECT_EQ(countOf(folder.err(), "處理程序: (ADD_M_CHECK)"), 2u) << folder.err();
    EXPECT_EQ(folder.op.errorBoxes.size(), 2u);
}

// In this session an earlier insert has already used the sequence, so the key query could still
// answer. AddERPLog must report the failed insert anyway and leave RNo at 0.
TEST_F(BookkeepingTest, AFailedInsertIsNoSuccessThoughAnEarlierKeyCanBeRead) {
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
    ASSERT_TRUE(CreateTable_ERPLog(session));
    ERPLogRecord first;
    first.StoreID = "S01";
    first.OPDate = "2024/5/6";
    ASSERT_TRUE(AddERPLog(session, first, session.mainConn));

    ERPLogRecord tooLong;
    // Fourteen characters, more than storeid takes, so the insert is rejected.
    tooLong.StoreID = "S0123456789012";
    tooLong.OPDate = "2024/5/6";
    EXPECT_FALSE(AddERPLog(session, tooLong, session.mainConn));
    EXPECT_EQ(tooLong.RNo, 0);
    // Only one entry is written, which shows a single step of this call failed.
    EXPECT_EQ(countOf(folder.err(), "處理程序: (ADD_M_CHECK)"), 1u) << folder.err();
    // The rejected row was not stored: only the first one remains.
    EXPECT_EQ(hqx.scalar("select count(*) from erplog"), "1");
}
