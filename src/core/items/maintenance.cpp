/*
 * Maintains item codes on the head office, both by importing a CSV file of name,code lines into
 * menuitem and through single-item commands that list names, show a name's code and set it. The
 * import reads the whole file with type and size limits and decides once whether it is UTF-8 or
 * Big5. It checks each line before queuing it in an Importer. The Importer applies lines in chunks
 * with one batched update each, and goes line by line when a chunk fails. An error stops reading,
 * but what was already queued is flushed, so the lines before it stay applied. The ImportSummary
 * records counts, names not found, the encoding and the reason.
 */
#include "core/app/report.h"
#include "core/app/session.h"
#include "core/items/items_sql.h"
#include "core/items/maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connect.h"
#include "core/db/connection.h"
#include "core/db/dialect.h"
#include "core/db/fgload.h"
#include "core/util/codec.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// The limits are 64 KiB per line and 64 MiB for the whole file.
constexpr size_t kMaxImportLine = 64 * 1024;
constexpr off_t kMaxImportFile = 64L * 1024 * 1024;

// A line that is not the CP950 text the import expects; `message` is what the
// operator sees.
struct NotText {
    // message is shown to the operator, while description goes to the log.
    std::string message;
    std::string description;
};

// Checked before a line is used, so that a file that is no text changes
// nothing from its first bad line on.
void checkText(const std::string& line, long lineNo, const std::string& path, bool utf8) {
    const std::string at = "line " + std::to_string(lineNo) + " of " + path;
    if (line.size() > kMaxImportLine)
        throw NotText{"匯入檔第" + std::to_string(lineNo) + "行太長(超過64KB):" + path,
                      "Type mismatch: " + at + " is longer than " + std::to_string(kMaxImportLine) + " bytes"};
    // Tab is allowed, but NUL, any other C0 control or DEL rejects the line. The CR of a CRLF
    // ending has already been removed.
    for (unsigned char c : line)
        if (c == 0 || (c < 0x20 && c != '\t') || c == 0x7F)
            throw NotText{"匯入檔不是文字檔(第" + std::to_string(lineNo) + "行含有控制字元):" + path,
                          "Type mismatch: " + at + " holds binary data"};
    // UTF-8 files were validated as a whole, so only Big5 lines need the isAnsi check.
    if (!utf8 && !isAnsi(line))
        throw NotText{"匯入檔第" + std::to_string(lineNo) + "行不是Big5(CP950)文字:" + path,
                      "Type mismatch: " + at + " is neither UTF-8 nor Big5 (CP950) text"};
}

// The whole file, when it is a regular file of a sensible size: a device or
// a FIFO would be read without end or wait forever.
std::string readImportFile(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO with no writer from waiting.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A missing file is reported as file-not-found, and any other errno as an access error
        // with its text.
        if (err == ENOENT) throw Error(kErrFileNotFound, "File not found: " + path);
        throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + std::strerror(err));
    }
    std::string bytes;
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            throw NotText{"匯入檔不是一般檔案:" + path, "Path/File access error: " + path + " is not a regular file"};
        // The size is checked before reading and again while reading, so growth during the read is
        // also caught.
        if (st.st_size > kMaxImportFile)
            throw NotText{"匯入檔太大(超過64MB):" + path, "Path/File access error: " + path + " is larger than " +
                                                              std::to_string(kMaxImportFile) + " bytes"};
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + std::strerror(errno));
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() > static_cast<size_t>(kMaxImportFile))
                throw NotText{"匯入檔太大(超過64MB):" + path, "Path/File access error: " + path + " is larger than " +
                                                                  std::to_string(kMaxImportFile) + " bytes"};
        }
    } catch (...) {
        ::close(fd);
        // Closes the descriptor on any exception, then rethrows it unchanged.
        throw;
    }
    ::close(fd);
    return bytes;
}

// Decided once for the whole file: a file saved by a modern editor is UTF-8
// (with or without a byte-order mark) throughout; Big5 text is rarely valid
// UTF-8 as a whole, though single lines of it can be.
bool readAsUtf8(const std::string& bytes) {
    const bool multiByte =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // A file of bytes below 0x80 only is read as Big5, since those bytes read the same in both.
    return multiByte && isUtf8(bytes);
}

