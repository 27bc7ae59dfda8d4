// Numbers as the export files read and write them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/util/numbers.h"

namespace kestro::test {
namespace {

// val reads the number at the start of the text and ignores the rest. It skips leading blanks and
// tabs, takes one optional sign and digits with at most one point, and gives 0 when no digit is
// found. "- 3" gives 0 because the blank ends it after the sign. "1,234" gives 1 because a comma
// is no separator, and "0930" reads as decimal 930.
TEST(val, LeadingNumberRule) {
    for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{{"  12.5abc", 12.5},
                                                                                 {"-3", -3},
                                                                                 {"+7", 7},
                                                                                 {"abc", 0},
                                                                                 {"", 0},
                                                                                 {".5", 0.5},
                                                                                 {"-.5", -0.5},
                                                                                 {"5.", 5},
                                                                                 {"1,234", 1},
                                                                                 {"1.2.3", 1.2},
                                                                                 {"\t42", 42},
                                                                                 {"-", 0},
                                                                                 {".", 0},
                                                                                 {"- 3", 0},
                                                                                 {"007", 7},
                                                                                 {"0930", 930}})
        EXPECT_DOUBLE_EQ(val(text), value) << '"' << text << '"';
}

// numStr writes at most 15 significant digits, so 0.1 + 0.2 comes out as "0.3". Values from 1e15
// up, or below 1e-4, switch to exponent form with a signed exponent of at least two digits.
// Negative zero writes "0".
TEST(numStr, GeneralForm) {
    for (const auto& [value, text] :
         std::vector<std::pair<double, std::string>>{{3, "3"},
                                                     {2.5, "2.5"},
                                                     {-120, "-120"},
                                                     {0, "0"},
                                                     {-0.0, "0"},
                                                     {0.1 + 0.2, "0.3"},
                                                     {1.0 / 3, "0.333333333333333"},
                                                     {-2.0 / 3, "-0.666666666666667"},
                                                     {1234567.89, "1234567.89"},
                                                     {100000, "100000"},
                                                     {123456789012345.0, "123456789012345"},
                                                     {1e15, "1E+15"},
                                                     {-1234567890123456.0, "-1.23456789012346E+15"},
                                                     {0.0001, "0.0001"},
                                                     {0.00001, "1E-05"}})
        EXPECT_EQ(numStr(value), text) << value;
}

// Every amount, share and odd double comes out as the C library's "%.15g"
// wrote it before, exponent letter aside.
TEST(numStr, WritesWhatPrintfWrote) {
    // The reference is snprintf's "%.15g" output with its exponent letter raised to E.
    auto printed = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v);
        std::string s(buf);
        if (auto e = s.find('e'); e != std::string::npos) s[e] = 'E';
        return s;
    };
    // A fixed seed makes every run draw the same 800000 values.
    std::mt19937_64 rng(20161213);
    for (int i = 0; i < 200000; ++i) {
        // A random integer from -1e9 to 1e9 divided by 100 gives amounts with two decimals up to
        // ten million either way.
        const double cents = static_cast<double>(static_cast<long long>(rng() % 2000000001) - 1000000000) / 100;
        // Random bits read as a double reach every exponent, subnormals included. Infinities and
        // NaNs can also come out and are skipped below.
        const double odd = std::bit_cast<double>(rng());
        for (double v : {cents, cents * 1.05, cents / 7, odd}) {
            // Zero is skipped because numStr writes negative zero as "0" where "%.15g" gives "-0".
            if (!std::isfinite(v) || v == 0) continue;
            // A failure prints the exact value in hex float, so it can be rerun.
            ASSERT_EQ(numStr(v), printed(v)) << std::hexfloat << v;
        }
    }
}

// Halves go toward positive infinity in both signs. 2.5 gives 3, -2.5 gives -2 and -0.5 gives 0.
// At two digits, 1.005 gives 1.01 while -1.005 gives -1.
TEST(roundHalfUp, IsIntOfXPlusHalf) {
    for (const auto& [value, digits, rounded] : std::vector<std::tuple<double, int, double>>{{2.5, 0, 3},
                                                                                             {2.4, 0, 2},
                                                                                             {-2.5, 0, -2},
                                                                                             {-2.6, 0, -3},
                                                                                             {-0.5, 0, 0},
                                                                                             {0.5, 0, 1},
                                                                                             {2.675, 2, 2.68},
                                                                                             {1.005, 2, 1.01},
                                                                                             {-1.005, 2, -1},
                                                                                             {1234.5, 0, 1235},
                                                                                             {12.345, 1, 12.3}})
        EXPECT_DOUBLE_EQ(roundHalfUp(value, digits), rounded) << value << " to " << digits;
}

TEST(Int, IsFloorAlsoBelowZero) {
    // Int is floor, not truncation: -2.1 goes down to -3, while an exact -2.0 stays -2.
    EXPECT_EQ(Int(2.9), 2);
    EXPECT_EQ(Int(-2.1), -3);
    EXPECT_EQ(Int(-2.0), -2);
}

// A sum reads as the database's own sum of the same numbers would: the double
// nearest the exact total, whatever the order and the scales.
TEST(DecimalSum, IsTheNearestDoubleToTheExactTotal) {
    // The values as the database's text, with the exact total they add up to.
    struct Case {
        std::vector<std::string> values;
        const char* total;  // the exact total as the database writes it
    };
    const Case cases[] = {
        {{}, "0"},
        {{"0.1000", "0.2000"}, "0.3"},
        {{"0.1", "0.2", "0.3"}, "0.6"},
        {{"-500.0000", "1000.0000", "-0.0001"}, "499.9999"},
        {{"12", "0.05", "-3.125"}, "8.925"},
        {{" 7.5", "+2.5", "abc", "", "3x"}, "13"},  // the leading-number rule
        {{"99999999999.9999", "99999999999.9999", "0.0002"}, "200000000000"},
        {{"1.000000000000000000001", "1"}, "2"},  // beyond 18 decimals
    };
    // Each case sums into a fresh DecimalSum. Its value must equal val of the exact total, which
    // is the double nearest that total.
    for (const Case& c : cases) {
        DecimalSum sum;
        // add reads each string by val's leading-number rule. In the mixed case that gives 7.5 +
        // 2.5 + 0 + 0 + 3 = 13.
        for (const auto& v : c.values) sum.add(v);
        EXPECT_EQ(sum.value(), val(c.total)) << c.total;
    }
    // Adding the doubles 0.1, 0.2 and 0.3 in turn gives 0.6000000000000001, one step above
    // val("0.6").
    double added = 0;
    for (const char* v : {"0.1", "0.2", "0.3"}) added += val(v);
    EXPECT_NE(added, val("0.6"));  // what adding the doubles would have given
}

TEST(DecimalSum, PastThirtyDigitsItAddsDoubles) {
    DecimalSum sum;
    // Thirty-two digits are past the limit, so the 1 added next is lost in the double 1e31.
    sum.add("1" + std::string(31, '0'));
    sum.add("1");
    EXPECT_EQ(sum.value(), 1e31);
    DecimalSum neg;
    // Each value has 30 digits, and their total of about -3e30 is compared only within a few units
    // in the last place.
    for (int i = 0; i < 3; ++i) neg.add("-9" + std::string(29, '9'));
    EXPECT_DOUBLE_EQ(neg.value(), -3e30);
}

}  // namespace
}  // namespace kestro::test
