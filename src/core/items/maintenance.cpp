#include "core/items/maintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

constexpr size_t kMaxImportLine = 64 * 1024;
constexpr off_t kMaxImportFile = 64L * 1024 * 1024;

// A line that is not the CP950 text the import expects; `message` is what the
// operator sees.
struct NotText {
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
    for (unsigned char c : line)
        if (c == 0 || (c < 0x20 && c != '\t') || c == 0x7F)
            throw NotText{"匯入檔不是文字檔(第" + std::to_string(lineNo) + "行含有控制字元):" + path,
                          "Type mismatch: " + at + " holds binary data"};
    if (!utf8 && !isAnsi(line))
        throw NotText{"匯入檔第" + std::to_string(lineNo) + "行不是Big5(CP950)文字:" + path,
                      "Type mismatch: " + at + " is neither UTF-8 nor Big5 (CP950) text"};
}

// The whole file, when it is a regular file of a sensible size: a device or
// a FIFO would be read without end or wait forever.
std::string readImportFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) throw Error(kErrFileNotFound, "File not found: " + path);
        throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + std::strerror(err));
    }
    std::string bytes;
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw Error(kErrPathFileAccess, "Cannot read " + path + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            throw NotText{"匯入檔不是一般檔案:" + path, "Path/File access error: " + path + " is not a regular file"};
        if (st.st_size > kMaxImportFile)
            throw NotText{"匯入檔太大(超過64MB):" + path, "Path/File access error: " + path + " is larger than " +
                                                          std::to_string(kMaxImportFile) + " bytes"};
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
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
        throw;
    }
    ::close(fd);
    return bytes;
}

// Decided once for the whole file: a file saved by a modern editor is UTF-8
// (with or without a byte-order mark) throughout; Big5 text is rarely valid
// UTF-8 as a whole, though single lines of it can be.
bool readAsUtf8(const std::string& bytes) {
    const bool multiByte = std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return multiByte && isUtf8(bytes);
}

bool splitsARecord(std::string_view text) {
    if (text.find("||") != std::string_view::npos) return true;
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

bool headOfficeOpened() { return MainConn() != nullptr; }

}  // namespace

bool ImportItemData(const std::string& path, std::string* reason, std::string* readAs) {
    const char* const tag = "fmKestro_ImportItemData";
    long lineNo = 0;
    try {
        std::string bytes = readImportFile(path);
        const ConnPtr main = headOffice();
        const bool utf8 = readAsUtf8(bytes);
        if (utf8 && bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
        const std::string encoding = utf8 ? "UTF-8" : "Big5 (CP950)";
        if (readAs) *readAs = encoding;
        WriteLog("匯入檔 " + path + " 以 " + encoding + " 讀取");
        size_t at = 0;
        std::string line;
        long count = 0;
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
        if (next()) {  // the header
            while (next()) {
                ++count;
                if (!line.empty()) {
                    const auto fields = split(utf8 ? line : fromAnsi(line), ",");
                    if (fields.size() < 2)
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: line " +
                                                         std::to_string(lineNo) + " of " + path + " has no \",\"");
                    const std::string code = trim(fields[1]);
                    const std::string name = trim(fields[0]);
                    if (code.find("||") != std::string::npos || name.find("||") != std::string::npos)
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: line " +
                                                         std::to_string(lineNo) + " of " + path +
                                                         " holds \"||\", the field separator of the ERP files");
                    if (!code.empty()) {
                        try {
                            main->execute("update menuitem set itemcode = " + QuotStr(code) +
                                          " where itemname = " + QuotStr(name));
                        } catch (const std::exception& e) {
                            const Error err = asError(e);
                            throw Error(err.number(), "line " + std::to_string(lineNo) + " of " + path + ": " +
                                                          err.description(),
                                        err.sql());
                        }
                    }
                }
                op().status("已處理" + std::to_string(count) + "行", false);
                op().yield();
            }
        }
        DispElaMsg("處理完成");
        return true;
    } catch (const NotText& t) {
        LogError(tag, Error(kErrTypeMismatch, t.description));
        DispElaMsg(t.message);
        if (reason) *reason = t.message;
    } catch (const std::exception& e) {
        const Error err = asError(e);
        LogError(tag, err);
        if (reason) *reason = err.description();
    }
    return false;
}

