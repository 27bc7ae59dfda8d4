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

// The due business dates of one store, oldest first; with beforeDay, only
// those before it.
std::string dueDaysSql(Session& session, const std::string& storeId, const std::string& beginDate,
                       const std::string& beforeDay = "");

// A batch whose files are journaled but not yet archived: marked (or its
// mark still to be decided) and not done until the next sweep archives it.
struct WaitingBatch {
    std::string kind;     // "day", "orders", "payments"
    std::string storeId;  // a day's store
    std::string day;      // a day's date, YYYY-MM-DD
    std::string account;  // a payment batch's account
    std::vector<std::string> files;
    std::string why;  // the last archive failure, when one was met
};

// What waits in the data folder's journal; entries that cannot be read are
// named in unreadable. Changes nothing. Throws when the journal folder
// cannot be read (a link in its place).
std::vector<WaitingBatch> waitingBatches(Session& session, std::vector<std::string>* unreadable = nullptr);

struct StoreStatus {
    std::string storeId;  // "" for NULL too: nullId tells them apart
    bool nullId = false;
    long undated = 0;  // rows without a business date: never exported
    long due = 0;
    long failed = 0;       // remark '轉檔錯誤'
    long done = 0;         // remark 'OK', its files archived
    long waiting = 0;      // remark 'OK', its files still in the journal
    std::string firstDue;  // the oldest due date as stored, or empty
    std::string lastDate;  // the last export attempt, or empty
    // Why its days cannot go out until the setup is mended (another store
    // has its store number), or empty.
    std::string problem;
};

// Per store, from ERPLog on the head office, a day whose files wait in the
// journal counted as waiting, not done. Throws on a database error.
std::vector<StoreStatus> storeStatus(Session& session, const std::vector<WaitingBatch>& waiting = {});

// The business dates behind the due and failed counts, oldest first, each
// once, as its first ten characters (YYYY-MM-DD).
struct StoreDays {
    std::vector<std::string> due;
    std::vector<std::string> failed;
    std::vector<std::string> waiting;  // marked, their files still in the journal
};

// The key of a store in storeDays: its ID, or one of its own for a NULL ID.
std::string storeKey(const std::string& storeId, bool nullId);
// Per store (storeKey), from ERPLog; a store with neither has no entry;
// rows without a date are left out. Throws on a database error.
std::map<std::string, StoreDays> storeDays(Session& session, const std::vector<WaitingBatch>& waiting = {});
// The stores in the order the pass takes them: StoreID, compno.
std::string passStoreListSql();

// The statements behind the three: due is dueCondition's.
std::string storeStatusSql(const std::string& due);
std::string storeDaysSql(const std::string& due);
std::string storedDaysSql();
// The grid's rows from its first day on (qFirstDay: an SQL literal).
std::string statusGridSql(const std::string& due, const std::string& qFirstDay);

// One store on one business date, as ERPLog holds it.
struct StoreDay {
    enum class State {
        None,     // no ERPLog row
        Done,     // remark 'OK'
        Due,      // due (dueCondition) and not failed
        Failed,   // remark '轉檔錯誤'
        Idle,     // a row that is neither: a NULL remark, or before BeginDate
        Waiting,  // marked 'OK', its files still in the journal
    };
    State state = State::None;
    long exportCount = 0;
    std::string lastDate;  // as stored, or empty
    std::string remark;
};

// A store's due days before the grid's first day.
struct EarlierDays {
    std::vector<std::string> days;  // "YYYY/MM/DD", oldest first; failed ones too
    long failed = 0;
};

// Stores (the pass's order) by the last business dates of ERPLog.
struct StatusGrid {
    std::vector<std::string> stores;
    std::vector<std::string> days;             // "YYYY/MM/DD", oldest first
    std::vector<std::vector<StoreDay>> cells;  // [store][day]
    std::vector<EarlierDays> earlier;          // [store]
    // The whole of ERPLog, as kestro-cli status counts it: due includes failed.
    long done = 0, due = 0, failed = 0, waiting = 0;
};

// From ERPLog and the store table on the head office, for the last `days`
// dates ERPLog knows. Throws on a database error.
StatusGrid statusGrid(Session& session, int days = 14);

}  // namespace kestro
