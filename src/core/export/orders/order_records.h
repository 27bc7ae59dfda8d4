#pragma once
// The records of one customer order: a 27-field header and a 12-field line
// per item. Pure; the SQL that gathers an order lives in the export.
#include <functional>
#include <string>

#include "core/export/record.h"

namespace kestro {

// A po_h row as the records read it (texts as stored).
struct PoOrder {
    std::string orderNo, orderType, payType, vipno, custName;
    std::string orderDate, fileDate, shipDate, shipTime, shipTerm;
    std::string shipCustName, shipTel, tel, shipAddr, addr;
    std::string remark, userId, status;
    double payedAmt = 0;
};

// What the header needs from the head office.
struct PoLookups {
    std::function<std::string(const std::string& orderType)> orderTypeDscp;  // "" when none
    std::function<std::string(const std::string& userId)> clerkName;         // "" when none
    // The pick-up store of a ship term other than 1-4 and 16 (see pickUpStore).
    std::function<std::string(const std::string& shipTerm)> shipTermStore;
};

// "2" shipped, "3" picked up, "0" for whatever else the ERP cannot be told.
std::string fulfilmentState(const std::string& status);

// The amount paid, in the column of its pay type ("0" in the others):
// fields 16 to 22 of the header.
std::string paidWhen(const std::string& payType, const std::string& paid, std::initializer_list<const char*> types);

// Ship date as YYYYMMDD, the ship time without ":", and "00". A ship date
// that is not a date is a type mismatch (error 13).
std::string pickUpTime(const std::string& shipDate, const std::string& shipTime);

// Where the order is picked up: blank for the head office's own terms,
// the order's store for 1 and 4, else what the lookup says.
std::string pickUpStore(const std::string& shipTerm, const std::string& storeNo, const PoLookups& look);

// The header record. Dates that are not dates throw error 13.
Record orderHeaderRecord(const PoOrder& o, const std::string& storeNo, const PoLookups& look);

// The order's discount percentage: the column as a number, 100 when empty.
double orderDiscount(const std::string& discountColumn);

// A line record; net is Amt × discount / 100 rounded half up.
Record orderLineRecord(long lineNo, const std::string& itemCode, const std::string& itemRemark, double qty,
                       double price, double amt, double discount, const std::string& lineRemark);

// The sendtime a mark leaves: the minutes the order was sent in, the last
// one added, cut to the last 100 characters and trimmed, as po_h will hold
// it (the sweep compares it exactly). It always differs from old: the sweep
// tells by it whether the mark went through.
std::string nextSendTime(const std::string& old, const std::string& minute);

}  // namespace kestro
