#include "core/app/session.h"
#include "core/export/orders/reexport.h"

#include <optional>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/orders_sql.h"
#include "core/app/env.h"
#include "core/db/lock.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/gentxn.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/stores.h"

namespace kestro {

ReExportResult reExportDay(Session& session, const std::string& date, const std::string& storeId, bool ordersOnly,
                           bool serviceRunning) {
    ReExportResult result;
    if (refuseWhileServiceRuns(session, serviceRunning)) {
        result.outcome = ReExportResult::Outcome::ServiceRunning;
        return result;
    }
    try {
        session.zipName = newZipName(session);
        // Files a crash left go out before any day is written anew.
        ExportRun run(session);
        auto main = [&]() -> Connection& { return run.main(); };
        if (ordersOnly) {
            if (!GenPOFile(session, date, &result.orders)) result.failed = 1;
            DispElaMsg(session, "轉檔完成");
            return result;
        }
        std::string qDate = QuotDate(session, date);
        std::string storeCond = reExportStoreCond(storeId);
        // A store the dialog could not have offered: nothing to reset or export.
        // Its catalog, read before its day anyway, comes in the same round trip.
        std::optional<Rowset> catalog;
        if (!storeId.empty()) {
            std::vector<Rowset> known = main().queryAll({storeKnownSql(storeId), storeCatalogSql(storeId)});
            if (known[0].empty()) {
                result.outcome = ReExportResult::Outcome::UnknownStore;
                return result;
            }
            catalog = std::move(known[1]);
        }

        std::string reset = reExportResetSql(qDate, storeCond);
        WriteLog(session, reset);
        main().execute(reset);

        std::string work = reExportDaysSql(qDate, storeCond);
        Rowset days = main().query(work);
        WriteLog(session, work);
        result.days = static_cast<int>(days.size());

        ConnPtr storeConn;
        int reached = 0;
        for (const Row& day : days) {
            session.op().progress(++reached, result.days, day.text("OPDate"));
            std::string id = day.text("StoreID");
            Rowset store = catalog && id == storeId ? *catalog : main().query(storeCatalogSql(id));
            if (store.empty()) continue;
            std::string compno = store[0].text("compno");
            if (compno.empty()) {
                result.outcome = ReExportResult::Outcome::StoppedEarly;
                return result;
            }
            if (!ConnectServer(session, compno, storeConn)) {
                std::string msg = "無法連線到資料庫,分店:" + id + "(" + compno + ") ";
                WriteFGLog(session, "系統", msg);
                WriteLog(session, msg);
                ++result.unreachable;
                continue;
            }
            std::string storeNo = compno;
            if (GenTxnFile(session, id, day.text("OPDate"), storeNo, false, storeConn)) {
                ++result.generated;
                continue;
            }
            ++result.failed;
            // The link dropped, perhaps while the day was marked: the books
            // decide now, on a new link, before the next day.
            if (!run.main().isOpen() && !run.recover()) {
                result.outcome = ReExportResult::Outcome::StoppedEarly;
                return result;
            }
        }
        DispElaMsg(session, "轉檔完成");
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdExportData_Click", asError(e));
        result.outcome = ReExportResult::Outcome::StoppedEarly;
    }
    return result;
}

std::string reExportSummary(const ReExportResult& r, bool ordersOnly) {
    if (r.allDone() || r.outcome == ReExportResult::Outcome::ServiceRunning) return {};
    if (r.outcome == ReExportResult::Outcome::UnknownStore) return "分店不在分店資料中,本次沒有轉出任何資料";
    if (ordersOnly) return "訂單重轉未完成,請查看 Kestro.ERR";
    std::string s = r.outcome == ReExportResult::Outcome::StoppedEarly ? "重轉中途停止: " : "重轉未完成: ";
    return s + "轉出 " + std::to_string(r.generated) + " 個店日, 失敗 " + std::to_string(r.failed) +
           " 個店日, 無法連線分店 " + std::to_string(r.unreachable) + " 家,請查看 Kestro.ERR";
}

}  // namespace kestro
