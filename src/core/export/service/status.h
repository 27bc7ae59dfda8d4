#pragma once
// Which business days are due, for the pass and for whoever shows the
// bookkeeping: one definition of "due".
#include <map>
#include <string>
#include <vector>

#include "core/app/session.h"

namespace kestro {

struct Dialect;

// BeginDate when it reads as a date, else empty (no lower bound). A value
// that is set but is no date is handed back in notADate, for a warning.
std::string beginDateSetting(Session& session, std::string* notADate = nullptr);

// The warning for such a value.
std::string beginDateWarning(const std::string& notADate);

// An ERPLog row is due when its remark is not 'OK' (a NULL remark never
// compares, so such a row is not due) and it is not before BeginDate.
std::string dueCondition(Session& session, const std::string& beginDate);

// The due business dates of one store, oldest first.
std::string dueDaysSql(Session& session, const std::string& storeId, const std::string& beginDate);

struct StoreStatus {
    std::string storeId;
    long due = 0;
    long failed = 0;        // remark '轉檔錯誤'
    long done = 0;          // remark 'OK'
    std::string firstDue;   // the oldest due date as stored, or empty
    std::string lastDate;   // the last export attempt, or empty
    // Why its days cannot go out until the setup is mended (another store
    // has its store number), or empty.
    std::string problem;
};

// Per store, from ERPLog on the head office. Throws on a database error.
std::vector<StoreStatus> storeStatus(Session& session);

// The business dates behind the due and failed counts, oldest first, each
// once, as its first ten characters (YYYY-MM-DD).
struct StoreDays {
    std::vector<std::string> due;
    std::vector<std::string> failed;
};

// Per store ID, from ERPLog; a store with neither has no entry. Throws on a
// database error.
std::map<std::string, StoreDays> storeDays(Session& session);
// The stores in the order the pass takes them: StoreID, compno.
std::string passStoreListSql();

// The statements behind the three: due is dueCondition's.
std::string storeStatusSql(const std::string& due);
std::string storeNumbersSql(const Dialect& d);
std::string storeDaysSql(const std::string& due);
std::string storedDaysSql();
// The grid's rows from its first day on (qFirstDay: an SQL literal).
std::string statusGridSql(const std::string& due, const std::string& qFirstDay);

// One store on one business date, as ERPLog holds it.
struct StoreDay {
    enum class State {
        None,    // no ERPLog row
        Done,    // remark 'OK'
        Due,     // due (dueCondition) and not failed
        Failed,  // remark '轉檔錯誤'
        Idle,    // a row that is neither: a NULL remark, or before BeginDate
    };
    State state = State::None;
    long exportCount = 0;
    std::string lastDate;  // as stored, or empty
    std::string remark;
};

// Stores (the pass's order) by the last business dates of ERPLog.
struct StatusGrid {
    std::vector<std::string> stores;
    std::vector<std::string> days;               // "YYYY/MM/DD", oldest first
    std::vector<std::vector<StoreDay>> cells;    // [store][day]
    long done = 0, due = 0, failed = 0;          // cells in each state
};

// From ERPLog and the store table on the head office, for the last `days`
// dates ERPLog knows. Throws on a database error.
StatusGrid statusGrid(Session& session, int days = 14);

}  // namespace kestro
