/*
 * Builds the status views of ERPLog: per-store counts, per-store lists of due and failed days, and
 * a grid of stores by the most recent stored dates. All three use dueCondition over the BeginDate
 * setting, so "due" means the same in each. Pending hand-offs in the order folder become waiting
 * batches; a day batch whose ERPLog row already says OK is moved out of "done" and shown as
 * waiting. statusGrid calls storeStatus for its totals and earlierDays, which calls storeDays,
 * before filling its cells from statusGridSql.
 */
#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/export/service/status.h"

#include "core/app/env.h"

#include <algorithm>
#include <map>

#include "core/db/codes.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"
#include "core/db/connect.h"
#include "core/db/stores.h"
#include "core/db/dialect.h"
#include "core/util/datetime.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

// The setting is returned only when parseDate accepts it; otherwise the result is empty, meaning
// no lower limit, and the trimmed text is handed back through notADate when the caller asks for
// it.
std::string beginDateSetting(Session& session, std::string* notADate) {
    std::string begin = setting(session, "BeginDate");
    if (parseDate(begin)) return begin;
    if (notADate) *notADate = trim(begin);
    return {};
}

std::string beginDateWarning(const std::string& notADate) {
    return "BeginDate=" + notADate + " 不是日期,不限制起始日期";
}

// Rows with any Remark but 'OK' are due, failed ones included; by SQL comparison rules a null
// Remark is not due.
std::string dueCondition(Session& session, const std::string& beginDate) {
    std::string cond = "Remark <> 'OK' ";
    if (!beginDate.empty()) cond += "   and opdate >= " + QuotDate(session, beginDate);
    return cond;
}

// One store's due dates, oldest first; a non-empty beforeDay keeps only dates strictly before it.
std::string dueDaysSql(Session& session, const std::string& storeId, const std::string& beginDate,
                       const std::string& beforeDay) {
    std::string before = beforeDay.empty() ? std::string() : "   and opdate < " + QuotDate(session, beforeDay);
    return "select distinct opdate from ERPLog  where storeID = " + QuotStr(storeId) + "   and " +
           dueCondition(session, beginDate) + before + " order by opdate ";
}

// Each pending hand-off becomes one batch; files no longer in the folder are left out, and a day's
// date is rewritten as YYYY-MM-DD when it parses, kept as written otherwise.
std::vector<WaitingBatch> waitingBatches(Session& session, std::vector<std::string>* unreadable) {
    std::vector<WaitingBatch> out;
    const std::string folder = dataFolder(session, setting(session, "OrderDir"));
    for (HandOff& h : pendingHandOffs(folder, unreadable)) {
        WaitingBatch b;
        b.why = h.why;
        // Those archived already are no longer waiting.
        for (const auto& f : h.files)
            if (fileKind(folder + f.first) != FileKind::Missing) b.files.push_back(f.first);
        switch (h.mark) {
            case HandOff::Mark::Day: {
                b.kind = "day";
                b.storeId = h.keys["store"];
                auto d = parseDate(h.keys["date"]);
                b.day = d ? formatDate(*d, "YYYY-MM-DD") : h.keys["date"];
                break;
            }
            case HandOff::Mark::Orders: b.kind = "orders"; break;
            case HandOff::Mark::Payments:
                b.kind = "payments";
                b.account = h.keys["account"];
                break;
        }
        out.push_back(std::move(b));
    }
    return out;
}

namespace {

// The waiting days whose mark is in ERPLog: done but for their archives.
std::vector<const WaitingBatch*> markedWaitingDays(Session& session, const std::vector<WaitingBatch>& waiting) {
    // One head-office query per day batch; a batch counts only when its first row's Remark is
    // exactly OK. The result points into waiting, which must outlive it.
    std::vector<const WaitingBatch*> out;
    for (const WaitingBatch& b : waiting) {
        if (b.kind != "day") continue;
        Rowset rs = headOffice(session)->query(dayMarkedSql(QuotDate(session, b.day), b.storeId));
        if (!rs.empty() && rs[0].text("Remark") == "OK") out.push_back(&b);
    }
    return out;
}

}  // namespace

