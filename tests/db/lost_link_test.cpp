// A link the server cut is told apart from a statement it refused: a mark
// sent in the first may have gone through, one refused did not. The cut is
// real: the server ends the session (pg_terminate_backend) between two
// statements, or inside a transaction before its COMMIT.
#include <gtest/gtest.h>

#include "core/db/connect.h"
#include "support/pgdb.h"

namespace kestro::test {
namespace {

class LostLinkTest : public HeadOfficeTest {
protected:
    void cut() {
        const std::string pid = session.mainConn->query("select pg_backend_pid() as p")[0].text("p");
        hqx.scalar("select pg_terminate_backend(" + pid + ")");
    }
};

TEST_F(LostLinkTest, ARefusedStatementLeavesTheLinkOpen) {
    try {
        session.mainConn->execute("insert into no_such_table values (1)");
        FAIL() << "not refused";
    } catch (const BrokenConnection&) {
        FAIL() << "a refusal taken for a lost link";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "42P01");
    }
    EXPECT_TRUE(session.mainConn->isOpen());
    EXPECT_EQ(session.mainConn->query("select 1 as one")[0].text("one"), "1");
}

TEST_F(LostLinkTest, ACutLinkIsLostAndTheConnectionSaysSo) {
    struct Case {
        const char* what;
        bool inTransaction;
    } cases[] = {{"a statement after the cut", false}, {"the COMMIT after the cut", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));
        ConnPtr conn = session.mainConn;
        bool lost = false;
        try {
            if (c.inTransaction) {
                conn->begin();
                conn->execute("update store set tel = tel where 1 = 0");
                cut();
                conn->commit();
            } else {
                cut();
                conn->query("select 1 as one");
            }
        } catch (const BrokenConnection&) {
            lost = true;
        } catch (const DbError& e) {
            ADD_FAILURE() << "a lost link taken for a refusal: " << e.number() << " " << e.sqlState() << " "
                          << e.what();
        }
        EXPECT_TRUE(lost);
        EXPECT_FALSE(conn->isOpen());
        EXPECT_TRUE(conn->linkLost());
        // Nothing more goes out on it: the next statement fails at once.
        EXPECT_THROW(conn->query("select 1"), Error);
    }
}

}  // namespace
}  // namespace kestro::test
