/*
 * Builds the text records of one customer order. fulfilmentState, paidWhen, pickUpTime and
 * pickUpStore each compute one header field from PoOrder values, and orderHeaderRecord joins them
 * with the PoLookups answers into the header. orderLineRecord builds each item's line with its
 * discounted net. Date columns go through dateOf, so a text that is not a date throws a
 * type-mismatch Error instead of leaving a field empty. nextSendTime computes the sendtime text
 * that a mark writes back.
 */
#include "core/export/orders/order_records.h"

#include "core/export/record.h"
#include "core/export/staging/staging.h"
#include "core/util/datetime.h"
#include "core/util/error.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// column is used only to name the field in the error text, next to the quoted value.
DateTime dateOf(const std::string& value, const char* column) {
    auto d = parseDate(value);
    if (!d) throw Error(kErrTypeMismatch, std::string("Type mismatch: ") + column + " '" + value + "' is not a date");
    return *d;
}

}  // namespace

std::string fulfilmentState(const std::string& status) {
    // rfind at position 0 is a prefix test, so any status that starts with 已出貨 counts as shipped,
    // while 已取貨 must match exactly.
    if (status.rfind("已出貨", 0) == 0) return "2";
    if (status == "已取貨") return "3";
    // "已付訂", empty, and whatever else: not shipped and not picked up as far
    // as the ERP can be told. A cancelled order says so in its status code.
    return "0";
}

std::string paidWhen(const std::string& payType, const std::string& paid, std::initializer_list<const char*> types) {
    // The first matching type returns paid. A pay type listed in none of the seven calls gets 0 in
    // all of fields 16 to 22, so only field 15 carries the amount.
    for (const char* t : types)
        if (payType == t) return paid;
    return "0";
}

std::string pickUpTime(const std::string& shipDate, const std::string& shipTime) {
    // Example: ship date 2026/03/05 and time 14:30 give 20260305143000. The time is used as given,
    // so a time that has seconds would add two more digits.
    return formatDate(dateOf(shipDate, "ShipDAte"), "YYYYMMDD") + replaceAll(shipTime, ":", "") + "00";
}

std::string pickUpStore(const std::string& shipTerm, const std::string& storeNo, const PoLookups& look) {
    // Terms 2, 3 and 16 give a single space rather than an empty field. Any term not listed, an
    // empty one included, goes to the lookup.
    if (shipTerm == "2" || shipTerm == "3" || shipTerm == "16") return " ";
    if (shipTerm == "1" || shipTerm == "4") return storeNo;
    return look.shipTermStore(shipTerm);
}

Record orderHeaderRecord(const PoOrder& o, const std::string& storeNo, const PoLookups& look) {
    const std::string typeDscp = look.orderTypeDscp(o.orderType);
    std::string clerk = look.clerkName(o.userId);
    // A user id with no clerk name falls back to the id itself.
    if (clerk.empty()) clerk = o.userId;
    const std::string custName = o.custName.empty() ? "(訂貨對象)" : o.custName;
    const std::string paid = num(o.payedAmt);
    // The date comes from OrderDate and the clock time from FileDate. Example: OrderDate
    // 2026/03/05 with a FileDate at 09:12:44 gives 20260305091244.
    const std::string orderTime =
        formatDate(dateOf(o.orderDate, "OrderDate"), "YYYYMMDD") + formatDate(dateOf(o.fileDate, "FileDate"), "HHmmss");
    // "|-|" is the format's own; the values around it may still be mended.
    const Field remark((typeDscp.empty() ? std::string() : typeDscp + "-") + o.remark, "|-|", clerk);
    // Field 4 packs the pay type, zero-padded to two digits, with the last eight characters of
    // vipno. Field 24 is C only for status 已作廢, and that status still gives fulfilment state 0 in
    // field 27.
    return joinFields({
        "H",                                             // 1
        storeNo,                                         // 2
        o.orderNo,                                       // 3
        ZeroPad(o.payType, 2) + rightChars(o.vipno, 8),  // 4 member field
        custName,                                        // 5
        orderTime,                                       // 6
        pickUpTime(o.shipDate, o.shipTime),              // 7
        "1",                                             // 8
        "2",                                             // 9
        o.shipTerm,                                      // 10
        pickUpStore(o.shipTerm, storeNo, look),          // 11
        o.shipCustName + "," + custName,                 // 12
        o.shipTel + "," + o.tel,                         // 13
        o.shipAddr + "," + o.addr,                       // 14
        paid,                                            // 15
        paidWhen(o.payType, paid, {"1"}),                // 16
        paidWhen(o.payType, paid, {"10"}),               // 17
        paidWhen(o.payType, paid, {"19", "13"}),         // 18
        paidWhen(o.payType, paid, {"14"}),               // 19
        paidWhen(o.payType, paid, {"3"}),                // 20
        paidWhen(o.payType, paid, {"15"}),               // 21
        paidWhen(o.payType, paid, {"4"}),                // 22
        remark,                                          // 23
        o.status == "已作廢" ? "C" : "S",                // 24 status code
        "",                                              // 25
        "",                                              // 26
        fulfilmentState(o.status),                       // 27
    });
}

// An empty column means no discount. A non-empty one is read with val, so "90" gives 90.
double orderDiscount(const std::string& discountColumn) { return discountColumn.empty() ? 100 : val(discountColumn); }

Record orderLineRecord(long lineNo, const std::string& itemCode, const std::string& itemRemark, double qty,
                       double price, double amt, double discount, const std::string& lineRemark) {
    // Adding 0.5 before Int rounds the half up. Example: amt 199 at discount 95 gives 189.05, plus
    // 0.5 is 189.55, which gives 189. Amt 10 at discount 85 gives 8.5, plus 0.5 is 9.0, which
    // gives 9.
    const double net = Int(amt * discount / 100 + 0.5);
    // Field 6 shows 0 for the price when the amount is 0. Field 10 is the tax part of the net, and
    // field 11 says whether field 12 holds a remark.
    return joinFields({
        "D",                               // 1
        num(static_cast<double>(lineNo)),  // 2
        itemCode,                          // 3
        itemRemark,                        // 4
        num(qty),                          // 5
        amt == 0 ? "0" : num(price),       // 6
        " ",                               // 7
        num(discount),                     // 8
        num(net),                          // 9
        num(taxPart(net)),                 // 10
        lineRemark.empty() ? "0" : "1",    // 11
        lineRemark,                        // 12
    });
}

std::string nextSendTime(const std::string& old, const std::string& minute) {
    // The minute is appended after a comma, or stands alone when old is empty, and only the last
    // 100 characters are kept, so the oldest minutes drop off the front.
    const std::string next = trim(rightChars(old.empty() ? minute : old + "," + minute, 100));
    // Example: old 202603051200 with minute 202603051205 gives 202603051200,202603051205, which
    // differs from old and is returned as is.
    if (next != old) return next;
    // Full, and sent again within its minute: cut that way it would read as
    // before, and a mark lost on its way would pass for the last one. The
    // cut-off minute in front goes instead (a "," stands before minute).
    return trim(next.substr(next.find(',') + 1));
}

}  // namespace kestro
