#pragma once
// Item code maintenance on the head office: importing a name,code file into
// menuitem, picking an item by part of its name, and setting the code of
// every menuitem row of one name.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/report.h"
#include "core/app/session.h"
#include "core/db/connection.h"
#include "core/db/dialect.h"

namespace kestro {

// What an import did. namesUpdated counts the menuitem rows the database
// reported as changed; notFound lists, once each and in file order, the
// names with a code that no menuitem row holds.
struct ImportSummary {
    bool complete = false;  // the whole file was read and applied
    long linesRead = 0;     // lines after the header that were handled
    long namesUpdated = 0;
    std::vector<std::string> notFound;
    std::string reason;  // why it ended early
    std::string readAs;  // "UTF-8" or "Big5 (CP950)"
};

// Applies a name,code file (first line a header) to menuitem: each line's
// code becomes the itemcode of every row of that name; empty lines and empty
// codes change nothing. The file is read as UTF-8 when it is valid UTF-8 as
// a whole and holds multi-byte sequences (a byte-order mark is dropped),
// else as CP950; readAs, when given, receives which. True when the whole
// file was read. A line without ",", one holding "||", or a database error
// ends the import (logged under fmKestro_ImportItemData, naming the line);
// so do a file that is not a regular file or too big, and a line that is
// not text or longer than 64 KiB, with a message on the status bar. Lines
// before the one that ended it stay applied. reason, when given, receives
// why it ended early.
// The lines go in chunks of `chunk` lines with a code, a transaction and
// one statement each (two on SQL Server); a chunk
// the database refuses is applied again line by line, so the lines before
// the failing one stay applied and the error names its line. The status
// bar shows the lines handled a few times a second at most.
ImportSummary importItemFile(Session& session, const std::string& path, size_t chunk = 5000);
bool ImportItemData(Session& session, const std::string& path, std::string* reason = nullptr,
                    std::string* readAs = nullptr);

// The statements of one chunk (names and codes trimmed), for tests: the
// update, in which the last line of a name wins (on PostgreSQL it returns the
// line of each row it updated), and, on SQL Server, the names without a row.
std::string importUpdateSql(const Dialect& d, const std::vector<std::pair<std::string, std::string>>& namesCodes);
std::string importNotFoundSql(const std::vector<std::pair<std::string, std::string>>& namesCodes);

// The operator's "匯入單品代碼" with the file chosen: "處理完畢" on the
// status bar when the whole file was applied, "處理失敗" in a box when not.
// The report counts the lines read ("lines") and the menuitem rows changed
// ("names"), lists the names no row holds (unmatched), notes the encoding
// the file was read in, and says why it stopped early.
Report importItemsCommand(Session& session, const std::string& path);

// The pick list's query: the distinct item names, those containing filter
// when it is not empty, in name order.
std::string selectItemSql(Session& session, const std::string& filter);
// The pick list's rows: that query run on the head office through FGLoad
// (a failure is logged there and gives no rows).
Rowset itemNameRows(Session& session, const std::string& filter);
// Runs it on the head office. No value when the head office was never
// opened ("請先啟請服務") or the query failed.
std::optional<std::vector<std::string>> selectItemNames(Session& session, const std::string& filter);
// The code the head office holds for a picked name (the first non-empty one),
// shown as "[name]的代碼為code"; "" when none or on a failure.
std::string showItemCode(Session& session, const std::string& name);

// "修改代碼": sets the code (trimmed) of every menuitem row of the name
// (trimmed), after the operator's confirmation. The report counts the rows
// changed; what was missing or wrong in the input is refused with the
// message shown; cancelled when the operator said no.
Report updateItemCode(Session& session, const std::string& name, const std::string& code);

}  // namespace kestro
