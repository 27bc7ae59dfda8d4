/*
 * Loads comma-separated lines into one sheet of a workbook. readLines strips each line's CR and
 * converts it from ANSI. Cells edits a sheet's rows in place through 1-based indexes and grows
 * them on write. CSVToXLS reads an existing workbook first. It serializes that workbook again and
 * compares the bytes with the file on disk: a mismatch means rewriting would lose content, so the
 * output moves to a numbered name beside it. The lines then go below any filled rows, and the
 * whole book is written back.
 */
#include "core/app/session.h"
#include "core/export/invoice/csvtoxls.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <iterator>
#include <vector>

#include "core/app/log.h"
#include "core/util/codec.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "core/xls/xls.h"

namespace kestro {

namespace {

// The invoice list of a month over many stores stays far below this.
constexpr size_t kMaxListBytes = 512u << 20;

std::string readAll(const std::string& path) { return readFile(path, kMaxListBytes); }

std::vector<std::string> readLines(const std::string& path) {
    std::istringstream in(readFile(path, kMaxListBytes));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(fromAnsi(line));
    }
    // Only bad() counts as a failure; the eof and fail bits set by the last getline are the normal
    // end of the loop.
    if (in.bad()) throw Error(kErrPathFileAccess, "Cannot read " + path);
    return lines;
}

// Cells by 1-based row and column, as the sheet's rows hold them.
class Cells {
public:
    // rows_ refers to the sheet's own rows, so every set changes the book that is written later;
    // the sheet must outlive this object.
    explicit Cells(xls::Sheet& sheet) : rows_(sheet.rows) {}
    std::string get(size_t row, size_t col) const {
        // A row or column past the end reads as empty, which is what stops the scan for the first
        // empty column-A cell.
        if (row > rows_.size() || col > rows_[row - 1].size()) return {};
        return rows_[row - 1][col - 1];
    }
    void set(size_t row, size_t col, std::string value) {
        if (rows_.size() < row) rows_.resize(row);
        auto& r = rows_[row - 1];
        if (r.size() < col) r.resize(col);
        r[col - 1] = std::move(value);
    }

private:
    std::vector<std::vector<std::string>>& rows_;
};

}  // namespace

bool CSVToXLS(Session& session, const std::string& csv, std::string& errMsg, std::string& xlsPath, int sheetNo,
              const std::string& sheetName, int titleLines, std::string* keptAside) {
    // This is cleared up front so that a caller never sees a name left from an earlier call.
    if (keptAside) keptAside->clear();
    if (!FileExists(csv)) {
        errMsg = "要轉換的CSV檔不存在," + csv;
        WriteLog(session, errMsg);
        return false;
    }
    try {
        // xlsPath is in and out: an empty value becomes the csv's stem with ".xls", and the caller
        // learns the name actually written.
        if (xlsPath.empty()) xlsPath = GetFileNameNoExt(csv) + ".xls";
        bool existing = FileExists(xlsPath);
        if (sheetNo < 1)
            throw Error(kErrInvalidCall, "Invalid procedure call or argument: sheet " + std::to_string(sheetNo));
        // Read before anything is decided: a workbook that cannot be read is
        // an error, never a reason to start a new one over it.
        std::vector<xls::Sheet> book;
        if (existing) book = xls::readWorkbook(xlsPath);
        // The workbook's bytes are rebuilt from its cells. A file saved by a spreadsheet program
        // carries more than cells, so the bytes differ and that file is kept aside.
        if (existing && xls::workbookBytes(book) != readAll(xlsPath)) {
            // Rewritten from its cells it would lose the rest: it stays.
            const std::string old = xlsPath, stem = GetFileNameNoExt(old);
            const std::string dir = GetPath(old).empty() ? std::string() : AddDirSep(GetPath(old));
            // For "list.xls" this tries "list-2.xls", "list-3.xls" and so on, stopping at the
            // first name not on disk.
            for (int n = 2;; ++n) {
                xlsPath = dir + GetFileName(stem) + "-" + std::to_string(n) + ".xls";
                if (!FileExists(xlsPath)) break;
            }
            WriteLog(session, "活頁簿" + old + "含有無法保留的內容,未更動;清單另存為" + xlsPath);
            if (keptAside) *keptAside = old;
            book.clear();
            // From here the book counts as new, so no title lines are skipped and the sheet starts
            // from row 1.
            existing = false;
        }
        // Missing sheets before sheetNo are added with default names, e.g. sheetNo 3 on an empty
        // book gives Sheet1, Sheet2 and the target.
        while (book.size() < static_cast<size_t>(sheetNo))
            book.push_back({"Sheet" + std::to_string(book.size() + 1), {}});
        xls::Sheet& sheet = book[sheetNo - 1];
        sheet.name = sheetName;
        Cells cells(sheet);

        size_t row = 1, skip = 0;
        // With A1 filled, appending starts at row 3 at the earliest. Rows 1–10 filled and row 11
        // empty gives row 11, and with titleLines 2 the csv's first two lines are skipped.
        if (!cells.get(1, 1).empty()) {
            row = 3;
            while (!cells.get(row, 1).empty()) ++row;
            if (existing) skip = static_cast<size_t>(std::max(titleLines, 0));
        }
        const std::vector<std::string> lines = readLines(csv);
        for (size_t i = skip; i < lines.size(); ++i, ++row) {
            // The for header still advances row, so an empty line leaves an empty row in the
            // sheet.
            if (lines[i].empty()) continue;
            const std::vector<std::string> fields = split(lines[i], ",");
            for (size_t c = 0; c < fields.size(); ++c) cells.set(row, c + 1, StripQuotes(fields[c]));
        }
        xls::writeWorkbook(xlsPath, book);
        return true;
    } catch (const std::exception& e) {
        // asError turns any exception into an Error, and its description becomes errMsg for the
        // caller.
        const Error err = asError(e);
        ShowError(session, "basMS_Excel_CSVToXLS", e);
        errMsg = err.description();
        return false;
    }
}

}  // namespace kestro