std::vector<StoreStatus> storeStatus(Session& session, const std::vector<WaitingBatch>& waiting) {
    const std::string due = dueCondition(session, beginDateSetting(session));
    Rowset rs = headOffice(session)->query(storeStatusSql(due));
    // Stores the code table gives one number: the later ones stand back.
    const std::map<std::string, std::string> clash = storeNumberClashes(session, *headOffice(session));
    std::vector<StoreStatus> out;
    for (const Row& r : rs) {
        StoreStatus s;
        s.storeId = r.text("StoreID");
        // nullId keeps a null StoreID apart from a text ID, so later matches skip it.
        s.nullId = r.isNull("StoreID");
        s.undated = static_cast<long>(r.num("undated"));
        s.due = static_cast<long>(r.num("due"));
        s.failed = static_cast<long>(r.num("failed"));
        s.done = static_cast<long>(r.num("done"));
        s.firstDue = r.text("firstdue");
        s.lastDate = r.text("lastdate");
        if (auto it = clash.find(trim(s.storeId)); it != clash.end()) s.problem = it->second;
        out.push_back(std::move(s));
    }
    // A store refused for an ID another's cannot be told from is shown, days or none.
    for (const auto& [id, why] : storeIdClashes(*headOffice(session))) {
        auto it =
            std::find_if(out.begin(), out.end(), [&](const StoreStatus& s) { return !s.nullId && s.storeId == id; });
        if (it == out.end()) {
            StoreStatus s;
            s.storeId = id;
            it = out.insert(out.end(), std::move(s));
        }
        it->problem = why;
    }
    // Each marked batch moves one day from done to waiting at the first matching store with done
    // above zero: done 3 and one batch give done 2, waiting 1.
    for (const WaitingBatch* b : markedWaitingDays(session, waiting)) {
        for (StoreStatus& s : out) {
            if (s.nullId || trim(s.storeId) != b->storeId || s.done == 0) continue;
            --s.done;
            ++s.waiting;
            break;
        }
    }
    return out;
}

std::map<std::string, StoreDays> storeDays(Session& session, const std::vector<WaitingBatch>& waiting) {
    const std::string due = dueCondition(session, beginDateSetting(session));
    Rowset rs = headOffice(session)->query(storeDaysSql(due));
    std::map<std::string, StoreDays> out;
    for (const Row& r : rs) {
        // A row without a date is no business date to list (StoreStatus counts it).
        if (r.isNull("OPDate")) continue;
        // Null IDs share one key of their own, so they never merge with a real store.
        StoreDays& d = out[storeKey(r.text("StoreID"), r.isNull("StoreID"))];
        // Only the first ten characters of the date text are listed.
        const std::string day = leftChars(r.text("OPDate"), 10);
        if (r.num("due") != 0) d.due.push_back(day);
        if (r.num("failed") != 0) d.failed.push_back(day);
    }
    for (const WaitingBatch* b : markedWaitingDays(session, waiting)) {
        // Keys are matched trimmed; a store with no due or failed rows gets a new entry under the
        // batch's store ID.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return trim(e.first) == b->storeId; });
        StoreDays& d = it == out.end() ? out[b->storeId] : it->second;
        d.waiting.push_back(b->day);
    }
    return out;
}

std::string storeKey(const std::string& storeId, bool nullId) { return nullId ? std::string("\x01") : storeId; }

std::string storeStatusSql(const std::string& due) {
    // due is spliced in twice: once to count due rows and once for firstdue, the earliest due
    // date; undated counts rows with a null OPDate.
    return "select StoreID, "
           "sum(case when OPDate is null then 1 else 0 end) as undated, "
           "sum(case when " +
           due +
           " then 1 else 0 end) as due, "
           "sum(case when Remark = '轉檔錯誤' then 1 else 0 end) as failed, "
           "sum(case when Remark = 'OK' then 1 else 0 end) as done, "
           "min(case when " +
           due +
           " then OPDate end) as firstdue, "
           "max(LastDate) as lastdate "
           "from ERPLog group by StoreID order by StoreID";
}

std::string storeDaysSql(const std::string& due) {
    // max over a store-day's rows gives 1 when any duplicate row is due or failed.
    return "select StoreID, OPDate, "
           "max(case when " +
           due +
           " then 1 else 0 end) as due, "
           "max(case when Remark = '轉檔錯誤' then 1 else 0 end) as failed "
           "from ERPLog where (" +
           due +
           ") or Remark = '轉檔錯誤' "
           "group by StoreID, OPDate order by StoreID, OPDate";
}

std::string storedDaysSql() {
    // Newest first, so statusGrid can stop reading after the wanted number of dates.
    return "select distinct OPDate from ERPLog where OPDate is not null order by OPDate desc";
}

std::string statusGridSql(const std::string& due, const std::string& qFirstDay) {
    return "select StoreID, OPDate, ExportCount, LastDate, Remark, "
           "case when Remark = 'OK' then 1 when Remark = '轉檔錯誤' then 3 when " +
           due +
           " then 2 else 0 end as state "
           "from ERPLog where OPDate >= " +
           qFirstDay;
}

std::string passStoreListSql() { return "Select StoreID , compno from store  order by zoneno , listno , storeid "; }

