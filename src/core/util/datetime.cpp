/*
 * Holds the calendar arithmetic and the text forms of DateTime. Dates map to a serial day count
 * and back, so adding days or seconds goes through serialDay and fromSerialDay, with the time
 * fields carried over by hand. parseDate accepts a four-digit year, one repeated separator and an
 * optional time; formatDate writes a date through a case-insensitive pattern. DBDateDisp joins the
 * two, parsing a stored value and writing it in one of a few fixed styles or through the calendar
 * pattern.
 */
#include "core/util/datetime.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kestro {

// The milliseconds come from the same clock reading as the other fields, so all of them agree.
DateTime systemNow() {
    auto tp = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&tt, &tm);
    DateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000);
    return d;
}

namespace {

// Howard Hinnant's civil-day algorithms.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts March as the first month, so February's leap day falls at the end of the year;
    // January and February count with the year before.
    y -= m <= 2;
    // Floor division into 400-year eras, so negative years work as well.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset puts the Unix epoch at serial day 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of daysFromCivil: feeding the result back to daysFromCivil gives z again.
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Reads 1 to maxDigits digits; false when there are none.
bool readInt(std::string_view s, size_t& i, int maxDigits, int& out) {
    size_t start = i;
    long v = 0;
    // Stops after maxDigits even when more digits follow; parseDate then fails on the digit left
    // over, as with a five-digit year.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < size_t(maxDigits)) {
        v = v * 10 + (s[i] - '0');
        ++i;
    }
    if (i == start) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

long long DateTime::serialDay() const { return daysFromCivil(year, month, day); }

DateTime DateTime::fromSerialDay(long long days) {
    DateTime d;
    civilFromDays(days, d.year, d.month, d.day);
    return d;
}

DateTime DateTime::addDays(long long days) const {
    // Moves the date only; the time of day is copied over unchanged.
    DateTime d = fromSerialDay(serialDay() + days);
    d.hour = hour;
    d.minute = minute;
    d.second = second;
    d.millis = millis;
    return d;
}

DateTime DateTime::addSeconds(long long seconds) const {
    long long total = serialDay() * 86400 + hour * 3600 + minute * 60 + second + seconds;
    // Floor division, so a negative total lands on the day before: total -1 gives days -1 and rest
    // 86399, which is 23:59:59.
    long long days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
    long long rest = total - days * 86400;
    DateTime d = fromSerialDay(days);
    d.hour = static_cast<int>(rest / 3600);
    d.minute = static_cast<int>(rest / 60 % 60);
    d.second = static_cast<int>(rest % 60);
    d.millis = millis;
    return d;
}

DateTime DateTime::dateOnly() const {
    DateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    return d;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gives 0 for a month outside 1 to 12, which makes isValidDate refuse every day.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

std::pair<DateTime, DateTime> previousMonth(const DateTime& day) {
    DateTime first;
    // January steps back to December of the year before.
    first.year = day.month == 1 ? day.year - 1 : day.year;
    first.month = day.month == 1 ? 12 : day.month - 1;
    first.day = 1;
    DateTime last = first;
    last.day = daysInMonth(first.year, first.month);
    return {first, last};
}

bool isValidDate(int year, int month, int day) {
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

std::optional<DateTime> parseDate(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    s = s.substr(b, e - b);
    DateTime d;
    size_t i = 0;
    size_t yStart = i;
    // The year must be exactly four digits; a two-digit year fails here.
    if (!readInt(s, i, 4, d.year) || i - yStart != 4) return std::nullopt;
    if (i >= s.size() || (s[i] != '-' && s[i] != '/' && s[i] != '.')) return std::nullopt;
    // Whichever of -, / or . comes first must also separate month and day, so mixed separators are
    // refused.
    char sep = s[i++];
    if (!readInt(s, i, 2, d.month)) return std::nullopt;
    if (i >= s.size() || s[i] != sep) return std::nullopt;
    ++i;
    if (!readInt(s, i, 2, d.day)) return std::nullopt;
    if (!isValidDate(d.year, d.month, d.day)) return std::nullopt;
    if (i == s.size()) return d;
    // After the date only a space or T may follow; any run of those leads to the time.
    if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    if (!readInt(s, i, 2, d.hour)) return std::nullopt;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!readInt(s, i, 2, d.minute)) return std::nullopt;
    // Seconds and their fraction are optional; a time of just hours and minutes is accepted.
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!readInt(s, i, 2, d.second)) return std::nullopt;
        if (i < s.size() && s[i] == '.') {
            ++i;
            size_t fs = i;
            int frac = 0;
            if (!readInt(s, i, 9, frac)) return std::nullopt;
            // Keep milliseconds only.
            size_t digits = i - fs;
            // Scales the fraction to exactly three digits: .5 gives 500, and .123456 gives 123,
            // truncated rather than rounded.
            while (digits > 3) {
                frac /= 10;
                --digits;
            }
            while (digits < 3) {
                frac *= 10;
                ++digits;
            }
            d.millis = frac;
        }
    }
    // Text left after the time is refused, and the hour, minute and second ranges are checked only
    // here, once the whole string has been read.
    if (i != s.size() || d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
    return d;
}

std::string formatDate(const DateTime& t, std::string_view p) {
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    auto at = [&](size_t i, std::string_view tok) {
        if (i + tok.size() > p.size()) return false;
        for (size_t k = 0; k < tok.size(); ++k)
            if (up(p[i + k]) != tok[k]) return false;
        return true;
    };
    auto two = [](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v % 100 < 0 ? -(v % 100) : v);
        return std::string(b);
    };
    std::string out;
    bool afterHour = false;
    for (size_t i = 0; i < p.size();) {
        // YYYY is tried before YY, so a four-letter year is not read as two two-digit years.
        if (at(i, "YYYY")) {
            char b[8];
            std::snprintf(b, sizeof b, "%04d", t.year);
            out += b;
            i += 4;
            afterHour = false;
        } else if (at(i, "YY")) {
            out += two(t.year % 100);
            i += 2;
            afterHour = false;
        } else if (at(i, "MM")) {
            // Minutes when it follows an hour or precedes seconds.
            size_t j = i + 2;
            while (j < p.size() && !std::isalpha(static_cast<unsigned char>(p[j]))) ++j;
            // Literal characters leave afterHour unchanged, so HH:MM gives minutes and YYYY/MM
            // gives the month; MM:SS gives minutes through the look-ahead.
            bool minutes = afterHour || at(j, "SS");
            out += two(minutes ? t.minute : t.month);
            i += 2;
            afterHour = false;
        } else if (at(i, "DD")) {
            out += two(t.day);
            i += 2;
            afterHour = false;
        } else if (at(i, "HH")) {
            out += two(t.hour);
            i += 2;
            afterHour = true;
        } else if (at(i, "NN")) {
            out += two(t.minute);
            i += 2;
            afterHour = false;
        } else if (at(i, "SS")) {
            out += two(t.second);
            i += 2;
            afterHour = false;
        } else {
            // Any other character, including a lone Y or M, is copied as it stands.
            out += p[i++];
        }
    }
    return out;
}

}  // namespace kestro

