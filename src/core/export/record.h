#pragma once
// Record building shared by the transaction files: fields joined by "||",
// numbers in the general form, dates as YYYYMMDD.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

// One field of a record: a value, or two values around text of the
// record's own format (the order remark's "|-|"), which is written as it is.
struct Field {
    Field(std::string value) : value(std::move(value)) {}
    Field(const char* value) : value(value) {}
    Field(std::string before, std::string format, std::string after)
        : value(std::move(before)), format(std::move(format)), after(std::move(after)) {}
    std::string value, format, after;
};

// A record: its fields as they are written, joined by "||". A "|" of a value
// at the value's start or end, or beside another "|" of it, would meet a
// separator or the format's own "|" and shift the ERP's fields: it is
// written as the full-width kFullWidthBar, and its field is listed in
// mended for the writer to log. Any other "|", and every other byte, stays.
struct Record {
    std::vector<std::string> fields;
    std::vector<size_t> mended;  // indexes into fields, ascending
    std::string text() const;
};
Record joinFields(std::initializer_list<Field> fields);
// What such a "|" is written as: the full-width vertical line, in CP950 too.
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