// Why a code cannot go into the ERP's files as it is, or empty: a "|" would
// shift their fields, a character CP950 lacks would arrive as "?".
std::string codeProblem(const std::string& code) {
    if (code.find('|') != std::string::npos) return "holds \"|\", which would shift the fields of the ERP files";
    // Round-tripping through CP950 changes any character it cannot hold, so a changed string means
    // a lost character.
    if (fromAnsi(toAnsi(code)) != code) return "holds a character Big5 (CP950) cannot hold";
    return {};
}

bool splitsARecord(std::string_view text) {
    // Unlike checkText, this also refuses tab, and it refuses "||".
    if (text.find("||") != std::string_view::npos) return true;
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Only tests whether a head-office connection exists; it does not check that the connection works.
bool headOfficeOpened(Session& session) { return session.mainConn != nullptr; }

}  // namespace

namespace {

// Later progress updates are spaced at least this far apart.
constexpr auto kStatusEvery = std::chrono::milliseconds(250);

struct ImportLine {
    long lineNo;
    std::string name, code;
};

// Builds rows of (i, name[, code]), where i is the line's place in the chunk, so the database's
// answers map back to lines. For example, {(Tea, T1), (Cake, C2)} gives "(0, QuotStr(Tea),
// QuotStr(T1)), (1, QuotStr(Cake), QuotStr(C2))".
std::string valuesOf(const std::vector<std::pair<std::string, std::string>>& namesCodes, bool withCode) {
    std::string values;
    for (size_t i = 0; i < namesCodes.size(); ++i) {
        if (i) values += ", ";
        values += "(" + std::to_string(i) + ", " + QuotStr(namesCodes[i].first);
        if (withCode) values += ", " + QuotStr(namesCodes[i].second);
        values += ")";
    }
    return values;
}

// One line alone, as the chunk's fallback: its error names the line.
long applyLine(Connection& main, const ImportLine& l, const std::string& path) {
    try {
        // Returns the number of menuitem rows changed; 0 means the name was not found.
        return main.execute("update menuitem set itemcode = " + QuotStr(l.code) +
                            " where itemname = " + QuotStr(l.name));
    } catch (const std::exception& e) {
        const Error err = asError(e);
        const std::string where = "line " + std::to_string(l.lineNo) + " of " + path + ": " + err.description();
        // The rethrown error keeps the number, and for a DbError its SQL and SQLSTATE, with the
        // line named in front.
        if (const auto* db = dynamic_cast<const DbError*>(&e))
            throw DbError(err.number(), where, db->sql(), db->sqlState());
        throw Error(err.number(), where);
    }
}

class Importer {
public:
    Importer(Session& session, Connection& main, std::string path, ImportSummary& sum, size_t chunk)
        : session_(session), main_(main), path_(std::move(path)), sum_(sum), chunk_(chunk) {}

