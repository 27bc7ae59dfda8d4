#pragma once
// Re-export of one business date, for one store or all stores, or only the
// customer orders of that order date.
#include <string>

#include "core/app/session.h"
#include "core/export/orders/orders.h"

namespace kestro {

struct ReExportResult {
    enum class Outcome {
        Done,            // "轉檔完成"
        ServiceRunning,  // refused: "請先暫停服務"
        StoppedEarly,    // a store without a catalog name, or an error
        UnknownStore,    // the chosen store is not in table store: nothing was done
    };
    Outcome outcome = Outcome::Done;
    int days = 0;         // store-days the date selected in ERPLog (not in the orders-only run)
    int generated = 0;    // store-days exported successfully
    int failed = 0;       // store-days whose generation failed
    int unreachable = 0;  // store-days whose database could not be reached
    POExportStats orders;  // the orders-only run
    bool allDone() const { return outcome == Outcome::Done && failed == 0 && unreachable == 0; }
};

// What the window says of a re-export that did not end well: the store-days
// exported, failed and unreachable, and where the errors are. Empty when it
// did (allDone()) or was refused before it began.
std::string reExportSummary(const ReExportResult& r, bool ordersOnly);

// date: the chosen date text (empty selects nothing); storeId: empty for all
// stores; serviceRunning: whether the service timer runs (the command refuses).
ReExportResult reExportDay(Session& session, const std::string& date, const std::string& storeId, bool ordersOnly,
                           bool serviceRunning);

}  // namespace kestro
