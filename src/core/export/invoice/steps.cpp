/*
 * Runs the opening steps that both invoice exports share: it checks the date range and store list,
 * opens the head office under its lock, connects to each store's own catalog, reads the store's
 * INVHEAD1 parameter and rewrites a whole output file. Each failed check goes through refuse, so
 * the caller gets false and the same text that was shown to the operator. openStore takes the
 * head-office connection that openRun leaves in Opened::main.
 */
#include "core/app/session.h"
#include "core/export/invoice/steps.h"

#include "core/db/stores.h"
#include "core/export/staging/staging.h"
#include "core/app/settings.h"
#include "core/export/invoice/invoice_sql.h"
#include "core/app/log.h"
#include "core/db/connect.h"
#include "core/util/codec.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro::inv {

namespace {

// Always returns false, so each caller can refuse and return in one statement; reason receives
// exactly the shown text.
bool refuse(Session& session, const std::string& message, std::string& reason) {
    DispElaMsg(session, message);
    reason = message;
    return false;
}

}  // namespace

bool checkRequest(Session& session, const std::string& b, const std::string& e, const std::vector<std::string>& stores,
                  std::string& reason) {
    // A text that is no date would become NULL in the queries; dates typed in
    // two forms (2026-03-01, 2026/02/28) do not compare as texts.
    auto from = parseDate(b), to = parseDate(e);
    // An empty date and an unparsable one, on either side, give the same message.
    if (!from || !to) return refuse(session, "一定要輸入發票開立日期", reason);
    // Equal dates pass, so a single day is a valid range.
    if (*from > *to) return refuse(session, "發票開立日期錯誤-起日小於迄日", reason);
    if (stores.empty()) return refuse(session, "請先選擇要轉出的分店", reason);
    return true;
}

bool openRun(Session& session, const std::string& dateB, const std::string& dateE,
             const std::vector<std::string>& stores, Opened& run, std::string& reason) {
    // The trimmed texts are stored before the check, so the run later uses the same text that
    // passed.
    run.b = trim(dateB);
    run.e = trim(dateE);
    if (!checkRequest(session, run.b, run.e, stores, reason)) return false;
    run.folder = dataFolder(session, setting(session, "OrderDir"));
    run.main = headOffice(session);
    // The request is checked above before the lock is taken, so a refused request never locks the
    // head office.
    run.lock.emplace(session, run.main);
    run.lock->require();
    return true;
}

bool openStore(Session& session, Connection& main, const std::string& storeId, ConnPtr& storeConn,
               std::string& reason) {
    Rowset rs = main.query(storeCatalogSql(storeId));
    if (rs.empty()) return refuse(session, "分店資料中找不到此分店-" + storeId, reason);
    const std::string catalog = rs[0].text("CompNo");
    if (catalog.empty()) return refuse(session, "分店資料中無此分店的資料庫名稱-" + storeId, reason);
    // Unlike the two lookup failures above, a failed connection is also written to the log, with
    // the catalog name, before it is shown.
    if (!ConnectServer(session, catalog, storeConn)) {
        const std::string message = "無法連線到資料庫,分店:" + storeId + "(" + catalog + ") ";
        WriteLog(session, message);
        return refuse(session, message, reason);
    }
    return true;
}

std::optional<std::string> invHead1(Connection& store) {
    Rowset rs = store.query(invHead1Sql());
    // No row gives nullopt, which stays distinct from a row whose ParamValue is empty.
    if (rs.empty()) return std::nullopt;
    return rs[0].text("ParamValue");
}

void replaceFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    // The conversion runs before the old file is removed, so a conversion error leaves that file
    // in place; the last line gets CR LF too.
    for (const std::string& line : lines) bytes += toAnsi(line + "\r\n");
    removeFile(path);
    replaceFileAtomically(path, bytes);
}

}  // namespace kestro::inv
