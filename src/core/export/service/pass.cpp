#include "core/app/settings.h"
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

std::string missingDaysSql(const std::string& qBeginDate) {
    std::string sql =
        "select a.opdate as OPDate , a.storeid  as StoreID, b.opdate as logOPDate , b.storeid as logStoreID "
        "from m_check a left join erplog b on a.storeid = b.storeid and a.opdate = b.opdate  where b.opdate is null";
    if (!qBeginDate.empty()) sql += " and a.opdate >= " + qBeginDate;
    return sql;
}

std::string erpLogRowSql(const std::string& qDate, const std::string& storeId) {
    return "select * from erplog  where opdate = " + qDate + "   and storeid = " + QuotStr(storeId);
}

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

std::string lastCheckTime(Session& session) { return getSetting(kUserApp, session.env.baseName, "LastCheckTime"); }

std::string lastPassStart(Session& session) {
    // Kept only since passes record their start; before, the finished
    // pass's LastCheckTime (its start as well) is the best there is.
    std::string t = getSetting(kUserApp, session.env.baseName, "LastPassTime");
    return t.empty() ? lastCheckTime(session) : t;
}

void saveLastPassStart(Session& session, const std::string& when) { saveSetting(kUserApp, session.env.baseName, "LastPassTime", when); }

SeedResult CheckOPDate(Session& session) {
    SeedResult result;
    std::string beginDate;
    trap(session, "fmKestro_CheckOPDate", [&] { beginDate = setting(session, "BeginDate"); });
    Rowset missing;
    result.read = trap(session, "fmKestro_CheckOPDate", [&] {
        missing = headOffice(session)->query(missingDaysSql(beginDate.empty() ? std::string() : QuotDate(session, beginDate)));
    });
    std::vector<std::string> storesWithoutDate;
    for (const Row& r : missing) {
        bool ok = trap(session, "fmKestro_CheckOPDate", [&] {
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
            Rowset have = headOffice(session)->query(erpLogRowSql(QuotDate(session, opDate), storeId));
            if (!have.empty()) return;
            ERPLogRecord rec;
            rec.StoreID = storeId;
            rec.OPDate = opDate;
            if (AddERPLog(session, rec, session.mainConn))
                ++result.added;
            else
                ++result.failed;
        });
        if (!ok) ++result.failed;
    }
    if (result.noDate > 0) {
        std::string stores;
        for (const auto& id : storesWithoutDate) stores += (stores.empty() ? "" : ",") + id;
        WriteLog(session, "m_check 有 " + std::to_string(result.noDate) + " 筆營業日期空白,未加入ERPLog,分店:" + stores);
    }
    return result;
}

