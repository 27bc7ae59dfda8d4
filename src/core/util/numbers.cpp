#include "core/util/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestro {

double val(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digitsStart = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    size_t intDigits = i - digitsStart;
    size_t fracDigits = 0;
    if (i < s.size() && s[i] == '.') {
        size_t f = i + 1;
        while (f < s.size() && std::isdigit(static_cast<unsigned char>(s[f]))) ++f;
        fracDigits = f - i - 1;
        if (intDigits + fracDigits > 0) i = f;
    }
    if (intDigits + fracDigits == 0) return 0.0;
    std::string num(s.substr(start, i - start));
    return std::strtod(num.c_str(), nullptr);
}

namespace {
constexpr int kMaxScale = 18;
constexpr __int128 kMaxUnits = static_cast<__int128>(1000000000000000000LL) * 1000000000000LL;  // 10^30

// v * 10 + digit, false past kMaxUnits.
bool shift(__int128& v, int digit) {
    if (v > kMaxUnits / 10 || v < -kMaxUnits / 10) return false;
    v = v * 10 + digit;
    return true;
}
}  // namespace

void DecimalSum::add(std::string_view s) {
    if (inexact_) {
        approx_ += val(s);
        return;
    }
    // Past the exact range the total so far goes on as a double.
    auto giveUp = [&] {
        approx_ = value() + val(s);
        inexact_ = true;
    };
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    __int128 units = 0;
    int scale = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (ch < '0' || ch > '9') break;
        if (point && scale == kMaxScale) continue;  // beyond any column's scale
        if (point) ++scale;
        if (!shift(units, ch - '0')) return giveUp();
    }
    if (negative) units = -units;
    __int128 total = units_;
    int totalScale = scale_;
    bool fits = true;
    for (; totalScale < scale && fits; ++totalScale) fits = shift(total, 0);
    for (; scale < totalScale && fits; ++scale) fits = shift(units, 0);
    if (fits) total += units;
    if (!fits || total > kMaxUnits || total < -kMaxUnits) return giveUp();
    units_ = total;
    scale_ = totalScale;
}

double DecimalSum::value() const {
    if (inexact_) return approx_;
    // Written out as a decimal and read back as any number is read.
    __int128 u = units_ < 0 ? -units_ : units_;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    if (static_cast<int>(digits.size()) <= scale_)
        digits.insert(0, static_cast<size_t>(scale_ + 1) - digits.size(), '0');
    if (scale_ > 0) digits.insert(digits.size() - static_cast<size_t>(scale_), 1, '.');
    if (units_ < 0) digits.insert(digits.begin(), '-');
    return val(digits);
}

std::string numStr(double v) {
    if (!std::isfinite(v)) return "0";
    if (v == 0) return "0";  // also turns -0 into 0
    char buf[64];
    // As "%.15g" writes it, without the locale and format parsing per call.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, ec == std::errc() ? end : buf);
    // Exponent form for very large or small values, written as E+15 / E-05.
    auto e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        s = mant + "E" + exp;
    }
    return s;
}

double Int(double v) { return std::floor(v); }

double roundHalfUp(double v, int digits) {
    double scale = std::pow(10.0, digits);
    // The scaled value is nudged by a relative epsilon so that 2.675 * 100
    // (267.49999...) rounds the way the decimal text says.
    double x = v * scale;
    x += std::fabs(x) * 1e-12;
    return Int(x + 0.5) / scale;
}

}  // namespace kestro