    void add(ImportLine l) {
        pending_.push_back(std::move(l));
        // Applies a chunk as soon as chunk_ lines are waiting.
        if (pending_.size() >= chunk_) flush();
    }
    // Applies what is pending, then says how far the import is.
    void flush() {
        // Taken first: a chunk that fails is never applied again.
        std::vector<ImportLine> chunk = std::move(pending_);
        // Clearing leaves pending_ empty after the move, whatever state the move left it in.
        pending_.clear();
        if (!chunk.empty()) apply(chunk);
        const auto now = std::chrono::steady_clock::now();
        // The first update shows as soon as any line has been read; later ones wait kStatusEvery
        // since the last.
        if (sum_.linesRead > shown_ && (shown_ == 0 || now - shownAt_ >= kStatusEvery)) {
            session_.op().status("已處理" + std::to_string(sum_.linesRead) + "行", false);
            shown_ = sum_.linesRead;
            shownAt_ = now;
        }
        session_.op().yield();
    }

private:
    void noteMissing(const std::string& name) {
        // missing_ keeps a name from being listed twice across chunks. notFound keeps first-seen
        // order.
        if (missing_.insert(name).second) sum_.notFound.push_back(name);
    }
    void apply(const std::vector<ImportLine>& chunk) {
        std::vector<std::pair<std::string, std::string>> namesCodes;
        for (const ImportLine& l : chunk) namesCodes.emplace_back(l.name, l.code);
        try {
            const Dialect& d = dialect(session_);
            Transaction tx(main_);
            // For a name on several lines, only the kept line comes back. So found is keyed by
            // name, and an earlier line of that name is not counted as missing.
            if (d.DBType == "PG_SQL") {
                // The update names the lines whose name it found: one statement.
                const Rowset hit = main_.query(importUpdateSql(d, namesCodes));
                tx.commit();
                // One row comes back per updated menuitem row, so this counts rows, not distinct
                // names.
                sum_.namesUpdated += static_cast<long>(hit.size());
                std::set<std::string> found;
                for (const Row& r : hit) found.insert(chunk[static_cast<size_t>(std::stol(r.text(size_t{0})))].name);
                for (const ImportLine& l : chunk)
                    if (!found.count(l.name)) noteMissing(l.name);
                return;
            }
            // Other dialects run the update and then a separate query for names not found, and
            // both run before the commit.
            const long rows = main_.execute(importUpdateSql(d, namesCodes));
            const Rowset missing = main_.query(importNotFoundSql(namesCodes));
            tx.commit();
            // A negative row count adds nothing.
            sum_.namesUpdated += std::max(rows, 0L);
            for (const Row& r : missing) noteMissing(chunk[static_cast<size_t>(std::stol(r.text(size_t{0})))].name);
            return;
        } catch (const std::exception& e) {
            // Any failure, the commit included, is logged with the chunk's line range before
            // falling back.
            WriteLog(session_, "Batch update failed (" + asError(e).description() + "), lines " +
                                   std::to_string(chunk.front().lineNo) + "-" + std::to_string(chunk.back().lineNo) +
                                   " go one by one");
        }
        for (const ImportLine& l : chunk) {
            // An error on a single line leaves applyLine and stops the import. Earlier lines of
            // the chunk stay applied.
            const long rows = applyLine(main_, l, path_);
            if (rows == 0) noteMissing(l.name);
            sum_.namesUpdated += std::max(rows, 0L);
        }
    }

