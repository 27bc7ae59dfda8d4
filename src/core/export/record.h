#pragma once
// Record building shared by the transaction files: fields joined by "||",
// numbers in the general form, dates as YYYYMMDD.
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestro {

// The fields joined by "||". A "|" of a value that would shift the ERP's
// fields (one beside another "|", or at the value's start or end) is held
// as kMendedBar, which the file writer turns into the full-width "｜" and
// logs; any other "|" stays.
std::string joinFields(std::initializer_list<std::string> fields);
inline constexpr char kMendedBar = '\x1E';
// A "|" of a record's own format inside a field (the order remark's
// "|-|"), written as it is: the values around it are mended, it is not.
inline constexpr char kFormatBar = '\x1D';
// What kMendedBar is written as: the full-width vertical line, in CP950 too.
inline constexpr const char* kFullWidthBar = "｜";

// A column's text as a number in general form (the leading-number rule).
std::string num(std::string_view text);
std::string num(double value);

// The tax included in a gross amount at 5%: net − Int(net / 1.05 + 0.5).
double taxPart(double net);

// A date text as YYYYMMDD (or another pattern). An empty value gives the empty
// text; a value that is not a date is a type mismatch (error 13).
std::string dateField(std::string_view text, std::string_view pattern = "YYYYMMDD");

}  // namespace kestro
