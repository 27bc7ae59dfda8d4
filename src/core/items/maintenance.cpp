#include "core/items/maintenance.h"

#include <fstream>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connect.h"
#include "core/db/connection.h"
#include "core/db/dialect.h"
#include "core/util/codec.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// A line that is not the CP950 text the import expects; `message` is what the
// operator sees.
struct NotText {
    std::string message;
    std::string description;
};

// UTF-8 that happens to be valid CP950 too: valid UTF-8 throughout with at
// least one sequence of three or more bytes, as every Chinese character in
// UTF-8 is. CP950 text rarely reads so, since the lead bytes of its common
// characters (A4-C6) cannot begin a UTF-8 sequence.
bool looksUtf8(std::string_view s) {
    bool wide = false;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        if (n >= 3) wide = true;
        i += n;
    }
    return wide;
}

// Checked before a line is used, so that a file in the wrong encoding
// changes nothing from its first bad line on.
void checkText(const std::string& line, long lineNo, const std::string& path) {
    const std::string at = "line " + std::to_string(lineNo) + " of " + path;
    for (unsigned char c : line)
        if (c == 0 || (c < 0x20 && c != '\t'))
            throw NotText{"匯入檔不是文字檔(第" + std::to_string(lineNo) + "行含有控制字元):" + path,
                          "Type mismatch: " + at + " holds binary data"};
    if (!isAnsi(line) || looksUtf8(line))
        throw NotText{"匯入檔第" + std::to_string(lineNo) + "行不是Big5(CP950)文字:" + path,
                      "Type mismatch: " + at + " is not Big5 (CP950) text; UTF-8?"};
}

bool headOfficeOpened() { return MainConn() != nullptr; }

}  // namespace

bool ImportItemData(const std::string& path, std::string* reason) {
    const char* const tag = "fmKestro_ImportItemData";
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw Error(kErrFileNotFound, "File not found: " + path);
        const ConnPtr main = headOffice();
        std::string line;
        long lineNo = 0, count = 0;
        auto next = [&] {
            if (!std::getline(in, line)) return false;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            checkText(line, ++lineNo, path);
            return true;
        };
        if (next()) {  // the header
            while (next()) {
                ++count;
                if (!line.empty()) {
                    const auto fields = split(fromAnsi(line), ",");
                    if (fields.size() < 2)
                        throw Error(kErrInvalidCall, "Invalid procedure call or argument: line " +
                                                         std::to_string(lineNo) + " of " + path + " has no \",\"");
                    const std::string code = trim(fields[1]);
                    const std::string name = trim(fields[0]);
                    if (!code.empty())
                        main->execute("update menuitem set itemcode = " + QuotStr(code) +
                                      " where itemname = " + QuotStr(name));
                }
                op().status("已處理" + std::to_string(count) + "行", false);
                op().yield();
            }
        }
        if (in.bad()) throw Error(kErrPathFileAccess, "Cannot read " + path);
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

bool importItemsCommand(const std::string& path, bool serviceRunning, std::string* reason) {
    if (refuseWhileServiceRuns(serviceRunning)) {
        if (reason) *reason = "請先暫停服務";
        return false;
    }
    if (path.empty()) return false;
    if (ImportItemData(path, reason)) {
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
