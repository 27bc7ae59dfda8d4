// The ODBC layer on a live PostgreSQL: what comes back as text, what an
// error carries, and text that must stay data.
#include <gtest/gtest.h>

#include "core/db/connection.h"
#include "core/export/staging/staging.h"
#include "core/db/connect.h"
#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

namespace {

// Each test gets a database of its own under a unique name, so tests cannot see each other's rows.
// Its notes table holds one column of each kind the layer must turn into text: text, numeric,
// date, timestamp and integer.
class RowsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The body column allows 20,000 characters, which is room for the 12,000-character text of
        // HostileAndWideTextIsData (3,000 repeats of four characters).
        db.exec(
            "CREATE TABLE notes (id serial PRIMARY KEY, body varchar(20000), amt numeric(15,4), "
            "day date, stamp timestamp, flag integer);");
        // The connection is opened only after the table exists.
        conn = db.connect();
    }
    ProgramFolder folder;
    // This is a reference into folder, so folder has to stay declared above it: members are set up
    // in declaration order, and reversing them would bind to an unbuilt session.
    Session& session = folder.session;
    PgDatabase db{PgDatabase::uniqueName()};
    ConnPtr conn;
};

}  // namespace

// Column lookups ignore case: "BODY", "Body" and "AMT" all find their columns. columns() still
// gives the names as the server sent them, keeping the quoted alias "Flag". A NULL and an empty
// string both read as "", so only isNull tells them apart.
TEST_F(RowsetTest, ValuesComeBackAsText) {
    conn->execute(
        "insert into notes (body, amt, day, stamp, flag) values "
        "('', 15.5, '2024-05-06', '2024-05-06 13:05:09', -3), (NULL, NULL, NULL, NULL, NULL)");
    Rowset rs = conn->query("select body, amt, day, stamp, flag AS \"Flag\" from notes order by id");
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs.columns(), (std::vector<std::string>{"body", "amt", "day", "stamp", "Flag"}));
    const Row& a = rs[0];
    EXPECT_FALSE(a.isNull("BODY"));
    EXPECT_EQ(a.text("Body"), "");
    // The numeric(15,4) column comes back padded to its scale, giving "15.5000". num() parses that
    // text to 15.5.
    EXPECT_EQ(a.text("amt"), "15.5000");
    EXPECT_DOUBLE_EQ(a.num("AMT"), 15.5);
    EXPECT_EQ(a.text("day"), "2024-05-06");
    EXPECT_EQ(a.text("stamp"), "2024-05-06 13:05:09");
    EXPECT_EQ(a.text("flag"), "-3");
    const Row& b = rs[1];
    for (const char* col : {"body", "amt", "day", "stamp", "flag"}) {
        EXPECT_TRUE(b.isNull(col)) << col;
        EXPECT_EQ(b.text(col), "");
    }
    // A NULL numeric reads as 0 through num(), with no throw.
    EXPECT_DOUBLE_EQ(b.num("amt"), 0);
    EXPECT_TRUE(a.has("FLAG"));
    EXPECT_FALSE(a.has("missing"));
    // Reading an unknown column throws Error with number 3265. has() answers the same question
    // without throwing.
    try {
        a.text("missing");
        FAIL() << "a missing column must throw";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 3265);
    }
    // A query that matches nothing gives an empty Rowset, not an error.
    EXPECT_TRUE(conn->query("select * from notes where 1 <> 1").empty());
}

TEST_F(RowsetTest, HostileAndWideTextIsData) {
    std::string longChinese;
    for (int i = 0; i < 3000; ++i) longChinese += "門市資料";  // beyond one fetch buffer
    // The cases are a quote, backslashes, a quoted backslash, a statement injection, Chinese text,
    // characters outside the BMP, a tab and the wide text. QuotStr must carry each one through
    // unchanged.
    const std::string cases[] = {
        "O'Neil",       "C:\\temp\\new\\", "\\'",       "'; drop table notes; --",
        "珍珠奶茶(大)", "emoji 🍜 and 𠀋",  "tab\there", longChinese,
    };
    for (const auto& text : cases) {
        conn->execute("insert into notes (body) values (" + QuotStr(text) + ")");
        Rowset rs = conn->query("select body from notes where id = (select max(id) from notes)");
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].text("body"), text) << text.substr(0, 40);
        // The count proves the quoted text also compares equal in a WHERE clause, not only on
        // insert. Each case is distinct, so exactly one row matches.
        Rowset found = conn->query("select count(*) from notes where body = " + QuotStr(text));
        EXPECT_EQ(found[0].text(size_t{0}), "1") << text.substr(0, 40);
    }
    EXPECT_TRUE(DBTableExists(conn, "notes"));
}