namespace kestro {

std::string DBDateDisp(std::string_view value, std::string_view style, std::string_view calendar,
                       std::string_view dateSep) {
    auto d = parseDate(value);
    // A value that does not parse gives an empty string whatever the style.
    if (!d) return {};
    // An empty style makes the calendar text itself the style code.
    std::string code(style.empty() ? calendar : style);
    char roc[16], mm[4], dd[4], yy[4], yyyy[8];
    std::snprintf(roc, sizeof roc, "%02d", d->rocYear());
    std::snprintf(mm, sizeof mm, "%02d", d->month);
    std::snprintf(dd, sizeof dd, "%02d", d->day);
    std::snprintf(yy, sizeof yy, "%02d", d->year % 100);
    std::snprintf(yyyy, sizeof yyyy, "%04d", d->year);
    std::string sep(dateSep);
    // The fixed codes join the zero-padded parts directly; in the slashed codes dateSep takes the
    // place of each slash, except in YYYY/MM, which always writes a slash.
    if (code == "CCMMDD") return std::string(roc) + mm + dd;
    if (code == "YYYY/MM") return std::string(yyyy) + "/" + mm;
    if (code == "YYMMDD") return std::string(yy) + mm + dd;
    if (code == "CC/MM/DD") return std::string(roc) + sep + mm + sep + dd;
    if (code == "YYYY/MM/DD") return std::string(yyyy) + sep + mm + sep + dd;
    if (code == "YY/MM/DD") return std::string(yy) + sep + mm + sep + dd;
    // Any other code: the calendar text serves as the pattern.
    return formatDate(d->dateOnly(), calendar);
}

}  // namespace kestro
