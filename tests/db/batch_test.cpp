// Lookups asked for many arguments at once, and results read a row at a
// time, on a live PostgreSQL.
#include <gtest/gtest.h>

#include <map>

#include "core/db/batch.h"
#include "core/db/connection.h"
#include "core/util/text.h"
#include "support/pgdb.h"

using namespace kestro;
using namespace kestro::test;

namespace {

// The menuitem rows cover a quote and backslash, a stored trailing blank, a case difference, one
// name with two codes and a row with an empty code.
class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec(
            "CREATE TABLE menuitem (itemname varchar(40), itemcode varchar(10));"
            "INSERT INTO menuitem VALUES ('紅茶', 'D001'), ('O''Neil\\ 派', 'P001'), ('餅乾 ', 'B001'),"
            " ('Tea', 'T001'), ('拿鐵', 'L002'), ('拿鐵', 'L001'), ('空白', '');");
        // The connection opens after the table exists and is shared by all of the fixture's
        // lookups.
        conn = db.connect();
    }
    // Each argument's codes, as the batch hands them over.
    std::map<std::string, std::vector<std::string>> codesOf(const std::vector<std::string>& names, size_t chunk) {
        std::map<std::string, std::vector<std::string>> out;
        // The query gives the selected columns, the table, the match against each argument v.k, a
        // filter and an order; the callback gets the argument's index, which maps back to its
        // name.
        batchLookup(
            *conn, names, {"t.itemcode", "menuitem t", "t.itemname = v.k", "t.itemcode <> ''", "t.itemcode"},
            [&](size_t i, const Row& r) { out[names.at(i)].push_back(r.text("itemcode")); }, chunk);
        return out;
    }
    ProgramFolder folder;
    Session& session = folder.session;
    PgDatabase db{PgDatabase::uniqueName()};
    ConnPtr conn;
};

}  // namespace

// The database decides what matches, as the one-name query of each would:
// quotes and backslashes are data, the argument is trimmed as a quoted
// literal is, case and the stored trailing blank count.
TEST_F(BatchTest, EachArgumentGetsWhatItsOwnQueryWouldFind) {
    // Names are padded with spaces, have lost a trailing blank, differ in case, have only an empty
    // code or are unknown; only three of them should match.
    const std::vector<std::string> names = {"紅茶", " O'Neil\\ 派 ", "餅乾", "tea", "拿鐵", "空白", "未知"};
    // A chunk of 500 sends every name in one statement, while 2 and 1 force the names to be split
    // over several statements.
    for (size_t chunk : {500u, 2u, 1u}) {
        auto codes = codesOf(names, chunk);
        std::map<std::string, std::vector<std::string>> expected = {
            {"紅茶", {"D001"}}, {" O'Neil\\ 派 ", {"P001"}}, {"拿鐵", {"L001", "L002"}}};
        EXPECT_EQ(codes, expected) << "chunk " << chunk;
        for (const auto& name : names) {
            // Each name is also asked on its own through QuotStr, and the row counts must agree
            // with the batch result.
            Rowset one = conn->query("select itemcode from menuitem where itemname = " + QuotStr(name) +
                                     " and itemcode <> '' order by itemcode");
            EXPECT_EQ(one.size(), expected.count(name) ? expected[name].size() : 0u) << name;
        }
    }
}

TEST_F(BatchTest, NoArgumentsSendNoStatement) {
    // statementsSent is a process-wide counter, so an empty name list must leave it unchanged.
    long before = Connection::statementsSent();
    EXPECT_TRUE(codesOf({}, 500).empty());
    EXPECT_EQ(Connection::statementsSent(), before);
}