// The inner query runs while the outer Rowset is still being walked, so the outer rows must stay
// readable. With flags 1, 2 and 3, the counts are 1, 2 and 3, which gives "a1b2c3". Inner column
// "N" finds the alias n regardless of case.
TEST_F(RowsetTest, SeveralResultsLiveAtOnce) {
    conn->execute("insert into notes (body, flag) values ('a', 1), ('b', 2), ('c', 3)");
    Rowset outer = conn->query("select body, flag from notes order by flag");
    std::string seen;
    for (const Row& r : outer) {
        Rowset inner = conn->query("select count(*) as n from notes where flag <= " + r.text("flag"));
        seen += r.text("body") + inner[0].text("N");
    }
    EXPECT_EQ(seen, "a1b2c3");
}

TEST_F(RowsetTest, ErrorsCarryTheSqlAndCounts) {
    // execute returns the number of rows affected: two inserted, zero updated when nothing
    // matches, and both deleted.
    EXPECT_EQ(conn->execute("insert into notes (flag) values (1), (2)"), 2);
    EXPECT_EQ(conn->execute("update notes set flag = 9 where flag = 42"), 0);
    EXPECT_EQ(conn->execute("delete from notes"), 2);

    const std::string bad = "select * from no_such_table";
    try {
        conn->query(bad);
        FAIL() << "expected an error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sql(), bad);
        EXPECT_EQ(e.sqlState(), "42P01");  // undefined table
        EXPECT_NE(e.description().find("no_such_table"), std::string::npos) << e.description();
        EXPECT_EQ(e.description().find('\n'), std::string::npos);
        EXPECT_EQ(e.description().find("PWD"), std::string::npos);
    }
    // The session goes on after an error.
    EXPECT_EQ(conn->query("select 1 as one")[0].text("one"), "1");

    // After close, a call still throws DbError, numbered 3704, and it still carries the SQL it was
    // given.
    conn->close();
    try {
        conn->execute("select 1");
        FAIL() << "expected an error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3704);
        EXPECT_EQ(e.sql(), "select 1");
    }
}

// Statements asked together go in one message: the server stamps them all
// with the one time it received it. Their text is data as in query().
TEST_F(RowsetTest, StatementsAskedTogetherComeBackInOrderFromOneRoundTrip) {
    // These bodies hold semicolons, quotes and backslashes. A batch split on ';' or badly quoted
    // would break them apart or change them.
    const std::vector<std::string> bodies = {"a;b", "C:\\x\\", "O'Neil", "門市;'); select 1; --"};
    for (size_t i = 0; i < bodies.size(); ++i)
        conn->execute("insert into notes (body, flag) values (" + QuotStr(bodies[i]) + ", " + std::to_string(i + 1) +
                      ")");
    std::vector<std::string> sqls;
    for (const auto& body : bodies)
        sqls.push_back("select flag, statement_timestamp()::text as at from notes where body = " + QuotStr(body));
    sqls.push_back("select body from notes where 1 <> 1");

    // statementsSent is a static counter, so only the difference across the call counts. It rises
    // by five, one for each statement, even though they travel in one message.
    const long before = Connection::statementsSent();
    std::vector<Rowset> rs = conn->queryAll(sqls);
    EXPECT_EQ(Connection::statementsSent() - before, 5);
    ASSERT_EQ(rs.size(), 5u);
    for (size_t i = 0; i < bodies.size(); ++i) {
        ASSERT_EQ(rs[i].size(), 1u) << bodies[i];
        EXPECT_EQ(rs[i][0].text("flag"), std::to_string(i + 1)) << bodies[i];
        // PostgreSQL's statement_timestamp() is the time the server received the client's message.
        // Equal values across all four results show they arrived together.
        EXPECT_EQ(rs[i][0].text("at"), rs[0][0].text("at")) << bodies[i];
    }
    EXPECT_TRUE(rs[4].empty());
    // An empty result in a batch still keeps its column list.
    EXPECT_EQ(rs[4].columns(), std::vector<std::string>{"body"});

    // In a transaction they go one by one, so that a failure cannot spoil
    // what the caller asks next.
    Transaction t(*conn);
    // Once a transaction is open, batching is off. The differing timestamps below show the two
    // statements went in separate messages.
    EXPECT_FALSE(conn->sendsTogether());
    rs = conn->queryAll({sqls[0], sqls[1]});
    EXPECT_EQ(rs[1][0].text("flag"), "2");
    EXPECT_NE(rs[0][0].text("at"), rs[1][0].text("at"));
}

