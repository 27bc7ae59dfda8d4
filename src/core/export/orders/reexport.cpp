#include "core/app/report.h"
#include "core/app/session.h"
#include "core/export/orders/reexport.h"

#include <atomic>
#include <optional>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/orders_sql.h"
#include "core/app/env.h"
#include "core/db/lock.h"
#include "core/export/staging/crew.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/gentxn.h"
#include "core/util/text.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/stores.h"

namespace kestro {

namespace {

// The chosen store's catalog, read with its check, or no value for all
// stores; throws Refused when the store is not in table store.
std::optional<Rowset> chosenStore(Connection& main, const std::string& storeId) {
    if (storeId.empty()) return std::nullopt;
    // Its catalog, read before its day anyway, comes in the same round trip.
    std::vector<Rowset> known = main.queryAll({storeKnownSql(storeId), storeCatalogSql(storeId)});
    // A store the dialog could not have offered: nothing to reset or export.
    if (known[0].empty()) throw Refused(kErrInvalidCall, "store '" + storeId + "' is not in table store");
    return std::move(known[1]);
}

// The days of the date set due again and read back.
Rowset resetDays(Session& session, Connection& main, const std::string& date, const std::string& storeId) {
    const std::string qDate = QuotDate(session, date);
    const std::string storeCond = reExportStoreCond(storeId);
    std::string reset = reExportResetSql(qDate, storeCond);
    WriteLog(session, reset);
    main.execute(reset);
    std::string work = reExportDaysSql(qDate, storeCond);
    Rowset days = main.query(work);
    WriteLog(session, work);
    return days;
}

// How one store-day of the date ended for the command.
enum class DayEnd { Next, Stop, LinkLost };

// The day's store row (its catalog): the chosen store's as read with its
// check, any other's asked now.
Rowset storeOf(Connection& main, const Row& day, const std::optional<Rowset>& catalog, const std::string& chosen) {
    const std::string id = day.text("StoreID");
    return catalog && id == chosen ? *catalog : main.query(storeCatalogSql(id));
}

void noCatalog(Report& report, const std::string& id) {
    report.stopAt(Report::Stop::Error,
                  "store '" + id + "' has no catalog name (compno): the stores after it were not exported");
}

// One store-day of the date on the head-office link main, its store row read.
DayEnd reExportOne(Session& session, Connection& main, const Row& day, const Rowset& store, const std::string& zipName,
                   ConnPtr& storeConn, Report& report) {
    const std::string id = day.text("StoreID");
    if (store.empty()) return DayEnd::Next;
    const std::string compno = store[0].text("compno");
    if (compno.empty()) {
        noCatalog(report, id);
        return DayEnd::Stop;
    }
    if (!ConnectServer(session, compno, storeConn)) {
        const std::string msg = "無法連線到資料庫,分店:" + id + "(" + compno + ") ";
        WriteFGLog(session, "系統", msg);
        WriteLog(session, msg);
        report.unreachable.push_back({id, shownDay(day.text("OPDate")), trim(msg)});
        return DayEnd::Next;
    }
    std::string storeNo = compno;
    const DayRequest request{id, day.text("OPDate"), zipName, DayRequest::Caller::ReExport};
    const bool exported = GenTxnFile(session, request, storeNo, storeConn, report);
    flushLogBlock(session);
    // The link dropped, perhaps while the day was marked.
    return exported || main.isOpen() ? DayEnd::Next : DayEnd::LinkLost;
}

const char* const kNotReachedAgain = "the head-office database HQX could not be reached again";

// The days one after another on the run's own links; false when it stopped.
bool reExportOneByOne(Session& session, ExportRun& run, const Rowset& days, const std::vector<size_t>& which,
                      const std::optional<Rowset>& catalog, const std::string& chosen, const std::string& zipName,
                      Report& report) {
    ConnPtr storeConn;
    for (size_t i : which) {
        const Row& day = days[i];
        session.op().progress(static_cast<int>(i) + 1, static_cast<int>(days.size()), day.text("OPDate"));
        const Rowset store = storeOf(run.main(), day, catalog, chosen);
        switch (reExportOne(session, run.main(), day, store, zipName, storeConn, report)) {
            case DayEnd::Next: break;
            case DayEnd::Stop: return false;
            case DayEnd::LinkLost:
                // The books decide now, on a new link, before the next day.
                if (!run.recover()) {
                    report.stopAt(Report::Stop::HeadOfficeUnreachable, kNotReachedAgain);
                    return false;
                }
                break;
        }
    }
    return true;
}

// Several stores' days at once, each on a worker of a crew; a worker that
// lost the head office stops the crew, and once the days in flight are
// done the books decide on a new link and the days not done go on. As with
// one worker, no store after one without a catalog name starts: the
// catalogs are read before any store is given out. Workers that cannot
// open a link of their own leave the days to the run's own link.
void reExportTogether(Session& session, ExportRun& run, const Rowset& days, const std::optional<Rowset>& catalog,
                      const std::string& chosen, const std::string& zipName, int workers, Report& report) {
    std::vector<std::string> names;
    std::vector<Rowset> stores;
    size_t end = days.size();
    for (size_t i = 0; i < days.size() && end == days.size(); ++i) {
        names.push_back(days[i].text("StoreID"));
        stores.push_back(storeOf(run.main(), days[i], catalog, chosen));
        if (!stores.back().empty() && stores.back()[0].text("compno").empty()) end = i;
    }
    std::vector<Report> parts(days.size());
    std::vector<char> done(days.size(), 0);
    auto notDone = [&] {
        std::vector<size_t> jobs;
        for (size_t i = 0; i < end; ++i)
            if (!done[i]) jobs.push_back(i);
        return jobs;
    };
    auto alone = [&](const std::vector<size_t>& jobs) {
        WriteLog(session, "工作執行緒無法連線總部資料庫,改由本次重轉的連線逐一處理其餘 " + std::to_string(jobs.size()) +
                              " 個店日");
        reExportOneByOne(session, run, days, jobs, catalog, chosen, zipName, report);
    };
    bool stopped = false;
    while (!stopped) {
        const std::vector<size_t> jobs = notDone();
        if (jobs.empty()) break;
        Crew crew(session, workers, nullptr);
        const bool reached = crew.run(jobs, names, [&](Session& worker, size_t i) {
            ConnPtr storeConn;
            if (reExportOne(worker, *worker.mainConn, days[i], stores[i], zipName, storeConn, parts[i]) ==
                DayEnd::LinkLost)
                crew.stop();
            else
                done[i] = 1;
        });
        if (reached && !crew.stopped()) break;
        if (!crew.reachedAny()) {
            alone(jobs);
            stopped = true;
        } else if (!run.recover()) {
            report.stopAt(Report::Stop::HeadOfficeUnreachable, kNotReachedAgain);
            stopped = true;
        } else if (notDone().size() == jobs.size()) {
            // A round that finished no day would only repeat itself.
            alone(jobs);
            stopped = true;
        }
    }
    for (const Report& part : parts) report.merge(part);
    if (end < days.size()) noCatalog(report, names[end]);
    if (report.stop == Report::Stop::HeadOfficeUnreachable)
        for (size_t i : notDone())
            report.failed.push_back({names[i], shownDay(days[i].text("OPDate")), kNotReachedAgain});
}

Report reExportDays(Session& session, const ReExportRequest& request, const std::string& zipName) {
    Report report;
    report.command = "export-day";
    // Files a crash left go out before any day is written anew.
    ExportRun run(session);
    const std::optional<Rowset> catalog = chosenStore(run.main(), request.storeId);
    Rowset days = resetDays(session, run.main(), request.date, request.storeId);
    report.add("selected", static_cast<long>(days.size()));
    const int workers = passWorkers(session);
    if (workers > 1 && days.size() > 1) {
        reExportTogether(session, run, days, catalog, request.storeId, zipName, workers, report);
        if (report.stop == Report::Stop::None) DispElaMsg(session, "轉檔完成");
        return report;
    }
    std::vector<size_t> all(days.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (reExportOneByOne(session, run, days, all, catalog, request.storeId, zipName, report))
        DispElaMsg(session, "轉檔完成");
    return report;
}

}  // namespace

Report reExportDay(Session& session, const ReExportRequest& request) {
    const std::string zipName = newZipName(session);
    try {
        if (request.what == ReExportRequest::What::OrdersOnly) {
            Report orders = GenPOFile(session, {zipName, OrderRequest::Mode::OrderDate, request.date});
            orders.command = "export-day";
            DispElaMsg(session, "轉檔完成");
            return orders;
        }
        return reExportDays(session, request, zipName);
    } catch (const HeadOfficeBusy& e) {
        LogError(session, "fmKestro_cmdExportData_Click", e);
        Report r;
        r.command = "export-day";
        r.stopAt(Report::Stop::HeadOfficeBusy, e.description());
        return r;
    } catch (const Refused&) {
        // A store the dialog could not have offered.
        Report r;
        r.command = "export-day";
        r.refused.push_back({request.storeId, "", "not in table store; nothing was exported"});
        return r;
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_cmdExportData_Click", e);
        Report r;
        r.command = "export-day";
        r.stopAt(stopOf(e), e.what());
        return r;
    }
}

std::string reExportSummary(const Report& r, ReExportRequest::What what) {
    if (r.ok()) return {};
    if (!r.refused.empty() && r.count("selected") == 0) return "分店不在分店資料中,本次沒有轉出任何資料";
    if (what == ReExportRequest::What::OrdersOnly) return "訂單重轉未完成,請查看 Kestro.ERR";
    std::string s = r.stop == Report::Stop::None ? "重轉未完成: " : "重轉中途停止: ";
    s += "轉出 " + std::to_string(r.count("store-days")) + " 個店日, 失敗 " + std::to_string(r.failed.size()) +
         " 個店日, 無法連線分店 " + std::to_string(r.unreachable.size()) + " 家";
    if (!r.waiting.empty()) s += ", 已標記,待歸檔 " + std::to_string(r.waiting.size());
    return s + ",請查看 Kestro.ERR";
}

}  // namespace kestro
