#include "core/app/report.h"
#include "core/app/settings.h"
#include "core/export/service/pass.h"

#include "core/export/service/figures.h"

#include <memory>

#include <algorithm>
#include <map>
#include <set>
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
#include "core/export/staging/crew.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/gentxn.h"
#include "core/util/datetime.h"
#include "core/util/fault.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "core/db/connect.h"
#include "core/db/lock.h"
#include "core/db/stores.h"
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

}  // namespace

std::string lastCheckTime(Session& session) { return getSetting(kUserApp, session.env.baseName, "LastCheckTime"); }

std::string lastPassFile(Session& session) { return session.env.progDir + "/" + session.env.baseName + ".PASS"; }

namespace {
std::string firstLineOf(const std::string& path) {
    std::string bytes;
    if (!readFileIfPresent(path, 256, bytes)) return {};
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
    return bytes;
}

std::string waitingFile(Session& session) { return session.env.progDir + "/" + session.env.baseName + ".SINCE"; }
}  // namespace

// Kept in the program folder, not per user: two installations of one user
// each decide their catch-up from their own last pass.
std::string lastPassStart(Session& session) { return firstLineOf(lastPassFile(session)); }

void saveLastPassStart(Session& session, const std::string& when) {
    replaceFileAtomically(lastPassFile(session), when + "\r\n");
}

std::string waitingSince(Session& session) { return firstLineOf(waitingFile(session)); }

void saveWaitingSince(Session& session, const std::string& when) {
    if (when.empty())
        removeFile(waitingFile(session));
    else
        replaceFileAtomically(waitingFile(session), when + "\r\n");
}

