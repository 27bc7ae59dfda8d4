#pragma once
// Fixtures shared by the unit tests: a recording operator, a fixed clock and a
// throwaway program folder that the environment points at.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/app/env.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/util/datetime.h"
#include "support/recording_operator.h"
#include "support/testenv.h"

namespace kestro::test {

DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The moment the tests' clock stands at: 2024-01-31 23:59:58.
DateTime fixedMoment();

// A test with its own program folder (Kestro.INI, .LOG, .ERR in it), the
// clock fixed at fixedMoment() and a recording operator. Everything global is
// put back afterwards, the current directory included, since start-up
// changes it.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Session session;  // the test's own

    std::string errLog() const { return readBytes(session.env.ErrFile); }
    std::string opLog() const { return readBytes(session.env.LogFile); }

    TempDir dir;
    RecordingOperator rec;

private:
    std::string savedCwd_;
};

// Writes a key of Kestro.INI's [PARAM] as a person editing it would, checks
// and all bypassed, and has the session read its settings anew.
void writeIniKey(Session& session, const std::string& key, const std::string& value);

// One error-log entry, its lines without their fixed prefixes.
struct ErrEntry {
    std::string stamp;  // "YY/MM/DD, HH:MM:SS"
    std::string tag;
    std::string code;         // as written after "代碼: ", leading blank included
    std::string description;  // after the five blanks
};

// Splits error-log bytes into entries; anything outside the six-line layout
// fails the calling test.
std::vector<ErrEntry> errEntries(const std::string& bytes);

// The exact bytes of one entry written at fixedMoment().
std::string errEntryBytes(const std::string& tag, long number, const std::string& description);

}  // namespace kestro::test