bool importItemsCommand(const std::string& path, bool serviceRunning, std::string* reason, std::string* readAs) {
    if (refuseWhileServiceRuns(serviceRunning)) {
        if (reason) *reason = "請先暫停服務";
        return false;
    }
    if (path.empty()) return false;
    if (ImportItemData(path, reason, readAs)) {
        DispElaMsg("處理完畢");
        return true;
    }
    op().confirm("處理失敗", "訊息視窗", true);
    return false;
}

std::string selectItemSql(const std::string& filter) {
    std::string sql = "select distinct itemName from menuitem ";
    if (!filter.empty()) {
        // PostgreSQL's LIKE reads "\" as its escape; doubled, it matches itself
        // as on SQL Server.
        const std::string f = isPG() ? replaceAll(filter, "\\", "\\\\") : filter;
        sql += " where itemname like " + QuotStr("%" + f + "%");
    }
    return sql + " order by itemname ";
}

Rowset itemNameRows(const std::string& filter) {
    Rowset rows;
    FGLoad(selectItemSql(filter), rows);
    return rows;
}

std::optional<std::vector<std::string>> selectItemNames(const std::string& filter) {
    try {
        op().status("", false);
        if (!headOfficeOpened()) {
            DispElaMsg("請先啟請服務");
            return std::nullopt;
        }
        const ConnPtr main = headOffice();
        std::vector<std::string> names;
        for (const Row& r : main->query(selectItemSql(trim(filter)))) names.push_back(r.text(size_t{0}));
        return names;
    } catch (const std::exception& e) {
        LogError("fmKestro_cmdSelectItem_Click", asError(e));
        return std::nullopt;
    }
}

std::string showItemCode(const std::string& name) {
    try {
        const ConnPtr main = headOffice();
        Rowset rs = main->query("select distinct itemcode from menuitem " + std::string(" where itemname = ") +
                                QuotStr(name));
        // The distinct codes come in no set order; a row without a code must
        // not hide the code the other rows of the name hold.
        for (const Row& r : rs) {
            const std::string code = r.text("itemcode");
            if (code.empty()) continue;
            DispElaMsg("[" + name + "]的代碼為" + code);
            return code;
        }
        return {};
    } catch (const std::exception& e) {
        LogError("fmKestro_cmdSelectItem_Click", asError(e));
        return {};
    }
}

ItemCodeUpdate updateItemCode(const std::string& itemName, const std::string& itemCode) {
    using O = ItemCodeUpdate::Outcome;
    ItemCodeUpdate result;
    auto stop = [&](O outcome, const std::string& message) {
        DispElaMsg(message);
        result.outcome = outcome;
        result.message = message;
        return result;
    };
    try {
        op().status("", false);
        if (!headOfficeOpened()) return stop(O::NotConnected, "請先啟動服務");
        const std::string name = trim(itemName), code = trim(itemCode);
        if (name.empty()) return stop(O::NoName, "請先選擇一個單品");
        if (code.empty()) return stop(O::NoCode, "請先輸入單品的代碼");
        // The keypad cannot type them either; in a record they would split it.
        if (splitsARecord(name)) return stop(O::BadText, "品項名稱不可含有控制字元或||");
        if (splitsARecord(code)) return stop(O::BadText, "產品代碼不可含有控制字元或||");
        const ConnPtr main = headOffice();
        if (main->query("select * from menuitem " + std::string(" where itemname = ") + QuotStr(name)).empty())
            return stop(O::NoSuchItem, "你選擇的單品不存在");
        if (!op().confirm("你確定要將[" + name + "]的代碼改為" + code, "訊息視窗", false)) {
            result.outcome = O::Cancelled;
            return result;
        }
        result.rows = main->execute("update menuitem set itemcode =  " + QuotStr(code) + " where itemname = " +
                                    QuotStr(name));
        result.outcome = O::Done;
        op().confirm("修改完成!\r\n共更新" + std::to_string(result.rows) + "筆資料", "訊息視窗", true);
    } catch (const std::exception& e) {
        const Error err = asError(e);
        LogError("fmKestro_cmdUpdateItemCode_Click", err);
        result.outcome = O::Failed;
        result.message = err.description();
    }
    return result;
}

}  // namespace kestro