PassResult ServiceWorking(Session& session, const PassOptions& o) {
    PassResult result;
    Scheduler* sched = o.scheduler;
    if (sched) sched->setWorking(true);
    auto cancelled = [&] { return o.cancel && o.cancel->load(); };

    bool reached = false;
    quietly([&] {
        if (session.mainConn) session.mainConn->close();
        reached = ConnectServer(session, "HQX", session.mainConn);
    });
    if (!reached) {
        quietly([&] { WriteLog(session, "HQX資料庫重新連線失敗"); });
        if (sched) sched->setWorking(false);
        return result;
    }
    result.headOffice = true;

    // One pass at a time per head office, whichever installation runs it.
    std::unique_ptr<HeadOfficeLock> lock;
    quietly([&] { lock = std::make_unique<HeadOfficeLock>(session, headOffice(session)); });
    if (!lock || !lock->held()) {
        result.headOfficeBusy = true;
        quietly([&] {
            LogError(session, "fmKestro_ServiceWorking", Error(kErrPermissionDenied, kHeadOfficeBusy));
            WriteLog(session, kHeadOfficeBusy);
        });
        if (sched) sched->setWorking(false);
        return result;
    }

    std::string beginDate, notADate;
    quietly([&] { beginDate = beginDateSetting(session, &notADate); });
    // Said once a pass: every due day is exported, however old.
    if (!notADate.empty()) quietly([&] { WriteFGLog(session, "系統", beginDateWarning(notADate)); });
    // What a crash left is delivered (or dropped, when it was never marked)
    // before the books are read.
    quietly([&] {
        SweepResult swept;
        result.swept = recoverHandOffs(session, dataFolder(session, setting(session, "OrderDir")), &swept);
        result.sweepProblem = swept.problem;
    });
    // Made up after the daily minute: today's business date may still be open.
    std::string leaveFrom;
    if (o.leaveToday) {
        leaveFrom = formatDate(session.now(), "YYYY/MM/DD");
        quietly([&] {
            WriteLog(session, "本次轉檔為補做(已過每日轉檔時間),只轉出" + leaveFrom + "之前的營業日;" + leaveFrom +
                                  "的營業日留待下次每日轉檔");
        });
    }
    std::string checkTime;
    quietly([&] {
        checkTime = formatDate(session.now(), "YYYY/MM/DD HH:mm:SS");
        if (o.showCheckTime) o.showCheckTime(checkTime);
    });
    quietly([&] {
        SeedResult seed = CheckOPDate(session);
        result.seedRead = seed.read;
        result.seedFailures = seed.failed;
    });

    Rowset stores;
    bool haveStores = quietly([&] {
        stores = headOffice(session)->query(passStoreListSql());
    });
    result.storeListRead = haveStores;
    if (!haveStores || stores.empty()) {
        quietly([&] {
            WriteFGLog(session, "系統", "未建立分店資料");
            WriteLog(session, "未建立分店資料");
        });
    } else {
        session.zipName = newZipName(session);
        int failures = 0;
        ConnPtr storeConn;
        bool lostHeadOffice = false;
        const int storeCount = static_cast<int>(stores.size());
        for (const Row& s : stores) {
            if (cancelled()) break;
            ++result.stores;
            quietly([&] { session.op().progress(result.stores, storeCount, ""); });
            const bool storeDone = quietly([&] {
                std::string compno = s.text("compno");
                std::string storeId = s.text("StoreID");
                // A catalog that cannot be named is not tried again.
                const bool refused = !connectProblem(readDbSettings(session), compno).empty();
                auto giveUp = [&] {
                    ++result.unreachable;
                    WriteFGLog(session, "連線", "無法連線分店 " + storeId + " 的資料庫 " + compno + ",本次略過此分店");
                };
                while (true) {
                    if (ConnectServer(session, compno, storeConn)) {
                        failures = 0;
                        break;
                    }
                    if (refused) {
                        WriteLog(session, "無法連線到資料庫,分店:" + storeId + "(" + compno + ") ");
                        giveUp();
                        return;
                    }
                    ++failures;
                    WriteLog(session, "無法連線到資料庫,分店:" + storeId + "(" + compno + ") ");
                    if (failures > 3 || cancelled()) {
                        giveUp();
                        return;
                    }
                    Wait(1);
                    session.op().yield();
                }
                std::string sql = dueDaysSql(session, storeId, beginDate, leaveFrom);
                Rowset days = headOffice(session)->query(sql);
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
                    session.op().progress(result.stores, storeCount, d.text("opdate"));
                    session.op().yield();
                    if (GenTxnFile(session, storeId, d.text("opdate"), storeNo, true, storeConn)) {
                        ++result.exported;
                        continue;
                    }
                    ++result.failed;
                    // The head office's link dropped, perhaps while it marked
                    // the day: back on a new link, the books decide at once.
                    if (!session.mainConn || session.mainConn->isOpen()) continue;
                    if (!reconnectAndSweep(session, lock)) {
                        lostHeadOffice = true;
                        return;
                    }
                }
                if (undated) WriteLog(session, "ERPLog 有營業日期空白的資料,略過,分店:" + storeId);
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
        quietly([&] { result.payments = GenPayFile(session); });
        quietly([&] {
            WriteFGLog(session, "傳送資料", "開始傳送交易檔案");
            WriteLog(session, "開始傳送交易檔案");
        });
    }

    quietly([&] {
        if (o.showLastCheckTime) o.showLastCheckTime(checkTime);
        saveSetting(kUserApp, session.env.baseName, "LastCheckTime", checkTime);
        if (o.showCheckTime) o.showCheckTime("");
        WriteFGLog(session, "系統", "****本次作業完成****");
        WriteLog(session, "****本次作業完成****");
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
    if (!r.swept) s += ", 上次中斷留下的檔案未能完成";
    if (r.cancelled) s += " (作業中止)";
    return s;
}

}  // namespace kestro
