#pragma once
// The records of one sales check: the 32-field header and one 14-field detail
// per item, with the discount spread over the items. Pure arithmetic; the
// SQL that gathers a check lives in the TX section.
#include <functional>
#include <string>
#include <vector>

#include "core/export/record.h"

namespace kestro::txn {

struct TxItem {
    std::string name;
    double price = 0;
    double qty = 0;
    double amt = 0;
    std::string remark;  // carries the order number of order items
    std::string delMark;
};

// One check with everything the database said about it.
struct TxCheck {
    // From the ocheck row.
    std::string checkNo, billTime, tax, shiftId, userId, posId, vipno, payType;
    double checkAmt = 0, service = 0, discount = 0, cashAmt = 0, payAmt3 = 0;
    // From the sums over its items.
    double itemSum = 0;           // amt of items with price >= 0
    bool hasPositiveQty = false;  // an item with qty > 0: an S check
    bool hasOrderRef = false;     // a deposit or pick-up item with price <= 0
    double orderRefAmt = 0;
    std::string orderRefRemark;
    double depositSum = 0, qCardSum = 0;
    double doSum = 0, deductSum = 0;  // price < 0 with and without refkptype
    // The customer order the check settles, when found.
    bool orderFound = false;
    std::string orderPayType, orderVipNo;
    std::vector<TxItem> items;  // in listno order, without separator lines
};

// What the records need from the head office, one call per item.
struct TxLookups {
    std::function<std::string(const std::string& name)> itemCode;
    std::function<std::string(const std::string& name)> itemRemark;
    // Order store number and pick-up store number of a customer order.
    std::function<void(const std::string& orderNo, std::string& orderStore, std::string& pickupStore)> orderStore;
};

// The header of a check and what its items need from it.
struct TxHeader {
    Record record;
    double doAmt = 0;
    double deductAmt = 0;
    bool sCheck = true;
    double checkAmt = 0;  // signed as written
    double itemSum = 0;   // signed as written
};

// Where the item step puts what it makes, as it makes it.
struct TxSink {
    std::function<void(const Record& record)> detail;
    std::function<void(const std::string& line)> log;  // operation-log lines
};

// Both steps' records, each as its line.
struct TxRecords {
    std::string header;
    std::vector<std::string> details;
    std::vector<std::string> logLines;  // for the operation log, in order
    double doAmt = 0;
    double deductAmt = 0;
};

// The order number a check or order item refers to: its remark without the
// first three characters.
std::string orderNoOf(const std::string& remark);

// The H record; written before the check's items are read.
TxHeader buildHeader(const TxCheck& check, const std::string& storeNo, const std::string& ymd);

// The D records of check.items, one by one into the sink, with the
// negative-quantity lines as they arise and the total check at the end.
void buildItems(const TxCheck& check, const TxHeader& header, const std::string& storeId, const TxLookups& lookups,
                const TxSink& sink);

// Both steps, collected.
TxRecords buildCheck(const TxCheck& check, const std::string& storeId, const std::string& storeNo,
                     const std::string& ymd, const TxLookups& lookups);

}  // namespace kestro::txn