    Session& session_;
    Connection& main_;
    std::string path_;
    ImportSummary& sum_;
    size_t chunk_;
    std::vector<ImportLine> pending_;
    std::set<std::string> missing_;
    long shown_ = 0;
    std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace

std::string importUpdateSql(const Dialect& d, const std::vector<std::pair<std::string, std::string>>& namesCodes) {
    // A name on several lines takes the code of its last; the database says
    // which names are one. PostgreSQL's form answers, for each row it
    // updates, the line whose code it took, so the names it did not find
    // need no second statement; a query around the update answers even when
    // it changes nothing, where the update alone would report no data.
    const std::string values = "(values " + valuesOf(namesCodes, true) + ") as t(n, k, c)";
    // For lines (0, Tea, T1) and (1, Tea, T2), PostgreSQL's distinct on k, ordered by n desc,
    // keeps n = 1 with T2. The other form drops row 0 because a later row with the same name
    // exists.
    if (d.DBType == "PG_SQL")
        return "with u as (update menuitem set itemcode = v.c from (select distinct on (k) n, k, c from " + values +
               " order by k, n desc) as v where menuitem.itemname = v.k returning v.n) select n from u";
    return "with v(n, k, c) as (select * from " + values +
           ") update m set itemcode = v.c from menuitem m join v on "
           "m.itemname = v.k where not exists (select 1 from v w where w.k = v.k and w.n > v.n)";
}

std::string importNotFoundSql(const std::vector<std::pair<std::string, std::string>>& namesCodes) {
    // Returns the chunk positions of the lines whose name matches no menuitem row, in line order.
    return "select v.n from (values " + valuesOf(namesCodes, false) +
           ") as v(n, k) where not exists (select 1 from menuitem m where m.itemname = v.k) order by v.n";
}

ImportSummary importItemFile(Session& session, const std::string& path, size_t chunk) {
    const char* const tag = "fmKestro_ImportItemData";
    ImportSummary sum;
    long lineNo = 0;
    std::optional<Importer> importer;
    try {
        // The file is read and checked before connecting, so a bad file fails without touching the
        // head office.
        std::string bytes = readImportFile(path);
        const ConnPtr main = headOffice(session);
        const bool utf8 = readAsUtf8(bytes);
        // The byte-order mark is removed only when the file is read as UTF-8.
        if (utf8 && bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
        sum.readAs = utf8 ? "UTF-8" : "Big5 (CP950)";
        WriteLog(session, "匯入檔 " + path + " 以 " + sum.readAs + " 讀取");
        // A chunk size of 0 is raised to 1.
        importer.emplace(session, *main, path, sum, std::max<size_t>(chunk, 1));
        size_t at = 0;
        std::string line;
        // Splits on LF and removes a trailing CR. Each line is checked as it is taken, and lineNo
        // counts every line, the header included. A final LF adds no empty line, because at then
        // reaches the end.
        auto next = [&] {
            if (at >= bytes.size()) return false;
            size_t end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            line = bytes.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            checkText(line, ++lineNo, path, utf8);
            return true;
        };
        // The first line is a header: it is checked but not parsed.
        if (next()) {  // the header
            while (next()) {
                if (!line.empty()) {
                    std::vector<std::string> fields;
                    const std::string at = "line " + std::to_string(lineNo) + " of " + path;
                    // Big5 lines are converted before splitting, so csvFields always sees the same
                    // text form.
                    if (!csvFields(utf8 ? line : fromAnsi(line), fields))
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: " + at +
                                                         " has a quoted field that is not closed");
                    if (fields.size() < 2)
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: " + at + " has no \",\"");
                    std::string code = trim(fields[1]);
                    std::string name = trim(fields[0]);
                    // A name may hold a single "|" but not "||"; codeProblem refuses any "|" in a
                    // code.
                    if (name.find("||") != std::string::npos)
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: " + at +
                                                         " holds \"||\", the field separator of the ERP files");
                    if (const std::string why = codeProblem(code); !why.empty())
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: " + at + ": the code " + why);
                    // A line with an empty code is counted in linesRead but changes nothing.
                    if (!code.empty()) importer->add({lineNo, std::move(name), std::move(code)});
                }
                ++sum.linesRead;
            }
        }
        // Applies the last, partly filled chunk.
        importer->flush();
        DispElaMsg(session, "處理完成");
        // complete is set only when every line was read and applied.
        sum.complete = true;
        return sum;
    } catch (...) {
        // The lines before the one that ended it stay applied.
        try {
            // Errors from this flush are swallowed, so the error that stopped the import is the
            // one reported.
            if (importer) importer->flush();
        } catch (...) {
        }
        try {
            // Rethrowing the caught exception lets the handlers below sort it by type.
            throw;
        } catch (const NotText& t) {
            LogError(session, tag, Error(kErrTypeMismatch, t.description));
            // Only file and text problems are shown to the operator; other errors are logged and
            // go into reason.
            DispElaMsg(session, t.message);
            sum.reason = t.message;
        } catch (const std::exception& e) {
            const Error err = asError(e);
            LogError(session, tag, e);
            sum.reason = err.description();
        }
    }
    return sum;
}

bool ImportItemData(Session& session, const std::string& path, std::string* reason, std::string* readAs) {
    // The chunk size is importItemFile's default.
    const ImportSummary sum = importItemFile(session, path);
    if (reason) *reason = sum.reason;
    if (readAs) *readAs = sum.readAs;
    return sum.complete;
}

Report importItemsCommand(Session& session, const std::string& path) {
    Report report;
    report.command = "import-items";
    // An empty path returns a report with no counts and imports nothing.
    if (path.empty()) return report;
    const ImportSummary sum = importItemFile(session, path);
    report.add("lines", sum.linesRead);
    report.add("names", sum.namesUpdated);
    report.unmatched = sum.notFound;
    if (!sum.readAs.empty()) report.notes.push_back(sum.readAs);
    if (sum.complete) {
        DispElaMsg(session, "處理完畢");
        return report;
    }
    // Falls back to a general failure message when no reason was recorded.
    report.stopAt(Report::Stop::Error, sum.reason.empty() ? "處理失敗" : sum.reason);
    // The status line would still say how far the import got.
    session.op().status("處理失敗", false);
    session.op().confirm("處理失敗", "訊息視窗", true);
    return report;
}

