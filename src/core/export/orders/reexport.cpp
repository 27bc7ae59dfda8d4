#include "core/export/orders/reexport.h"

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/app/env.h"
#include "core/db/lock.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/gentxn.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"

namespace kestro {

ReExportResult reExportDay(const std::string& date, const std::string& storeId, bool ordersOnly,
                           bool serviceRunning) {
    ReExportResult result;
    if (refuseWhileServiceRuns(serviceRunning)) {
        result.outcome = ReExportResult::Outcome::ServiceRunning;
        return result;
    }
    try {
        setZipName(newZipName());
        // Files a crash left go out before any day is written anew.
        ExportRun run;
        auto main = [&]() -> Connection& { return run.main(); };
        if (ordersOnly) {
            if (!GenPOFile(date, &result.orders)) result.failed = 1;
            DispElaMsg("轉檔完成");
            return result;
        }
        std::string qDate = QuotDate(date);
        std::string storeCond = storeId.empty() ? std::string() : " and storeid = " + QuotStr(storeId);
        // A store the dialog could not have offered: nothing to reset or export.
        if (!storeId.empty() && main().query("select storeid from store  where storeid = " + QuotStr(storeId)).empty()) {
            result.outcome = ReExportResult::Outcome::UnknownStore;
            return result;
        }

        std::string reset = "update ERPLog set  Remark = ''  where opdate = " + qDate + storeCond;
        WriteLog(reset);
        main().execute(reset);

        std::string work = "select distinct opdate , storeid from ERPLog  where opdate = " + qDate + storeCond +
                           " and Remark <> 'OK'  order by opdate ";
        Rowset days = main().query(work);
        WriteLog(work);
        result.days = static_cast<int>(days.size());

        ConnPtr storeConn;
        int reached = 0;
        for (const Row& day : days) {
            op().progress(++reached, result.days, day.text("OPDate"));
            std::string id = day.text("StoreID");
            Rowset store = main().query("select compno from store  where storeid = " + QuotStr(id));
            if (store.empty()) continue;
            std::string compno = store[0].text("compno");
            if (compno.empty()) {
                result.outcome = ReExportResult::Outcome::StoppedEarly;
                return result;
            }
            if (!ConnectServer(compno, storeConn)) {
                std::string msg = "無法連線到資料庫,分店:" + id + "(" + compno + ") ";
                WriteFGLog("系統", msg);
                WriteLog(msg);
                ++result.unreachable;
                continue;
            }
            std::string storeNo = compno;
            if (GenTxnFile(id, day.text("OPDate"), storeNo, false, storeConn)) {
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
        DispElaMsg("轉檔完成");
    } catch (const std::exception& e) {
        LogError("fmKestro_cmdExportData_Click", asError(e));
        result.outcome = ReExportResult::Outcome::StoppedEarly;
    }
    return result;
}

}  // namespace kestro
