#pragma once
// Re-export of one business date, for one store or all stores, or only the
// customer orders of that order date.
#include <string>

#include "core/app/report.h"
#include "core/app/session.h"
#include "core/export/orders/orders.h"

namespace kestro {

struct ReExportRequest {
    std::string date;     // the chosen date text (empty selects nothing)
    std::string storeId;  // empty: every store of the date
    enum class What { Days, OrdersOnly } what = What::Days;
};

// Sets the date's ERPLog rows due again and exports each, under a fresh
// archive name; or only the customer orders of that order date. The report:
// the store-days "selected" and exported, failed, unreachable, waiting;
// stopped at a store without a catalog name, a store not in table store, or
// an error.
Report reExportDay(Session& session, const ReExportRequest& request);

// What the window says of a re-export that did not end well: the store-days
// exported, failed and unreachable, and where the errors are. Empty when it
// did.
std::string reExportSummary(const Report& report, ReExportRequest::What what = ReExportRequest::What::Days);

}  // namespace kestro
