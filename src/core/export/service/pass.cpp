#include "core/export/service/pass.h"

#include <memory>

#include <algorithm>
#include <vector>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/system.h"
#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/payments.h"
#include "core/export/service/scheduler.h"
#include "core/export/service/status.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/gentxn.h"
#include "core/util/datetime.h"
#include "core/util/text.h"
#include "core/db/connect.h"
#include "core/db/lock.h"
#include "core/db/dialect.h"
#include "core/app/session.h"

namespace kestro {

namespace {

const char* kUserApp = "Quorbel";

// Each step of the pass skips its own failure without a trace.
template <typename F>
bool quietly(F&& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string lastCheckTime() { return getSetting(kUserApp, env().baseName, "LastCheckTime"); }

std::string lastPassStart() {
    // Kept only since passes record their start; before, the finished
    // pass's LastCheckTime (its start as well) is the best there is.
    std::string t = getSetting(kUserApp, env().baseName, "LastPassTime");
    return t.empty() ? lastCheckTime() : t;
}

void saveLastPassStart(const std::string& when) { saveSetting(kUserApp, env().baseName, "LastPassTime", when); }

SeedResult CheckOPDate() {
    SeedResult result;
    std::string beginDate;
    trap("fmKestro_CheckOPDate", [&] { beginDate = readParam("BeginDate"); });
    Rowset missing;
    result.read = trap("fmKestro_CheckOPDate", [&] {
        std::string sql =
            "select a.opdate as OPDate , a.storeid  as StoreID, b.opdate as logOPDate , b.storeid as logStoreID "
            "from m_check a left join erplog b on a.storeid = b.storeid and a.opdate = b.opdate  where b.opdate is null";
        if (!beginDate.empty()) sql += " and a.opdate >= " + QuotDate(beginDate);
        missing = headOffice()->query(sql);
    });
    std::vector<std::string> storesWithoutDate;
    for (const Row& r : missing) {
        bool ok = trap("fmKestro_CheckOPDate", [&] {
            std::string storeId = r.text("StoreID");
            // A NULL date would become a NULL ERPLog row, added again at every
            // pass and never exportable.
            if (r.isNull("OPDate") || trim(r.text("OPDate")).empty()) {
                ++result.noDate;
                if (std::find(storesWithoutDate.begin(), storesWithoutDate.end(), storeId) == storesWithoutDate.end())
                    storesWithoutDate.push_back(storeId);
                return;
            }
            std::string opDate = r.text("OPDate");
            Rowset have = headOffice()->query("select * from erplog  where opdate = " + QuotDate(opDate) +
                                            "   and storeid = " + QuotStr(storeId));
            if (!have.empty()) return;
            ERPLogRecord rec;
            rec.StoreID = storeId;
            rec.OPDate = opDate;
            if (AddERPLog(rec, MainConn()))
                ++result.added;
            else
                ++result.failed;
        });
        if (!ok) ++result.failed;
    }
    if (result.noDate > 0) {
        std::string stores;
        for (const auto& id : storesWithoutDate) stores += (stores.empty() ? "" : ",") + id;
        WriteLog("m_check 有 " + std::to_string(result.noDate) + " 筆營業日期空白,未加入ERPLog,分店:" + stores);
    }
    return result;
}

PassResult ServiceWorking(const PassOptions& o) {
    PassResult result;
    Scheduler* sched = o.scheduler;
    if (sched) sched->setWorking(true);
    auto cancelled = [&] { return o.cancel && o.cancel->load(); };

    bool reached = false;
    quietly([&] {
        if (MainConn()) MainConn()->close();
        reached = ConnectServer("HQX", MainConn());
    });
    if (!reached) {
        quietly([&] { WriteLog("HQX資料庫重新連線失敗"); });
        if (sched) sched->setWorking(false);
        return result;
    }
    result.headOffice = true;

    // One pass at a time per head office, whichever installation runs it.
    std::unique_ptr<HeadOfficeLock> lock;
    quietly([&] { lock = std::make_unique<HeadOfficeLock>(headOffice()); });
    if (!lock || !lock->held()) {
        result.headOfficeBusy = true;
        quietly([&] {
            LogError("fmKestro_ServiceWorking", Error(kErrPermissionDenied, kHeadOfficeBusy));
            WriteLog(kHeadOfficeBusy);
        });
        if (sched) sched->setWorking(false);
        return result;
    }

    std::string beginDate, notADate;
    quietly([&] { beginDate = beginDateSetting(&notADate); });
    // Said once a pass: every due day is exported, however old.
    if (!notADate.empty()) quietly([&] { WriteFGLog("系統", beginDateWarning(notADate)); });
    // What a crash left is delivered (or dropped, when it was never marked)
    // before the books are read.
    quietly([&] { recoverHandOffs(dataFolder(readParam("OrderDir"))); });
    std::string checkTime;
    quietly([&] {
        checkTime = formatDate(now(), "YYYY/MM/DD HH:mm:SS");
        if (o.showCheckTime) o.showCheckTime(checkTime);
    });
    quietly([&] {
        SeedResult seed = CheckOPDate();
        result.seedRead = seed.read;
        result.seedFailures = seed.failed;
    });

    Rowset stores;
    bool haveStores = quietly([&] {
        stores = headOffice()->query(passStoreListSql());
    });
    result.storeListRead = haveStores;
    if (!haveStores || stores.empty()) {
        quietly([&] {
            WriteFGLog("系統", "未建立分店資料");
            WriteLog("未建立分店資料");
        });
    } else {
        setZipName(newZipName());
        int failures = 0;
        ConnPtr storeConn;
        bool lostHeadOffice = false;
        const int storeCount = static_cast<int>(stores.size());
        for (const Row& s : stores) {
            if (cancelled()) break;
            ++result.stores;
            quietly([&] { op().progress(result.stores, storeCount, ""); });
            const bool storeDone = quietly([&] {
                std::string compno = s.text("compno");
                std::string storeId = s.text("StoreID");
                // A catalog that cannot be named is not tried again.
                const bool refused = !catalogProblem(readDbSettings(), compno).empty();
                auto giveUp = [&] {
                    ++result.unreachable;
                    WriteFGLog("連線", "無法連線分店 " + storeId + " 的資料庫 " + compno + ",本次略過此分店");
                };
                while (true) {
                    if (ConnectServer(compno, storeConn)) {
                        failures = 0;
                        break;
                    }
                    if (refused) {
                        WriteLog("無法連線到資料庫,分店:" + storeId + "(" + compno + ") ");
                        giveUp();
                        return;
                    }
                    ++failures;
                    WriteLog("無法連線到資料庫,分店:" + storeId + "(" + compno + ") ");
                    if (failures > 3 || cancelled()) {
                        giveUp();
                        return;
                    }
                    Wait(1);
                    op().yield();
                }
                std::string sql = dueDaysSql(storeId, beginDate);
                Rowset days = headOffice()->query(sql);
                // The store number carries over from one day to the next.
                std::string storeNo = compno;
                bool undated = false;
                for (const Row& d : days) {
                    if (cancelled()) break;
                    // Left by earlier passes; a day without a date cannot be exported.
                    if (d.isNull("opdate")) {
                        undated = true;
                        continue;
                    }
                    op().progress(result.stores, storeCount, d.text("opdate"));
                    op().yield();
                    if (GenTxnFile(storeId, d.text("opdate"), storeNo, true, storeConn)) {
                        ++result.exported;
                        continue;
                    }
                    ++result.failed;
                    // The head office's link dropped, perhaps while it marked
                    // the day: back on a new link, the books decide at once.
                    if (!MainConn() || MainConn()->isOpen()) continue;
                    if (!reconnectAndSweep(lock)) {
                        lostHeadOffice = true;
                        return;
                    }
                }
                if (undated) WriteLog("ERPLog 有營業日期空白的資料,略過,分店:" + storeId);
            });
            // Counted, so that the pass does not end as if nothing were missing.
            if (!storeDone) ++result.skipped;
            if (lostHeadOffice) break;
        }
        if (cancelled()) {
            result.cancelled = true;
            if (sched) sched->setWorking(false);
            return result;
        }
        result.payments = false;
        quietly([&] { result.payments = GenPayFile(); });
        quietly([&] {
            WriteFGLog("傳送資料", "開始傳送交易檔案");
            WriteLog("開始傳送交易檔案");
        });
    }

    quietly([&] {
        if (o.showLastCheckTime) o.showLastCheckTime(checkTime);
        saveSetting(kUserApp, env().baseName, "LastCheckTime", checkTime);
        if (o.showCheckTime) o.showCheckTime("");
        WriteFGLog("系統", "****本次作業完成****");
        WriteLog("****本次作業完成****");
    });
    result.finished = true;
    if (sched) sched->setWorking(false);
    return result;
}

std::string passSummary(const PassResult& r) {
    if (!r.headOffice) return "無法連線總部資料庫 HQX,本次沒有轉出任何資料";
    if (r.headOfficeBusy) return "另一套 Kestro 正在使用此總部資料庫轉檔,本次沒有轉出任何資料";
    if (!r.storeListRead) return "無法讀取分店資料,本次沒有轉出任何資料";
    std::string s = "本次結果: 分店 " + std::to_string(r.stores) + " 家, 轉出 " + std::to_string(r.exported) +
                    " 個店日, 失敗 " + std::to_string(r.failed) + " 個店日, 無法連線分店 " +
                    std::to_string(r.unreachable) + " 家";
    if (r.skipped > 0) s += ", 未能讀取營業日的分店 " + std::to_string(r.skipped) + " 家";
    if (r.seedFailures > 0 || !r.seedRead) s += ", 營業日未能加入ERPLog";
    if (!r.payments) s += ", 訂金付款檔未完成";
    if (r.cancelled) s += " (作業中止)";
    return s;
}

}  // namespace kestro
