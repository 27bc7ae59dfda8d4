// Two sessions in one process share nothing: each has its own settings,
// operator, clock, dialect, archive name, list of unknown items and count
// of error-log entries.
#include <gtest/gtest.h>

#include "core/app/log.h"
#include "core/app/session.h"
#include "core/db/dialect.h"
#include "core/items/itemcodes.h"
#include "core/util/fileio.h"
#include "support/recording_operator.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// Only session a gets a clock, a dialect, an unknown item, a log row and an error entry. Every
// check on b finds its defaults untouched, so this state is held per session, not in globals.
TEST(Session, TwoSessionsDoNotSeeEachOther) {
    TempDir dirA, dirB;
    Session a, b;
    RecordingOperator opA, opB;
    a.setOperator(&opA);
    b.setOperator(&opB);
    a.env.ErrFile = dirA.file("Kestro.ERR");
    a.env.LogFile = dirA.file("Kestro.LOG");
    b.env.ErrFile = dirB.file("Kestro.ERR");
    b.env.LogFile = dirB.file("Kestro.LOG");
    a.setClock([] { return DateTime{2024, 1, 31, 9, 30}; });
    dialect(a) = *dialectFor("SQLOLEDB", "");
    ItemErr(a).report("拿鐵");

    WriteFGLog(a, "系統", "只給A");
    LogError(a, "Test", Error(5, "Invalid procedure call"));

    EXPECT_EQ(opA.rows.size(), 1u);
    EXPECT_TRUE(opB.rows.empty());
    EXPECT_EQ(errorEntriesWritten(a), 1u);
    EXPECT_EQ(errorEntriesWritten(b), 0u);
    EXPECT_FALSE(readBytes(a.env.ErrFile).empty());
    EXPECT_FALSE(FileExists(b.env.ErrFile));
    // b has no clock set, so its now() differs from the fixed moment given to a.
    EXPECT_NE(b.now(), a.now());
    EXPECT_EQ(dialect(a).DBType, "MS_SQL");
    EXPECT_TRUE(dialect(b).DBType.empty());
    EXPECT_TRUE(ItemErr(b).empty());
    EXPECT_EQ(&b.op(), &opB);
}

// With no operator set, op() still returns one whose confirm answers true. Setting nullptr goes
// back to that default instead of keeping the recorded operator.
TEST(Session, WithoutAnOperatorItIsSilent) {
    Session s;
    EXPECT_TRUE(s.op().confirm("?", "", false));
    RecordingOperator op;
    s.setOperator(&op);
    EXPECT_EQ(&s.op(), &op);
    s.setOperator(nullptr);
    EXPECT_NE(&s.op(), &op);
}

}  // namespace
}  // namespace kestro::test