namespace {

// One row of m_check without its ERPLog row: added, unless it has no date.
void seedRow(Session& session, const Row& r, SeedResult& result, std::vector<std::string>& storesWithoutDate) {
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

// The rows on several workers at once: each row is a few round trips.
void seedTogether(Session& session, const Rowset& missing, int workers, SeedResult& result,
                  std::vector<std::string>& storesWithoutDate) {
    std::vector<SeedResult> parts(missing.size());
    std::vector<std::vector<std::string>> undated(missing.size());
    std::vector<std::string> names;
    std::vector<size_t> jobs;
    // A store-day m_check holds twice is one job: two workers must not both
    // find it missing and add it twice.
    std::set<std::pair<std::string, std::string>> seen;
    for (size_t i = 0; i < missing.size(); ++i) {
        names.push_back(missing[i].text("StoreID"));
        if (missing[i].isNull("OPDate") || seen.insert({names.back(), missing[i].text("OPDate")}).second)
            jobs.push_back(i);
    }
    Crew crew(session, workers, nullptr);
    crew.quiet();
    const bool reached =
        crew.run(jobs, names, [&](Session& worker, size_t i) { seedRow(worker, missing[i], parts[i], undated[i]); });
    if (!reached) {
        // Without a worker, one after another on the pass's own link.
        result.workersReached = crew.reachedAny();
        WriteLog(session, "工作執行緒無法連線總部資料庫,ERPLog 的營業日改由本次轉檔的連線逐一加入");
        for (size_t i = 0; i < missing.size(); ++i) seedRow(session, missing[i], result, storesWithoutDate);
        return;
    }
    for (size_t i = 0; i < missing.size(); ++i) {
        result.added += parts[i].added;
        result.failed += parts[i].failed;
        result.noDate += parts[i].noDate;
        for (const auto& id : undated[i])
            if (std::find(storesWithoutDate.begin(), storesWithoutDate.end(), id) == storesWithoutDate.end())
                storesWithoutDate.push_back(id);
    }
}

}  // namespace

SeedResult CheckOPDate(Session& session, const std::set<std::string>& skipStores) {
    SeedResult result;
    std::string beginDate;
    trap(session, "fmKestro_CheckOPDate", [&] { beginDate = setting(session, "BeginDate"); });
    Rowset missing;
    result.read = trap(session, "fmKestro_CheckOPDate", [&] {
        missing = headOffice(session)->query(
            missingDaysSql(beginDate.empty() ? std::string() : QuotDate(session, beginDate)));
    });
    std::vector<std::string> storesWithoutDate;
    if (!skipStores.empty()) {
        // Their rows would land on the store they cannot be told from.
        std::vector<Row> kept;
        for (const Row& r : missing)
            if (!skipStores.count(r.text("StoreID"))) kept.push_back(r);
        missing = Rowset(missing.columns(), std::move(kept));
    }
    const int workers = passWorkers(session);
    if (workers > 1 && missing.size() > 1)
        seedTogether(session, missing, workers, result, storesWithoutDate);
    else
        for (const Row& r : missing) seedRow(session, r, result, storesWithoutDate);
    if (result.noDate > 0) {
        std::string stores;
        for (const auto& id : storesWithoutDate) stores += (stores.empty() ? "" : ",") + id;
        WriteLog(session,
                 "m_check 有 " + std::to_string(result.noDate) + " 筆營業日期空白,未加入ERPLog,分店:" + stores);
    }
    return result;
}

namespace {

// The working flag of the scheduler, set for the pass and cleared on every way out.
class WorkingFlag {
public:
    explicit WorkingFlag(Scheduler* s) : s_(s) {
        if (s_) s_->setWorking(true);
    }
    ~WorkingFlag() {
        if (s_) s_->setWorking(false);
    }
    WorkingFlag(const WorkingFlag&) = delete;
    WorkingFlag& operator=(const WorkingFlag&) = delete;

private:
    Scheduler* s_;
};

const char* const kTag = "fmKestro_ServiceWorking";
// What a store the pass could not finish for want of the head office is told.
const char* const kHeadOfficeLost = "與總部資料庫的連線中斷,本次未轉出(下次轉檔補做)";

// What one pass holds from its head office to its end.
struct PassRun {
    PassRun(Session& s, const PassOptions& options, Report& r) : session(s), o(options), report(r) {}
    Session& session;
    const PassOptions& o;
    Report& report;
    std::unique_ptr<HeadOfficeLock> lock;
    std::string beginDate;
    std::string leaveFrom;  // a made-up pass: only days before it
    std::string zipName;
    ConnPtr storeConn;
    int failures = 0;  // connection attempts failed in a row
    bool lostHeadOffice = false;
    bool workersReached = true;  // false: no worker could open a head-office link of its own
    // Stores whose IDs another store's cannot be told from: refused, never merged.
    std::map<std::string, std::string> refusedIds;
    // A worker's run: its crew, and whether its store's days were all tried.
    Crew* crew = nullptr;
    bool interrupted = false;
    bool cancelled() const { return (o.cancel && o.cancel->load()) || (crew && crew->stopped()); }
};

// A step whose failure does not end the pass: the error goes to the error
// log in its own words and into the report, and the pass goes on.
template <typename F>
bool step(PassRun& run, const std::string& what, F&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        LogError(run.session, kTag, e);
        run.report.failed.push_back({"", "", what + ": " + asError(e).description()});
        return false;
    }
}

// The head office, reconnected once, and its lock: one pass at a time per
// head office, whichever installation runs it.
bool openHeadOffice(PassRun& run) {
    Session& session = run.session;
    std::string why;
    if (!ConnectServer(session, "HQX", session.mainConn, &why)) {
        WriteLog(session, "HQX資料庫重新連線失敗");
        run.report.stopAt(Report::Stop::HeadOfficeUnreachable,
                          std::string(kHeadOfficeUnreachable) + (why.empty() ? "" : ": " + why));
        return false;
    }
    try {
        run.lock = std::make_unique<HeadOfficeLock>(session, headOffice(session));
    } catch (const std::exception& e) {
        // The server's own refusal (no right to the lock, say) is that error,
        // never another installation at work.
        LogError(session, kTag, e);
        run.report.stopAt(stopOf(e), asError(e).description());
        return false;
    }
    if (run.lock->held()) return true;
    LogError(session, kTag, Error(kErrPermissionDenied, kHeadOfficeBusy));
    WriteLog(session, kHeadOfficeBusy);
    run.report.stopAt(Report::Stop::HeadOfficeBusy, kHeadOfficeBusy);
    return false;
}

// BeginDate, what a crash left, and a made-up pass's limit, said once a pass.
void prepare(PassRun& run) {
    Session& session = run.session;
    std::string notADate;
    step(run, "BeginDate 未能讀取", [&] { run.beginDate = beginDateSetting(session, &notADate); });
    // Every due day is exported, however old.
    if (!notADate.empty()) WriteFGLog(session, "系統", beginDateWarning(notADate));
    // What a crash left is delivered (or dropped, when it was never marked)
    // before the books are read.
    step(run, "待歸檔的檔案未能補送", [&] {
        SweepResult swept;
        if (!recoverHandOffs(session, dataFolder(session, setting(session, "OrderDir")), &swept))
            run.report.failed.push_back(
                {"", "", "待歸檔的檔案未能補送: " + (swept.problem.empty() ? "請查看Kestro.ERR" : swept.problem)});
    });
    // Made up after the daily minute: today's business date may still be open.
    if (!run.o.leaveToday) return;
    run.leaveFrom = formatDate(session.now(), "YYYY/MM/DD");
    WriteLog(session, "本次轉檔為補做(已過每日轉檔時間),只轉出" + run.leaveFrom + "之前的營業日;" + run.leaveFrom +
                          "的營業日留待下次每日轉檔");
}

void seed(PassRun& run) {
    step(run, "分店資料未能讀取", [&] { run.refusedIds = storeIdClashes(*headOffice(run.session)); });
    step(run, "m_check 的營業日未能加入ERPLog", [&] {
        std::set<std::string> skip;
        for (const auto& [id, why] : run.refusedIds) skip.insert(id);
        SeedResult seeded = CheckOPDate(run.session, skip);
        run.workersReached = seeded.workersReached;
        if (!seeded.read)
            run.report.failed.push_back({"", "", "m_check 的營業日未能讀取,未加入ERPLog,不會轉出(請查看Kestro.ERR)"});
        if (seeded.failed > 0)
            run.report.failed.push_back(
                {"", "", std::to_string(seeded.failed) + " 個營業日未能加入ERPLog,不會轉出(請查看Kestro.ERR)"});
    });
}

// The store's due days, oldest first (before a made-up pass's day).
Rowset dueDays(PassRun& run, const std::string& storeId) {
    return headOffice(run.session)->query(dueDaysSql(run.session, storeId, run.beginDate, run.leaveFrom));
}

// A store given up: its due days are failures too, each named.
void giveUp(PassRun& run, const std::string& storeId, const std::string& compno) {
    const std::string why = "無法連線分店 " + storeId + " 的資料庫 " + compno;
    WriteFGLog(run.session, "連線", why + ",本次略過此分店");
    size_t named = 0;
    try {
        for (const Row& d : dueDays(run, storeId)) {
            if (d.isNull("opdate")) continue;
            run.report.unreachable.push_back({storeId, shownDay(d.text("opdate")), why});
            ++named;
        }
    } catch (const std::exception& e) {
        LogError(run.session, kTag, e, storeId);
    }
    if (named == 0) run.report.unreachable.push_back({storeId, "", why});
}

// The store's database, tried up to four times; false when given up.
bool reachStore(PassRun& run, const std::string& storeId, const std::string& compno) {
    Session& session = run.session;
    // A catalog or driver that cannot be named is not tried again.
    const bool refused = !connectProblem(readDbSettings(session), compno).empty();
    while (true) {
        if (ConnectServer(session, compno, run.storeConn)) {
            run.failures = 0;
            run.report.add("stores reached");
            return true;
        }
        WriteLog(session, "無法連線到資料庫,分店:" + storeId + "(" + compno + ") ");
        if (refused || ++run.failures > 3 || run.cancelled()) {
            giveUp(run, storeId, compno);
            return false;
        }
        // The window goes on meanwhile: its clock and its clicks.
        session.op().wait(1);
    }
}

// Every due day of one store; a head office gone for good ends the pass.
void exportStore(PassRun& run, const Row& s, int nth, int storeCount) {
    Session& session = run.session;
    const std::string compno = s.text("compno"), storeId = s.text("StoreID");
    if (!reachStore(run, storeId, compno)) return;
    Rowset days = dueDays(run, storeId);
    // The store number carries over from one day to the next.
    std::string storeNo = compno;
    bool undated = false;
    for (const Row& d : days) {
        if (run.cancelled()) {
            run.interrupted = true;
            break;
        }
        // Left by earlier passes; a day without a date cannot be exported.
        if (d.isNull("opdate")) {
            undated = true;
            continue;
        }
        session.op().progress(nth, storeCount, d.text("opdate"));
        session.op().yield();
        delayPoint("pass.storeday");
        const DayRequest day{storeId, d.text("opdate"), run.zipName, DayRequest::Caller::Pass};
        const bool exported = GenTxnFile(session, day, storeNo, run.storeConn, run.report);
        // A worker's store-day is one block of the log.
        flushLogBlock(session);
        if (exported) continue;
        // The head office's link dropped, perhaps while it marked the day:
        // back on a new link, the books decide at once.
        if (!session.mainConn || session.mainConn->isOpen()) continue;
        if (run.crew) {
            // A worker stops the crew; its pass decides once all have stopped.
            run.lostHeadOffice = run.interrupted = true;
            run.crew->stop();
            return;
        }
        if (!reconnectAndSweep(session, run.lock)) {
            run.lostHeadOffice = run.interrupted = true;
            return;
        }
    }
    if (undated) WriteLog(session, "ERPLog 有營業日期空白的資料,略過,分店:" + storeId);
}

// One store; what goes wrong with it is its own failure, and the next store follows.
void tryStore(PassRun& run, const Row& s, int nth, int storeCount) {
    const std::string storeId = s.text("StoreID");
    try {
        exportStore(run, s, nth, storeCount);
    } catch (const std::exception& e) {
        LogError(run.session, kTag, e, storeId);
        const ConnPtr& main = run.session.mainConn;
        const bool linkLost = main && !main->isOpen();
        if (linkLost && run.crew) {
            // Its pass takes the head office back and tries the store again.
            run.lostHeadOffice = run.interrupted = true;
            run.crew->stop();
            return;
        }
        run.report.failed.push_back({storeId, "", "未能讀取營業日: " + asError(e).description()});
        // Its link died with the statement: the books decide on a new one.
        if (linkLost && !reconnectAndSweep(run.session, run.lock)) run.lostHeadOffice = true;
    }
}

// The stores the pass could not finish for want of the head office: each a
// failure, so that the pass never looks done.
void headOfficeLost(PassRun& run, const std::vector<std::string>& stores) {
    run.report.stopAt(Report::Stop::HeadOfficeUnreachable, "總部資料庫連線中斷,無法重新連線");
    for (const std::string& id : stores) run.report.failed.push_back({id, "", kHeadOfficeLost});
    WriteLog(run.session, "HQX資料庫連線中斷,無法重新連線,本次未完成的分店 " + std::to_string(stores.size()) + " 家");
}

// The stores one after another on the pass's own links; counted, unless
// a crew's round counted them already.
void exportOneByOne(PassRun& run, const Rowset& stores, const std::vector<size_t>& which,
                    const std::vector<char>* counted = nullptr) {
    const int storeCount = static_cast<int>(stores.size());
    size_t k = 0;
    for (; k < which.size() && !run.cancelled() && !run.lostHeadOffice; ++k) {
        const size_t i = which[k];
        if (!counted || !(*counted)[i]) run.report.add("stores");
        run.session.op().progress(static_cast<int>(i) + 1, storeCount, "");
        tryStore(run, stores[i], static_cast<int>(i) + 1, storeCount);
    }
    if (!run.lostHeadOffice) return;
    // The store at work when the link went, and every store after it.
    std::vector<std::string> left;
    if (run.interrupted && k > 0) left.push_back(stores[which[k - 1]].text("StoreID"));
    for (; k < which.size(); ++k) left.push_back(stores[which[k]].text("StoreID"));
    headOfficeLost(run, left);
}

// Up to n stores at once, each on a worker of a crew. A worker that lost
// the head office stops the crew; once the store-days in flight are done the
// pass takes the head office again and sweeps, as with one worker, and the
// stores not done go on in a new crew. Workers that cannot open a link of
// their own do not start; when none can, the stores go one at a time on
// the pass's own link: a connection limit never makes a pass do less.
void exportTogether(PassRun& run, const Rowset& stores, int workers) {
    Session& session = run.session;
    const int storeCount = static_cast<int>(stores.size());
    std::vector<std::string> names;
    for (const Row& s : stores) names.push_back(s.text("StoreID"));
    std::vector<Report> parts(stores.size());
    std::vector<char> started(stores.size(), 0), done(stores.size(), 0);
    auto notDone = [&] {
        std::vector<size_t> jobs;
        for (size_t i = 0; i < stores.size(); ++i)
            if (!done[i]) jobs.push_back(i);
        return jobs;
    };
    // The rest one at a time on the pass's own link, said in the log.
    auto alone = [&](const std::vector<size_t>& jobs, const std::string& why) {
        WriteLog(session, why + ",改由本次轉檔的連線逐一處理其餘 " + std::to_string(jobs.size()) + " 家分店");
        exportOneByOne(run, stores, jobs, &started);
    };
    const std::string noWorker = "工作執行緒都無法連線總部資料庫";
    if (!run.workersReached) {
        alone(notDone(), noWorker);
        return;
    }
    WriteLog(session, "本次轉檔同時處理 " + std::to_string(workers) + " 家分店");
    while (!run.cancelled()) {
        const std::vector<size_t> jobs = notDone();
        if (jobs.empty()) break;
        Crew crew(session, workers, run.o.cancel);
        const bool reached = crew.run(jobs, names, [&](Session& worker, size_t i) {
            PassRun part(worker, run.o, parts[i]);
            part.beginDate = run.beginDate;
            part.leaveFrom = run.leaveFrom;
            part.zipName = run.zipName;
            part.crew = &crew;
            if (!started[i]) part.report.add("stores");
            started[i] = 1;
            tryStore(part, stores[i], static_cast<int>(i) + 1, storeCount);
            done[i] = !part.interrupted;
        });
        // All done, or a stop request let the store-days in flight finish.
        if (reached && !crew.stopped()) break;
        if (!crew.reachedAny()) {
            alone(jobs, noWorker);
            break;
        }
        // A link was lost: back on a new one, the books decide at once.
        if (!reconnectAndSweep(session, run.lock)) {
            run.lostHeadOffice = true;
            break;
        }
        // A round that finished no store would only repeat itself.
        if (notDone().size() == jobs.size()) {
            alone(jobs, "工作執行緒與總部資料庫的連線一再中斷");
            break;
        }
    }
    for (const Report& part : parts) run.report.merge(part);
    if (!run.lostHeadOffice || run.cancelled()) return;
    std::vector<std::string> left;
    for (size_t i : notDone()) left.push_back(names[i]);
    if (!left.empty()) headOfficeLost(run, left);
}

// The store list without the stores refused for an ID another's cannot be
// told from: each a refusal, said once a day where the operator looks.
Rowset withoutRefused(PassRun& run, const Rowset& stores) {
    std::vector<Row> kept;
    for (const Row& s : stores) {
        auto it = run.refusedIds.find(s.text("StoreID"));
        if (it == run.refusedIds.end()) {
            kept.push_back(s);
            continue;
        }
        run.report.refused.push_back({s.text("StoreID"), "", it->second});
        if (firstToday(run.session, "store id|" + it->first)) {
            WriteFGLog(run.session, "系統", it->second);
            LogError(run.session, kTag, Error(kErrBadFileName, it->second));
        }
    }
    return Rowset(stores.columns(), std::move(kept));
}

// The stores in the pass's order, each with its days; false when the list
// could not be read.
bool exportStores(PassRun& run) {
    Session& session = run.session;
    Rowset stores;
    try {
        stores = headOffice(session)->query(passStoreListSql());
    } catch (const std::exception& e) {
        LogError(session, kTag, e);
        run.report.stopAt(stopOf(e), "無法讀取分店資料: " + asError(e).description());
        return false;
    }
    if (stores.empty()) {
        WriteFGLog(session, "系統", "未建立分店資料");
        WriteLog(session, "未建立分店資料");
        return false;
    }
    if (!run.refusedIds.empty()) stores = withoutRefused(run, stores);
    if (!step(run, "本次壓縮檔名未能決定", [&] { run.zipName = newZipName(session); })) return false;
    const int workers = passWorkers(session);
    if (workers > 1 && stores.size() > 1) {
        exportTogether(run, stores, workers);
        return true;
    }
    std::vector<size_t> all(stores.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    exportOneByOne(run, stores, all);
    return true;
}

void payments(PassRun& run) {
    if (run.lostHeadOffice) {
        run.report.failed.push_back({"", "", std::string("訂金付款檔") + kHeadOfficeLost});
        return;
    }
    Report paid = GenPayFile(run.session, run.zipName);
    // The payment run's stop is no stop of the pass: the store-days went.
    if (paid.stop != Report::Stop::None) run.report.failed.push_back({"", "", "訂金付款檔未完成: " + paid.stopped});
    paid.stop = Report::Stop::None;
    paid.stopped.clear();
    run.report.merge(paid);
    WriteFGLog(run.session, "傳送資料", "開始傳送交易檔案");
    WriteLog(run.session, "開始傳送交易檔案");
}

void finish(PassRun& run, const std::string& checkTime) {
    Session& session = run.session;
    if (run.report.stop != Report::Stop::None) {
        // Nothing went out for want of the head office: no new "last sent" time.
        WriteLog(session, "****本次作業未完成****: " + run.report.stopped);
        return;
    }
    if (run.report.unreachableStores() > 0 && run.report.count("stores reached") == 0) {
        // Tried and reached no store (the stores' server down, say): nothing
        // was sent, whether or not anything was due.
        const std::string why = "無法連線任何一家分店的資料庫,本次沒有傳送資料";
        run.report.failed.push_back({"", "", why});
        WriteLog(session, "****本次作業未完成****: " + why);
        return;
    }
    if (run.o.showLastCheckTime) run.o.showLastCheckTime(checkTime);
    try {
        saveSetting(kUserApp, session.env.baseName, "LastCheckTime", checkTime);
    } catch (const std::exception& e) {
        LogError(session, kTag, e);
        run.report.notes.push_back("上次轉檔時間未能保存: " + asError(e).description());
    }
    if (run.o.showCheckTime) run.o.showCheckTime("");
    WriteFGLog(session, "系統", "****本次作業完成****");
    WriteLog(session, "****本次作業完成****");
}

Report runPass(Session& session, const PassOptions& o) {
    Report report;
    report.command = "pass";
    WorkingFlag working(o.scheduler);
    PassRun run(session, o, report);
    if (!openHeadOffice(run)) return report;
    try {
        // A data folder that cannot be one (a file, a link to nothing) ends the pass before anything.
        dataFolder(session, setting(session, "OrderDir"));
    } catch (const std::exception& e) {
        LogError(session, kTag, e);
        report.stopAt(Report::Stop::Error, asError(e).description());
        return report;
    }
    prepare(run);
    const std::string checkTime = formatDate(session.now(), "YYYY/MM/DD HH:mm:SS");
    if (o.showCheckTime) o.showCheckTime(checkTime);
    seed(run);
    if (exportStores(run)) {
        if (run.cancelled()) {
            report.cancelled = true;
            return report;
        }
        payments(run);
    }
    finish(run, checkTime);
    return report;
}

}  // namespace

Report ServiceWorking(Session& session, const PassOptions& o) {
    const std::string start = formatDate(session.now(), "YYYY/MM/DD HH:mm:SS");
    Report report;
    try {
        report = runPass(session, o);
    } catch (const std::exception& e) {
        LogError(session, kTag, e);
        report.command = "pass";
        report.stopAt(stopOf(e), asError(e).description());
    }
    // What a monitor reads: the pass's times and result, then the figures after it.
    try {
        savePassRecord(session, passRecord(session, start, report));
    } catch (const std::exception& e) {
        LogError(session, kTag, e);
        report.notes.push_back(session.env.baseName + ".RESULT 未能寫入: " + asError(e).description());
    }
    writeMetricsFile(session);
    return report;
}

std::string passSummary(const Report& r) {
    if (r.stop == Report::Stop::HeadOfficeBusy) return "另一套 Kestro 正在使用此總部資料庫轉檔,本次沒有轉出任何資料";
    if (r.stop != Report::Stop::None && r.count("stores") == 0) return r.stopped + ",本次沒有轉出任何資料";
    // Failed: tried and failed. The days of stores out of reach were not
    // tried: they are counted apart and stay due, as the status page counts.
    std::string s = "本次結果: 分店 " + std::to_string(r.count("stores")) + " 家, 轉出 " +
                    std::to_string(r.count("store-days")) + " 個店日, 失敗 " + std::to_string(r.failedDays()) +
                    " 個店日, 無法連線分店 " + std::to_string(r.unreachableStores()) + " 家";
    if (r.unreachableDays() > 0) s += "(" + std::to_string(r.unreachableDays()) + " 個店日待轉)";
    if (!r.waiting.empty()) s += ", 已標記,待歸檔 " + std::to_string(r.waiting.size()) + " 批";
    for (const auto& f : r.failed)
        if (f.date.empty()) s += ", " + (f.store.empty() ? f.why : "分店" + f.store + ": " + f.why);
    if (r.stop != Report::Stop::None) s += ", 中途停止: " + r.stopped;
    if (r.cancelled) s += " (作業中止)";
    return s;
}

}  // namespace kestro