// Each case puts the statement expected to fail second. The error's SQL must contain that
// statement. The SQLSTATE is checked only when the case names one, and the connection must answer
// a fresh query afterwards.
TEST_F(RowsetTest, StatementsAskedTogetherFailTogetherAndTheSessionGoesOn) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"select 1 as a", "select * from no_such_table", "select 2 as b"}, "42P01"},
        {{"select 1 as a", "update notes set flag = 1"}, ""},
    };
    for (const auto& [sqls, state] : cases) {
        try {
            conn->queryAll(sqls);
            // ADD_FAILURE rather than FAIL, so the loop goes on to check the connection and the
            // next case.
            ADD_FAILURE() << "expected an error: " << sqls[1];
        } catch (const DbError& e) {
            EXPECT_NE(e.sql().find(sqls[1]), std::string::npos) << e.sql();
            if (!state.empty()) {
                EXPECT_EQ(e.sqlState(), state);
            }
        }
        EXPECT_TRUE(conn->isOpen());
        EXPECT_EQ(conn->query("select 1 as one")[0].text("one"), "1");
    }
}

// Inside a transaction a stream is a cursor without hold read in blocks, each
// twice the one before: the rows come whole and in order, NULLs stay NULL, a
// block is one statement, and a query the server refuses fails with its own
// text.
// A reader that moves row by row reads only the columns it needs, and a
// different few on each row, across the blocks.
TEST_F(RowsetTest, AReaderTakesOnlyTheColumnsEachRowNeeds) {
    // Five rows past one block force the reader across a block boundary.
    const long rows = Cursor::kBlockRows + 5;
    const std::string sql =
        "select n % 2 as Kind , 'a' || n as A , case when n % 3 = 0 then null else n * 10 end as B ,"
        " '單' || n as C from generate_series(1, " +
        std::to_string(rows) + ") as n order by n";
    Transaction reading(*conn);
    auto c = conn->stream(sql);
    // indexOf ignores case, as Row lookups do, and throws on an unknown name.
    const size_t kind = c->indexOf("KIND"), a = c->indexOf("a"), b = c->indexOf("b"), cc = c->indexOf("C");
    EXPECT_EQ(std::vector<size_t>({kind, a, b, cc}), std::vector<size_t>({0, 1, 2, 3}));
    EXPECT_THROW(c->indexOf("D"), Error);
    long n = 0, wrong = 0;
    // Rows with odd n read only A and C, rows with even n read only B. For even n divisible by 3,
    // B must come back empty: n = 6 gives no value, n = 4 gives "40".
    while (c->advance()) {
        ++n;
        const std::string N = std::to_string(n);
        if (c->column(kind) == "1") {
            wrong += c->column(a) != "a" + N;
            wrong += c->column(cc) != "單" + N;
        } else {
            const auto v = c->column(b);
            wrong += n % 3 == 0 ? v.has_value() : v != std::to_string(n * 10);
        }
    }
    EXPECT_EQ(n, rows);
    EXPECT_EQ(wrong, 0);
    // Past the end, advance stays false and column() throws instead of returning stale data.
    EXPECT_FALSE(c->advance());
    EXPECT_THROW(c->column(kind), Error);
    // The cursor is released while its transaction is still open, since a cursor without hold does
    // not outlive the commit.
    c.reset();
    reading.commit();
}

TEST_F(RowsetTest, AStreamInATransactionComesInBlocks) {
    // With a block of 10,000 rows, this is 30,007 rows, so the last fetch brings the 7 rows past
    // 30,000.
    const long rows = 3 * Cursor::kBlockRows + 7;
    const std::string sql = "select n, case when n % 2 = 0 then null else 'r' || n end as t from generate_series(1, " +
                            std::to_string(rows) + ") as n order by n";
    Transaction reading(*conn);
    const long before = Connection::statementsSent();
    auto c = conn->stream(sql);
    EXPECT_EQ(c->columns(), (std::vector<std::string>{"n", "t"}));
    long n = 0;
    bool inOrder = true;
    while (c->next()) {
        ++n;
        const Row& r = c->row();
        const bool ok =
            r.text("n") == std::to_string(n) && (n % 2 == 0 ? r.isNull("t") : r.text("t") == "r" + std::to_string(n));
        // Only the first bad row is reported, so a shift in order does not flood the output.
        if (!ok && inOrder) ADD_FAILURE() << "row " << n;
        inOrder = inOrder && ok;
    }
    EXPECT_EQ(n, rows);
    EXPECT_FALSE(c->next());
    EXPECT_EQ(Connection::statementsSent() - before, 1 + 3);  // declare; blocks of 10,000, 20,000 and 20,000
    c.reset();
    reading.commit();

    Transaction failing(*conn);
    const std::string bad = "select * from no_such_table";
    try {
        // A refused query throws from stream() itself, before any row is asked for.
        conn->stream(bad);
        FAIL() << "expected an error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sql(), bad);
        EXPECT_EQ(e.sqlState(), "42P01");
    }
}
