#pragma once
// Numbers as the export files read and write them.
#include <string>
#include <string_view>

namespace kestro {

// The leading-number rule: skip leading blanks, take the longest leading
// decimal number ("." as the point, an optional sign); no number gives 0.
double val(std::string_view text);

// A sum of numbers read by the leading-number rule, kept exact as a decimal
// so that it reads as the database's own sum of the same values would: the
// double nearest the exact total. Past 30 digits it falls back to adding
// doubles.
class DecimalSum {
public:
    void add(std::string_view text);
    double value() const;

private:
    __int128 units_ = 0;  // the total times 10^scale_
    int scale_ = 0;
    bool inexact_ = false;
    double approx_ = 0;
};

// General number form: up to 15 significant digits, "-" for negatives, no
// thousands separators, no trailing zeros, whole values without a point.
std::string numStr(double value);

// Int: the largest whole number not above the value (floor, also below zero).
double Int(double value);

// Half-up rounding as Int(x + 0.5), applied to x scaled by 10^digits.
double roundHalfUp(double value, int digits = 0);

}  // namespace kestro
