#pragma once
// Small text helpers shared by the generators and the windows.
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

std::string trim(std::string_view s);     // leading and trailing blanks
std::string toUpper(std::string_view s);  // ASCII letters only
std::string toLower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// Number of characters (code points) of a UTF-8 text, and its first n.
size_t charCount(std::string_view s);
std::string leftChars(std::string_view s, size_t n);
std::string rightChars(std::string_view s, size_t n);

// Bytes from outside (another program's output) as one line of text for a
// log: well-formed UTF-8 stays, a line feed becomes \n, a backslash \\, a
// control character or a byte outside UTF-8 \xNN. At most limit bytes of
// that, never cutting an escape or a character, then "..." when some were
// left out.
std::string printable(std::string_view bytes, size_t limit);

// An SQL text literal: trimmed of blanks, single quotes doubled, in single
// quotes. Every text value that goes into SQL goes through it.
std::string QuotStr(std::string_view value);
// The same without the trim: for a value read from the database that must
// find its own rows again, blanks included.
std::string QuotExact(std::string_view value);

// Paths: both "/" and "\" separate folders.
std::string GetFileName(std::string_view path);
std::string GetPath(std::string_view path);
std::string GetFileNameNoExt(std::string_view path);

// Fixed-width fields measured in CP950 bytes. A cut that would split a
// double-byte character drops that character and pads with a blank instead.
std::string PadRight(std::string_view value, size_t width);
std::string PadLeft(std::string_view value, size_t width);

// The fields of one CSV line as spreadsheets write it (RFC 4180): a field
// in double quotes may hold commas, and "" stands for one quote there. False
// when a quoted field is not closed on the line.
bool csvFields(std::string_view line, std::vector<std::string>& fields);

// Drops one double quote or apostrophe at either end of a CSV field.
std::string StripQuotes(std::string_view field);

}  // namespace kestro
