#pragma once
// Loading a comma-separated text file into one sheet of a workbook.
#include <string>

#include "core/app/session.h"

namespace kestro {

// Loads the csv file (CP950, CR LF) into sheet sheetNo (from 1) of the
// workbook xls, names that sheet sheetName and saves the workbook. An empty
// xls becomes the csv's name with ".xls". Into an empty sheet the lines go
// from row 1; below filled rows they go from the first row at or below row 3
// whose column A is empty, and into a workbook that existed without the
// csv's first titleLines lines (two: a title and a header). Every field is a
// text cell.
//
// False with errMsg set when the csv is missing ("要轉換的CSV檔不存在,"),
// or when the workbook cannot be read or written (shown under
// basMS_Excel_CSVToXLS; a workbook that cannot be read is left as it is).
//
// A workbook that holds more than its text and number cells (formulas,
// other cell kinds, formatting, edits made in a spreadsheet program) is
// left byte for byte: the lines go to a new workbook beside it ("名-2.xls",
// "名-3.xls", ...), xls names it, and *keptAside (when given) names the old.
bool CSVToXLS(Session& session, const std::string& csv, std::string& errMsg, std::string& xls, int sheetNo,
              const std::string& sheetName, int titleLines = 2, std::string* keptAside = nullptr);

}  // namespace kestro
