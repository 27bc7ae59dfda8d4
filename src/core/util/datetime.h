#pragma once
// Dates and times: one value type, one injectable clock, a lenient parser for
// the forms databases and operators give, and the formatting patterns used in
// file names, records and logs.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestro {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    int millis = 0;

    // Days since 1970-01-01 (negative before).
    long long serialDay() const;
    static DateTime fromSerialDay(long long days);
    DateTime addDays(long long days) const;
    DateTime addSeconds(long long seconds) const;
    DateTime dateOnly() const;
    // ROC (Minguo) year: 1911 is year 0.
    int rocYear() const { return year - 1911; }

    auto operator<=>(const DateTime&) const = default;
};

bool isValidDate(int year, int month, int day);
int daysInMonth(int year, int month);
// The first and the last day of the calendar month before the given day's.
std::pair<DateTime, DateTime> previousMonth(const DateTime& day);

// The system's local time; the engine asks the session's clock instead.
DateTime systemNow();

// Reads 2024-05-06, 2024/5/6, 2024.05.06, each optionally followed by a time
// (blank or "T", then H:M, H:M:S or H:M:S.fff). Anything else: no value.
std::optional<DateTime> parseDate(std::string_view text);

// Formats with a pattern of date tokens; other characters are copied.
// Tokens (any case): YYYY, YY, MM, DD, HH (00-23), NN (minutes), SS.
// "MM" means minutes right after an hour token or right before a seconds
// token, as in "hh:mm", "HH:MM:SS" and "YYMMDDHHmmSS"; elsewhere the month.
std::string formatDate(const DateTime& t, std::string_view pattern);

}  // namespace kestro

namespace kestro {

// A date in the chain's display style. Styles: "CCMMDD", "YYYY/MM",
// "YYMMDD", "CC/MM/DD", "YYYY/MM/DD", "YY/MM/DD" (CC = the ROC year, at least
// two digits); any other style formats with `calendar` as the pattern. An
// empty style means `calendar`. Not a date: the empty text.
std::string DBDateDisp(std::string_view value, std::string_view style, std::string_view calendar,
                       std::string_view dateSep);

}  // namespace kestro
