// Dates: the display styles, the format patterns of names, records and logs,
// the lenient parser and day arithmetic.
#include <gtest/gtest.h>

#include "core/util/datetime.h"
#include "core/app/session.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

// One row of the DBDateDisp table: the stored value, the style asked for, the Calendar setting
// (used when the style is empty or not one of the six listed styles), the separator, and the text
// expected on screen.
struct DispCase {
    std::string value, style, calendar, sep, expected;
};

class DBDateDispTable : public ::testing::TestWithParam<DispCase> {};

// Calls the four-argument overload directly, so no Session or INI is involved and each row pins
// one combination of style, calendar and separator.
TEST_P(DBDateDispTable, Shows) {
    const auto& c = GetParam();
    EXPECT_EQ(DBDateDisp(c.value, c.style, c.calendar, c.sep), c.expected);
}

// Worked numbers: ROC years are the Gregorian year minus 1911, so 2026 gives 115 and "CCMMDD"
// gives "1150305"; 2010 gives 99 (two digits) and 1912 gives 1, padded to "01". Only the three
// separated styles swap "/" for DateSep, so "YYYY/MM" keeps its slash. With a time pattern as
// Calendar, the time shows 00:00:00 because only the date part is kept. Impossible dates such as
// Feb 30 show as empty text.
INSTANTIATE_TEST_SUITE_P(
    Styles, DBDateDispTable,
    ::testing::Values(DispCase{"2026-03-05", "CCMMDD", "YYYY/MM/DD", "/", "1150305"},
                      DispCase{"2026-03-05", "YYYY/MM", "YYYY/MM/DD", "/", "2026/03"},
                      DispCase{"2026-03-05", "YYMMDD", "YYYY/MM/DD", "/", "260305"},
                      DispCase{"2026-03-05", "CC/MM/DD", "YYYY/MM/DD", "/", "115/03/05"},
                      DispCase{"2026-03-05", "YYYY/MM/DD", "YYYY/MM/DD", "/", "2026/03/05"},
                      DispCase{"2026-03-05", "YY/MM/DD", "YYYY/MM/DD", "/", "26/03/05"},
                      // DateSep applies to the three separated styles only
                      DispCase{"2026-03-05", "YYYY/MM/DD", "YYYY/MM/DD", ".", "2026.03.05"},
                      DispCase{"2026-03-05", "YY/MM/DD", "YYYY/MM/DD", "-", "26-03-05"},
                      DispCase{"2026-03-05", "YYYY/MM", "YYYY/MM/DD", ".", "2026/03"},
                      DispCase{"2026-03-05", "YYMMDD", "YYYY/MM/DD", ".", "260305"},
                      // ROC years: two digits, then three from 2011 on
                      DispCase{"2010-12-31", "CC/MM/DD", "YYYY/MM/DD", ".", "99.12.31"},
                      DispCase{"2011-01-01", "CC/MM/DD", "YYYY/MM/DD", ".", "100.01.01"},
                      DispCase{"1912-01-01", "CCMMDD", "YYYY/MM/DD", "/", "010101"},
                      // no style: Calendar is the style
                      DispCase{"2010-12-31", "", "CC/MM/DD", ".", "99.12.31"},
                      DispCase{"2026-03-05", "", "YYMMDD", "/", "260305"},
                      // a style not in the list: Calendar serves as the pattern
                      DispCase{"2026-03-05", "yyyy/mm/dd", "YYYY-MM-DD", "/", "2026-03-05"},
                      DispCase{"2026-03-05", "DD.MM.YYYY", "YYYYMMDD", "/", "20260305"},
                      DispCase{"2026-03-05", "", "YYYY年MM月DD日", "/", "2026年03月05日"},
                      // the date part of a date with a time of day
                      DispCase{"2026-03-05 23:59:59", "YYYY/MM/DD", "YYYY/MM/DD", "/", "2026/03/05"},
                      DispCase{"2026/3/5 08:00:00.000", "CCMMDD", "YYYY/MM/DD", "/", "1150305"},
                      DispCase{"2026-03-05 23:59:59", "", "YYYY/MM/DD HH:mm:SS", "/", "2026/03/05 00:00:00"},
                      // not a date
                      DispCase{"", "YYYY/MM/DD", "YYYY/MM/DD", "/", ""},
                      DispCase{"abc", "YYYY/MM/DD", "YYYY/MM/DD", "/", ""},
                      DispCase{"2026-02-30", "YYYY/MM/DD", "YYYY/MM/DD", "/", ""}));

// A pattern and what formatDate makes of the one moment used by every row of the table.
struct FormatCase {
    std::string pattern, expected;
};

class FormatDateTable : public ::testing::TestWithParam<FormatCase> {};