TEST_F(BatchTest, AFailedBatchIsLoggedAndLeavesTheCallerToAskAlone) {
    bool called = false;
    // The table does not exist, so the lookup fails: it returns false, writes the server error to
    // the session log and never calls the callback.
    EXPECT_FALSE(tryBatchLookup(session, *conn, {"紅茶"}, {"t.itemcode", "no_such_table t", "t.itemname = v.k", "", ""},
                                [&](size_t, const Row&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_NE(folder.log().find("no_such_table"), std::string::npos) << folder.log();
}

// Lookups over the same names, asked together chunk by chunk, find what each
// asked alone finds; when one of them fails, none hands anything out.
TEST_F(BatchTest, LookupsAskedTogetherFindWhatEachFindsAlone) {
    const std::vector<std::string> names = {"紅茶", " O'Neil\\ 派 ", "拿鐵", "未知", "空白"};
    const BatchQuery codes{"t.itemcode", "menuitem t", "t.itemname = v.k", "t.itemcode <> ''", "t.itemcode"};
    // This lookup finds only names whose row has an empty code, so in this data only 空白.
    const BatchQuery blank{"t.itemname", "menuitem t", "t.itemname = v.k", "t.itemcode = ''", ""};
    for (size_t chunk : {500u, 2u}) {
        std::map<std::string, std::vector<std::string>> found;
        const long before = Connection::statementsSent();
        ASSERT_TRUE(tryBatchLookupsTogether(
            *conn, names,
            {{codes, [&](size_t i, const Row& r) { found[names.at(i)].push_back(r.text("itemcode")); }},
             {blank, [&](size_t i, const Row& r) { found[names.at(i)].push_back("blank:" + r.text("itemname")); }}},
            chunk));
        // With 500 there is one statement per lookup, 2 in all; with 2, five names make 3 chunks
        // for each of the 2 lookups, 6 in all.
        EXPECT_EQ(Connection::statementsSent() - before, chunk == 500 ? 2 : 6);
        std::map<std::string, std::vector<std::string>> expected = {
            {"紅茶", {"D001"}}, {" O'Neil\\ 派 ", {"P001"}}, {"拿鐵", {"L001", "L002"}}, {"空白", {"blank:空白"}}};
        EXPECT_EQ(found, expected) << "chunk " << chunk;
    }

    bool called = false;
    // The codes lookup is valid, yet its callback must not run either: when one lookup fails, no
    // results are handed out.
    EXPECT_FALSE(tryBatchLookupsTogether(
        *conn, names,
        {{codes, [&](size_t, const Row&) { called = true; }},
         {{"t.itemcode", "no_such_table t", "t.itemname = v.k", "", ""}, [&](size_t, const Row&) { called = true; }}}));
    EXPECT_FALSE(called);
}

TEST_F(BatchTest, ACursorReadsRowByRowAndFreesTheConnectionAtTheEnd) {
    // Each body is x copies of a 3-byte UTF-8 character, so row n must hold 3n bytes.
    auto rows = conn->stream("select x as n, repeat('甲', x) as body from generate_series(1, 2500) x order by x");
    EXPECT_EQ(rows->columns(), (std::vector<std::string>{"n", "body"}));
    long n = 0;
    while (rows->next()) {
        ++n;
        // The column is asked for as "N" although it is named "n", which relies on column names
        // being matched without regard to case.
        ASSERT_EQ(rows->row().text("N"), std::to_string(n));
        ASSERT_EQ(rows->row().text("body").size(), 3u * static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 2500);
    // Once the cursor is exhausted, next keeps returning false.
    EXPECT_FALSE(rows->next());
    // A plain query succeeding right after the cursor shows the cursor released the connection.
    EXPECT_EQ(conn->query("select 1 as one")[0].text("one"), "1");

    auto none = conn->stream("select itemname from menuitem where false");
    EXPECT_FALSE(none->next());
}

TEST_F(BatchTest, ACursorThatFailsCarriesItsStatement) {
    // The division fails at x = 3, so the error can surface while rows are being fetched.
    const std::string sql = "select 10 / (3 - x) as q from generate_series(1, 5) x order by x";
    try {
        auto rows = conn->stream(sql);
        while (rows->next()) {
        }
        FAIL() << "division by zero went unnoticed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sql(), sql);
    }
    // The connection is still usable after the failed cursor.
    EXPECT_EQ(conn->query("select 2 as two")[0].text("two"), "2");
}
