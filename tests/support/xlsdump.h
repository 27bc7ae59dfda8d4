#pragma once
// A workbook as the independent reader python3-xlrd sees it (xls_dump.py).
#include <string>

namespace kestro::test {

// "sheet NAME", then one line per row with its cells joined by tabs, then a
// "! …" line for every cell that is not a text cell in the "@" format and
// every column whose width does not fit its text. A workbook xlrd cannot
// open gives "xlrd: " and its complaint.
std::string xlsDump(const std::string& path);

}  // namespace kestro::test
