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