// The moment 2024-01-31 23:59:58 has distinct values in every field, so a token that picks the
// wrong field shows up; the rows show that "MM" after an hour reads as minutes, and that lowercase
// tokens work like uppercase ones.
TEST_P(FormatDateTable, Formats) {
    EXPECT_EQ(formatDate(at(2024, 1, 31, 23, 59, 58), GetParam().pattern), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, FormatDateTable,
                         ::testing::Values(FormatCase{"YYYY/MM/DD", "2024/01/31"}, FormatCase{"YYYYMMDD", "20240131"},
                                           FormatCase{"YYMMDD", "240131"}, FormatCase{"YYYY/MM", "2024/01"},
                                           FormatCase{"MMDD", "0131"}, FormatCase{"MM", "01"},
                                           FormatCase{"YYMMDDHHmmSS", "240131235958"}, FormatCase{"hh:mm", "23:59"},
                                           FormatCase{"hh:mm:ss", "23:59:58"}, FormatCase{"HHMM", "2359"},
                                           FormatCase{"YYYY/MM/DD HH:mm:SS", "2024/01/31 23:59:58"},
                                           FormatCase{"YYYY-MM-DD HH:MM:SS", "2024-01-31 23:59:58"},
                                           FormatCase{"YY/MM/DD, HH:MM:SS", "24/01/31, 23:59:58"},
                                           FormatCase{"yyyy/mm/dd", "2024/01/31"}, FormatCase{"", ""}));

// Values below ten get a leading zero, "YY" of 2005 is "05", and a three-digit year is padded to
// four by "YYYY".
TEST(FormatDate, PadsSmallValues) {
    EXPECT_EQ(formatDate(at(2005, 2, 3, 4, 5, 6), "YYMMDDHHmmSS"), "050203040506");
    EXPECT_EQ(formatDate(at(987, 2, 3), "YYYY"), "0987");
}

// An expected value of nullopt means parseDate must refuse the text.
struct ParseCase {
    std::string text;
    std::optional<DateTime> expected;
};

class ParseDateTable : public ::testing::TestWithParam<ParseCase> {};

// The text is streamed into the failure message so a failing row names its own input.
TEST_P(ParseDateTable, Reads) { EXPECT_EQ(parseDate(GetParam().text), GetParam().expected) << GetParam().text; }

// at() takes no millisecond argument, so this sets millis on a copy for the rows with fractions.
DateTime withMillis(DateTime t, int ms) {
    t.millis = ms;
    return t;
}

// Accepted forms: "-", "/" or "." between the parts, one- or two-digit month and day, blanks
// around the text, a space or "T" before the time, and a time without seconds. Fractions are cut
// to milliseconds: ".5" is 500 and ".1234567" is 123. Refused: a non-leap Feb 29, out-of-range
// fields, an hour alone, mixed separators, two-digit or unseparated years, and trailing
// characters.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseDateTable,
    ::testing::Values(ParseCase{"2024-05-06", at(2024, 5, 6)}, ParseCase{"2024/5/6", at(2024, 5, 6)},
                      ParseCase{"2024.05.06", at(2024, 5, 6)}, ParseCase{" 2024-05-06 ", at(2024, 5, 6)},
                      ParseCase{"2024-05-06 13:14", at(2024, 5, 6, 13, 14)},
                      ParseCase{"2024-05-06 13:14:15", at(2024, 5, 6, 13, 14, 15)},
                      ParseCase{"2024-05-06T13:14:15", at(2024, 5, 6, 13, 14, 15)},
                      ParseCase{"2024/05/06 8:05:09", at(2024, 5, 6, 8, 5, 9)},
                      ParseCase{"2024-05-06 13:14:15.5", withMillis(at(2024, 5, 6, 13, 14, 15), 500)},
                      ParseCase{"2024-05-06 13:14:15.123", withMillis(at(2024, 5, 6, 13, 14, 15), 123)},
                      ParseCase{"2024-05-06 13:14:15.1234567", withMillis(at(2024, 5, 6, 13, 14, 15), 123)},
                      ParseCase{"2024-02-29", at(2024, 2, 29)},
                      // rejected
                      ParseCase{"2023-02-29", std::nullopt}, ParseCase{"2024-02-30", std::nullopt},
                      ParseCase{"2024-13-01", std::nullopt}, ParseCase{"2024-00-10", std::nullopt},
                      ParseCase{"2024-05-06 24:00", std::nullopt}, ParseCase{"2024-05-06 12:60", std::nullopt},
                      ParseCase{"2024-05-06 12", std::nullopt}, ParseCase{"2024-05/06", std::nullopt},
                      ParseCase{"24-05-06", std::nullopt}, ParseCase{"20240506", std::nullopt},
                      ParseCase{"2024-05-06x", std::nullopt}, ParseCase{"abc", std::nullopt},
                      ParseCase{"", std::nullopt}));