std::string selectItemSql(Session& session, const std::string& filter) {
    std::string sql = "select distinct itemName from menuitem ";
    if (!filter.empty()) {
        // PostgreSQL's LIKE reads "\" as its escape; doubled, it matches itself
        // as on SQL Server.
        const std::string f = isPG(session) ? replaceAll(filter, "\\", "\\\\") : filter;
        // Wrapping the filter in % makes it a contains match.
        sql += " where itemname like " + QuotStr("%" + f + "%");
    }
    return sql + " order by itemname ";
}

Rowset itemNameRows(Session& session, const std::string& filter) {
    Rowset rows;
    FGLoad(session, selectItemSql(session, filter), rows);
    return rows;
}

std::optional<std::vector<std::string>> selectItemNames(Session& session, const std::string& filter) {
    try {
        session.op().status("", false);
        // The connection is checked before headOffice is called, so the operator gets a message
        // instead of an error.
        if (!headOfficeOpened(session)) {
            DispElaMsg(session, "請先啟請服務");
            return std::nullopt;
        }
        const ConnPtr main = headOffice(session);
        std::vector<std::string> names;
        // Takes the first column, the item name.
        for (const Row& r : main->query(selectItemSql(session, trim(filter)))) names.push_back(r.text(size_t{0}));
        return names;
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdSelectItem_Click", e);
        return std::nullopt;
    }
}

std::string showItemCode(Session& session, const std::string& name) {
    try {
        const ConnPtr main = headOffice(session);
        Rowset rs = main->query(itemCodesOfNameSql(name));
        // The distinct codes come in no set order; a row without a code must
        // not hide the code the other rows of the name hold.
        for (const Row& r : rs) {
            const std::string code = r.text("itemcode");
            if (code.empty()) continue;
            // The first non-empty code found is shown and returned; "" means the name has no code.
            DispElaMsg(session, "[" + name + "]的代碼為" + code);
            return code;
        }
        return {};
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdSelectItem_Click", e);
        return {};
    }
}

Report updateItemCode(Session& session, const std::string& itemName, const std::string& itemCode) {
    Report result;
    result.command = "item-code";
    // What the operator did not give, or gave wrongly: refused with its message.
    auto stop = [&](const std::string& message) {
        DispElaMsg(session, message);
        result.refused.push_back({"", "", message});
        // Each refusal returns a copy of result with the message added.
        return result;
    };
    try {
        session.op().status("", false);
        if (!headOfficeOpened(session)) return stop("請先啟動服務");
        const std::string name = trim(itemName), code = trim(itemCode);
        if (name.empty()) return stop("請先選擇一個單品");
        if (code.empty()) return stop("請先輸入單品的代碼");
        // The keypad cannot type them either; in a record they would split it.
        if (splitsARecord(name)) return stop("品項名稱不可含有控制字元或||");
        if (splitsARecord(code)) return stop("產品代碼不可含有控制字元或||");
        // The checks run in this order: control characters or "||", then a single "|", then
        // characters Big5 cannot hold.
        if (code.find('|') != std::string::npos) return stop("產品代碼不可含有|");
        if (!codeProblem(code).empty()) return stop("產品代碼含有Big5無法表示的字元");
        const ConnPtr main = headOffice(session);
        // The name must already exist on the head office before the operator is asked to confirm.
        if (main->query(itemRowsSql(name)).empty()) return stop("你選擇的單品不存在");
        if (!session.op().confirm("你確定要將[" + name + "]的代碼改為" + code, "訊息視窗", false)) {
            // A declined confirmation returns a report marked cancelled, with nothing updated.
            result.cancelled = true;
            return result;
        }
        // Updates every menuitem row that has this name; rows reports how many.
        const long rows = main->execute(itemCodeSetSql(code, name));
        result.add("rows", rows);
        session.op().confirm("修改完成!\r\n共更新" + std::to_string(rows) + "筆資料", "訊息視窗", true);
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdUpdateItemCode_Click", e);
        // Errors are logged and recorded in the report, not rethrown.
        result.stopAt(Report::Stop::Error, e.what());
    }
    return result;
}

}  // namespace kestro
