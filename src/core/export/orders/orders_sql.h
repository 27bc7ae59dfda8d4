#pragma once
// The statements of the order, payment and re-export commands, one builder
// each. A date comes as its SQL literal (QuotDate).
#include <string>

#include "core/db/batch.h"

namespace kestro {

// Customer orders. The orders due are those of ordersWhere: shipped since
// the day before (automatic), or of one order date.
std::string ordersWhere(bool automatic, const std::string& qDate);
std::string orderStoresSql(const std::string& where);
std::string storeOrdersSql(const std::string& where, const std::string& storeId);
BatchQuery orderLinesBatch();
BatchQuery shipTermBatch();
std::string shipTermSql(const std::string& shipTerm);
std::string orderItemCodeSql(const std::string& itemName);
// rno is the row's number as formatted by num().
std::string orderMarkSql(const std::string& qStamp, const std::string& sendTime, const std::string& rno);

// Deposit payments. cond is paymentAccountCond's, possibly with a store's.
std::string paymentClaimSql();
std::string paymentAccountsSql();
std::string paymentUnclaimSql(const std::string& cond);
std::string paymentStoresSql(const std::string& accountCond);
BatchQuery paymentRowsBatch(const std::string& accountCond);
// stamp is the quoted send mark.
std::string paymentStampSql(const std::string& quotedStamp, const std::string& accountCond);

// Re-export of a date; storeCond is empty or " and storeid = ..." (reExportStoreCond).
std::string reExportStoreCond(const std::string& storeId);
std::string storeKnownSql(const std::string& storeId);
std::string reExportResetSql(const std::string& qDate, const std::string& storeCond);
std::string reExportDaysSql(const std::string& qDate, const std::string& storeCond);

}  // namespace kestro