// One addDays step: the start, a signed day count and the expected result.
struct AddDaysCase {
    DateTime from;
    long long days;
    DateTime to;
};

// Leap rule checked: 2100 is not a leap year and 2000 is, as century years need to be divisible by
// 400. The last row shows the time of day survives: Jan 31 plus 1 day is Feb 1, plus 29 more in
// leap February reaches Mar 1, still 23:59:58.
TEST(DateTimeArithmetic, AddDaysCrossesMonthYearAndLeapDays) {
    for (const auto& c : std::vector<AddDaysCase>{{at(2024, 1, 31), 1, at(2024, 2, 1)},
                                                  {at(2024, 2, 28), 1, at(2024, 2, 29)},
                                                  {at(2023, 2, 28), 1, at(2023, 3, 1)},
                                                  {at(2024, 3, 1), -1, at(2024, 2, 29)},
                                                  {at(2100, 2, 28), 1, at(2100, 3, 1)},
                                                  {at(2000, 2, 28), 1, at(2000, 2, 29)},
                                                  {at(2023, 12, 31), 1, at(2024, 1, 1)},
                                                  {at(2024, 1, 1), -1, at(2023, 12, 31)},
                                                  {at(2024, 1, 1), 366, at(2025, 1, 1)},
                                                  {at(2024, 1, 31, 23, 59, 58), 30, at(2024, 3, 1, 23, 59, 58)}})
        EXPECT_EQ(c.from.addDays(c.days), c.to) << c.from.year << "-" << c.from.month << "-" << c.from.day;
}

// addSeconds carries across midnight both ways: two seconds past 23:59:58 on Dec 31 is the next
// year's first instant, and one second before Mar 1 is the leap day's last second.
TEST(DateTimeArithmetic, AddSecondsCarriesIntoTheDay) {
    EXPECT_EQ(at(2023, 12, 31, 23, 59, 58).addSeconds(2), at(2024, 1, 1));
    EXPECT_EQ(at(2024, 3, 1).addSeconds(-1), at(2024, 2, 29, 23, 59, 59));
}

// serialDay counts whole days from 1970-01-01 as day 0, with earlier days negative; 1900 has a
// 28-day February because it is divisible by 100 but not by 400.
TEST(DateTimeArithmetic, SerialDaysAndMonthLengths) {
    EXPECT_EQ(at(1970, 1, 1).serialDay(), 0);
    EXPECT_EQ(DateTime::fromSerialDay(-1), at(1969, 12, 31));
    EXPECT_EQ(at(2024, 2, 29, 13, 0, 0).dateOnly(), at(2024, 2, 29));
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2024, 4), 30);
    EXPECT_EQ(at(2026, 1, 1).rocYear(), 115);
}

// setClock takes a callable for now(); passing an empty one brings back the real clock, which the
// year check tells apart from the fixed moment.
TEST(Clock, TestsCanFixIt) {
    Session session;
    session.setClock([] { return fixedMoment(); });
    EXPECT_EQ(session.now(), fixedMoment());
    session.setClock({});
    EXPECT_GE(session.now().year, 2024);
    Session other;  // sessions do not share a clock
    // The first session's clock is fixed again after the second session exists, showing that a
    // later setClock does not reach another Session either.
    session.setClock([] { return fixedMoment(); });
    EXPECT_GE(other.now().year, 2024);
    EXPECT_NE(other.now(), fixedMoment());
}

}  // namespace
}  // namespace kestro::test

namespace kestro::test {
namespace {

// A day and the expected first and last day of the month before it, in "YYYY/MM/DD" form.
struct MonthCase {
    DateTime day;
    std::string first, last;
};

class PreviousMonthTable : public ::testing::TestWithParam<MonthCase> {};

// previousMonth returns the pair of first and last day; both are compared through formatDate, so
// only the date fields count.
TEST_P(PreviousMonthTable, FirstAndLastDay) {
    auto [first, last] = previousMonth(GetParam().day);
    EXPECT_EQ(formatDate(first, "YYYY/MM/DD"), GetParam().first);
    EXPECT_EQ(formatDate(last, "YYYY/MM/DD"), GetParam().last);
}

// Rows cover a leap February, a non-leap February reached from the 1st, January wrapping back to
// the previous December, and the 31st falling back to a 30-day April.
INSTANTIATE_TEST_SUITE_P(Days, PreviousMonthTable,
                         ::testing::Values(MonthCase{at(2024, 3, 15), "2024/02/01", "2024/02/29"},
                                           MonthCase{at(2023, 3, 1), "2023/02/01", "2023/02/28"},
                                           MonthCase{at(2024, 1, 31), "2023/12/01", "2023/12/31"},
                                           MonthCase{at(2024, 5, 31), "2024/04/01", "2024/04/30"}));

}  // namespace
}  // namespace kestro::test
