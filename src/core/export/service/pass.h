#pragma once
// The daily service pass: seed ERPLog from m_check, then export every due
// business date of every store, then the deposit payment file.
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include "core/app/report.h"
#include "core/app/session.h"
#include "core/db/connect.h"

namespace kestro {

class Scheduler;

struct PassOptions {
    // The running scheduler: its busy flag is set and its ticks held while
    // the pass runs. May be null (a pass run by hand).
    Scheduler* scheduler = nullptr;
    // Checked between store-days; set by a stop request (a signal).
    const std::atomic<bool>* cancel = nullptr;
    // The window's two boxes: the time of this pass and of the last one.
    std::function<void(const std::string&)> showCheckTime;
    std::function<void(const std::string&)> showLastCheckTime;
    // A pass made up after its daily minute: only business dates before
    // the day it runs on go out (a store may still be selling today).
    bool leaveToday = false;
};

// The report: the stores, the store-days exported, failed (with why),
// waiting in the journal, and those of stores that could not be reached
// (each due day named); stopped when the head office could not be reached,
// was busy, or its store list could not be read.
Report ServiceWorking(Session& session, const PassOptions& options = {});

struct SeedResult {
    bool read = true;  // false: the query over m_check failed (logged)
    int added = 0;
    int failed = 0;  // rows whose check or insert failed (logged)
    int noDate = 0;  // rows without a business date, skipped
    // False when workers were asked for and none could open a head-office
    // link of its own (a connection limit): the rows went one at a time.
    bool workersReached = true;
};

// Adds an ERPLog row for every store and date of m_check that has none.
// Rows without a date are skipped and said in one line; so are the rows of
// skipStores (stores refused for an ID another's cannot be told from).
SeedResult CheckOPDate(Session& session, const std::set<std::string>& skipStores = {});

// The store-days of m_check that ERPLog has no row for, from BeginDate on
// (qBeginDate: its SQL literal, or empty for no limit); and one ERPLog row.
std::string missingDaysSql(const std::string& qBeginDate);
std::string erpLogRowSql(const std::string& qDate, const std::string& storeId);

// The pass's outcome in one line for the operator: store-days exported and
// failed (those of unreachable stores too), stores unreachable, what waits,
// or why nothing ran.
std::string passSummary(const Report& report);
// Why a pass stopped before anything when the head office could not be reached.
inline constexpr const char* kHeadOfficeUnreachable = "無法連線總部資料庫 HQX";

// The per-user setting holding the time of the last finished pass.
std::string lastCheckTime(Session& session);
// The per-user setting holding when the last daily pass started, which
// decides whether today's is still due.
std::string lastPassStart(Session& session);
void saveLastPassStart(Session& session, const std::string& when);
// The start a service with no pass on record waits from; "" when none.
std::string waitingSince(Session& session);
// Saving "" removes it.
void saveWaitingSince(Session& session, const std::string& when);

}  // namespace kestro