namespace {

// ERPLog may hold a store-day twice: the cell shows the worse.
int severity(StoreDay::State s) {
    // Higher means worse; None scores 0, so any real state replaces an empty cell.
    switch (s) {
        case StoreDay::State::Failed: return 5;
        case StoreDay::State::Waiting: return 4;
        case StoreDay::State::Due: return 3;
        case StoreDay::State::Idle: return 2;
        case StoreDay::State::Done: return 1;
        case StoreDay::State::None: break;
    }
    return 0;
}

// Dates become YYYY/MM/DD, so plain string comparison orders them by day; an unparsable date gives
// an empty key, which callers skip.
std::string dayKey(const std::string& stored) {
    auto d = parseDate(stored);
    return d ? formatDate(*d, "YYYY/MM/DD") : std::string();
}

// What is due before the grid's first day: an unreachable store's older
// days are otherwise out of sight.
void earlierDays(Session& session, const std::vector<WaitingBatch>& waiting, StatusGrid& grid) {
    std::map<std::string, size_t> storeAt;
    for (size_t i = 0; i < grid.stores.size(); ++i) storeAt.emplace(grid.stores[i], i);
    // front() needs at least one grid day; statusGrid returns before calling this when there are
    // none.
    const std::string first = grid.days.front();
    for (const auto& [key, d] : storeDays(session, waiting)) {
        auto s = storeAt.find(trim(key));
        if (s == storeAt.end()) continue;
        EarlierDays& e = grid.earlier[s->second];
        for (const std::string& day : d.due)
            if (std::string k = dayKey(day); !k.empty() && k < first) e.days.push_back(k);
        for (const std::string& day : d.failed)
            if (std::string k = dayKey(day); !k.empty() && k < first) ++e.failed;
        std::sort(e.days.begin(), e.days.end());
    }
}

}  // namespace

StatusGrid statusGrid(Session& session, int days) {
    StatusGrid grid;
    ConnPtr hq = headOffice(session);
    for (const Row& r : hq->query(passStoreListSql())) grid.stores.push_back(trim(r.text("StoreID")));

    std::vector<std::string> stored;
    for (const Row& r : hq->query(storedDaysSql())) {
        // A days of 0 yields no columns; a negative count never matches, so every stored date is
        // kept.
        if (static_cast<int>(stored.size()) == days) break;
        stored.push_back(r.text("OPDate"));
    }
    // Reversed so the columns run from oldest to newest.
    std::reverse(stored.begin(), stored.end());
    for (const std::string& d : stored) grid.days.push_back(dayKey(d));
    // Every cell starts in the default state until a row or a waiting batch fills it.
    grid.cells.assign(grid.stores.size(), std::vector<StoreDay>(grid.days.size()));
    grid.earlier.assign(grid.stores.size(), {});
    const std::vector<WaitingBatch> waiting = waitingBatches(session);
    // The counts are kestro-cli status's, over every date, not the grid's cells.
    for (const StoreStatus& s : storeStatus(session, waiting)) {
        grid.done += s.done;
        grid.due += s.due;
        grid.failed += s.failed;
        grid.waiting += s.waiting;
    }
    // With no stored dates the grid keeps its stores and totals but has no columns, and
    // earlierDays must not run.
    if (stored.empty()) return grid;
    earlierDays(session, waiting, grid);

    std::map<std::string, size_t> storeAt, dayAt;
    for (size_t i = 0; i < grid.stores.size(); ++i) storeAt.emplace(grid.stores[i], i);
    for (size_t i = 0; i < grid.days.size(); ++i) dayAt[grid.days[i]] = i;

    // The same "due" as the pass and kestro-cli status.
    const std::string due = dueCondition(session, beginDateSetting(session));
    // Rows from the oldest shown day on; those of stores outside the store list or of dates
    // outside the columns are skipped below.
    Rowset rows = hq->query(statusGridSql(due, QuotDate(session, stored.front())));
    for (const Row& r : rows) {
        auto s = storeAt.find(trim(r.text("StoreID")));
        auto d = dayAt.find(dayKey(r.text("OPDate")));
        if (s == storeAt.end() || d == dayAt.end()) continue;
        StoreDay cell;
        const int state = static_cast<int>(r.num("state"));
        // State codes from statusGridSql: 1 OK, 2 due, 3 failed, anything else idle.
        cell.state = state == 1   ? StoreDay::State::Done
                     : state == 2 ? StoreDay::State::Due
                     : state == 3 ? StoreDay::State::Failed
                                  : StoreDay::State::Idle;
        cell.exportCount = static_cast<long>(r.num("ExportCount"));
        cell.lastDate = r.text("LastDate");
        cell.remark = r.text("Remark");
        StoreDay& held = grid.cells[s->second][d->second];
        // When ERPLog holds a store-day twice, the row with the higher severity wins.
        if (severity(cell.state) > severity(held.state)) held = std::move(cell);
    }
    for (const WaitingBatch* b : markedWaitingDays(session, waiting)) {
        auto s = storeAt.find(b->storeId);
        auto d = dayAt.find(dayKey(b->day));
        if (s == storeAt.end() || d == dayAt.end()) continue;
        StoreDay& cell = grid.cells[s->second][d->second];
        // Only a Done cell turns Waiting; a duplicate that left it Due or Failed keeps that state.
        if (cell.state == StoreDay::State::Done) cell.state = StoreDay::State::Waiting;
    }
    return grid;
}

}  // namespace kestro
