#pragma once
// The statements of the ten transaction files, one builder each. A date
// comes as its SQL literal (QuotDate), a store as its StoreID.
#include <string>
#include <utility>
#include <vector>

#include "core/db/batch.h"

namespace kestro::txn {

// Sections 1-4, on the head office.
std::string porqSql(const std::string& storeId, const std::string& qDate);
std::string pormSql(const std::string& storeId, const std::string& qOrderDate);
std::string pokfSql(const std::string& storeId, const std::string& qDate);
std::string pokmSql(const std::string& storeId, const std::string& qDate);

// The sales check file, on the store.
std::string checksAndItemsSql(const std::string& qDate);
// What an item row of checksAndItemsSql says of its item (TxFlags).
enum TxItemFlag : int {
    kTxShown = 1,        // not a separator line
    kTxInItemSum = 2,    // shown, price >= 0
    kTxPositiveQty = 4,  // shown, qty > 0
    kTxDeposit = 8,      // an order deposit
    kTxQCard = 16,       // a Q card top-up
    kTxDo = 32,          // price < 0 with refkptype
    kTxDeduct = 64,      // price < 0 without
    kTxOrderRef = 128,   // a deposit or pick-up with price <= 0
};
std::string txItemNamesSql(const std::string& qDate);
std::string txOrderRemarksSql(const std::string& qDate);

// Sections 6-10, on the store. A transfer group is a (Remark, ProdID) pair.
std::string poisSql(const std::string& qDate);
std::string poxcSql(const std::string& qDate);
std::string poioGroupsSql(const std::string& qDate);
std::string poioRowsSql(const std::vector<std::pair<std::string, std::string>>& groups, const std::string& qDate);
std::string portSql(const std::string& qDate);
std::string pokwSql(const std::string& qDate);

// An order of the head office, when it was not asked in a batch.
std::string orderHeaderSql(const std::string& orderNo);
std::string orderPaySql(const std::string& orderNo);
// The orders the sales check file settles, asked in one batch.
BatchQuery txOrdersBatch();

}  // namespace kestro::txn
