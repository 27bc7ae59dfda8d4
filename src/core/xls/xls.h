#pragma once
// A small BIFF8 (.xls) workbook writer and reader: text cells only, enough for
// the invoice list workbook and for appending to one this program wrote.
#include <string>
#include <vector>

namespace kestro::xls {

// One sheet; rows[r][c] is the UTF-8 text of the cell in row r, column c (from 0).
// An empty text is an empty cell (nothing written for it).
struct Sheet {
    std::string name;
    std::vector<std::vector<std::string>> rows;
};

// Writes the workbook: every non-empty cell a text cell (SST + LABELSST) whose
// XF carries the text number format "@" (format index 49), column widths
// fitted to the widest text of each column (COLINFO). Written to a temporary
// file in the same folder and renamed over the path, so a failure never
// leaves a torn workbook; a workbook there keeps its permissions. Below an
// owned folder (core/util/fileio.h) anything but a regular file at the path
// (a link, a dangling one too, a pipe, a folder) is refused and left as it
// is; elsewhere a pipe or a folder is. Throws kestro::Error
// (core/util/error.h) with number 75 (path/file access) or 61 (disk full)
// and a readable description.
//
// Also throws Error 5 for what Excel could not open: no sheet, a sheet name
// that is empty, longer than 31 characters, repeated or holding one of
// : \ / ? * [ ], more than 65536 rows or 256 columns, a text over 32767
// characters. Bytes that are not UTF-8 are written as U+FFFD.
void writeWorkbook(const std::string& path, const std::vector<Sheet>& sheets);
// The bytes writeWorkbook writes for these sheets. A workbook whose bytes
// are these of what readWorkbook finds in it holds nothing else, so it can
// be rewritten from its cells without losing anything.
std::string workbookBytes(const std::vector<Sheet>& sheets);

// Reads every sheet of a BIFF8 workbook: text cells (LABELSST, LABEL, RSTRING),
// numbers (NUMBER, RK, MULRK) as their general-form text; other records
// skipped. A file that is not a BIFF8 workbook it can read throws kestro::Error
// (number 13, description saying what is wrong); it never crashes on bad input.
//
// Only worksheets come back (chart and macro sheets have no cells to read).
// Each row is as long as its last cell, so trailing empty cells and rows are
// not there. A file that cannot be opened, or is no regular file, throws
// Error 53 or 75; one past kMaxWorkbookBytes throws 13 before it is read.
constexpr long long kMaxWorkbookBytes = 64LL * 1024 * 1024;
std::vector<Sheet> readWorkbook(const std::string& path);

}  // namespace kestro::xls
