/*
 * Builds the TX records of one gathered sales check. buildHeader turns a TxCheck into the 32-field
 * H record and the signed amounts in TxHeader. buildItems then walks the check's items, writes one
 * D record per kept item into the sink, spreads the check discount and looks up the stores of
 * order items. buildItems reads the header's signed itemSum and checkAmt and its S/C kind, so
 * buildHeader must run first for the same check. buildCheck runs both steps and collects the lines
 * instead of writing them.
 */
#include "core/export/txn/tx_check.h"

#include <cmath>

#include "core/export/staging/staging.h"
#include "core/export/record.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro::txn {

namespace {

// Sums from the database carry decimal noise once added as doubles.
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }

// The member field: the member string taken from a found order wins; otherwise there is none
// without a vipno. Otherwise it is a two-character code plus the last 8 characters of vipno. With
// cash, the code is "01" when cash pays the whole check and "0X" when it pays part. Without cash,
// the code is "01" for no pay type, "0" plus a one-character type, or else the type's first two
// characters. Example: pay type "5" and vipno "1234567890" give "0534567890".
std::string memberField(const TxCheck& ck, const std::string& memberFromOrder, double checkAmt, double cash,
                        const std::string& payType) {
    if (!memberFromOrder.empty()) return memberFromOrder;
    if (ck.vipno.empty()) return {};
    std::string code;
    if (cash != 0)
        code = checkAmt == cash ? "01" : "0X";
    else if (payType.empty())
        code = "01";
    else if (charCount(payType) == 1)
        code = "0" + payType;
    else
        code = leftChars(payType, 2);
    return code + rightChars(ck.vipno, 8);
}

}  // namespace

// Remarks of up to three characters give an empty number, which callers treat as no order;
// "ABC123" gives "123".
std::string orderNoOf(const std::string& remark) {
    if (charCount(remark) <= 3) return {};
    return rightChars(remark, charCount(remark) - 3);
}

// A check is S when any item has a positive quantity, else C. For a C check, itemSum, checkAmt and
// cash are negated, while doAmt and deductAmt are negated for an S check instead. A C check of 100
// is written as -100.
TxHeader buildHeader(const TxCheck& ck, const std::string& storeNo, const std::string& ymd) {
    TxHeader h;
    h.sCheck = ck.hasPositiveQty;
    h.itemSum = h.sCheck ? ck.itemSum : -ck.itemSum;
    h.checkAmt = h.sCheck ? ck.checkAmt : -ck.checkAmt;
    const double cash = h.sCheck ? ck.cashAmt : -ck.cashAmt;
    const double checkAmt = h.checkAmt;
    // Only pay type "19" takes the non-cash part: checkAmt 100 with cash 40 gives 60. It uses the
    // check's own pay type, read before a found order may replace it below.
    const double type19 = ck.payType == "19" ? checkAmt - cash : 0;

    // The order reference amount is written with its sign flipped: a reference item of -50 gives
    // 50.
    const double orderAmt = ck.hasOrderRef ? -ck.orderRefAmt : 0;
    std::string payType = ck.payType;
    std::string memberFromOrder;
    // A found order's pay type replaces the check's for type10 and the member field, and its
    // zero-padded pay type prefixes the order's member number.
    if (ck.orderFound) {
        payType = ck.orderPayType;
        memberFromOrder = ZeroPad(ck.orderPayType, 2) + ck.orderVipNo;
    }
    const double type10 = payType == "10" ? checkAmt - cash : 0;

    h.doAmt = h.sCheck ? -ck.doSum : ck.doSum;
    h.deductAmt = h.sCheck ? -ck.deductSum : ck.deductSum;
    // Example: itemSum 200, service 10, discount 20, doAmt -5 and deductAmt 0 give a net of 195.
    const double net = h.itemSum + ck.service - ck.discount - h.doAmt - h.deductAmt;
    // A deposit sum takes precedence over a Q-card sum: any deposit makes the type 6 even when a
    // Q-card sum is also present.
    const std::string typeCode = ck.depositSum != 0 ? "6" : ck.qCardSum != 0 ? "3" : "1";

    // Field 12 is what the other payments leave of the check: checkAmt 100, cash 40, payAmt3 10
    // and no type10 or type19 give 50.
    h.record = joinFields({
        "H",                                                        // 1
        storeNo,                                                    // 2
        ymd + replaceAll(ck.billTime, ";", ""),                     // 3 date and bill time
        ymd,                                                        // 4
        storeNo + "-" + ck.checkNo,                                 // 5
        " ",                                                        // 6
        num(cash),                                                  // 7
        num(type10),                                                // 8
        num(type19),                                                // 9
        "0",                                                        // 10
        num(ck.payAmt3),                                            // 11
        num(checkAmt - cash - type10 - ck.payAmt3 - type19),        // 12 the rest
        num(ck.discount),                                           // 13
        num(net),                                                   // 14
        num(taxPart(net)),                                          // 15
        num(ck.tax),                                                // 16
        ck.shiftId,                                                 // 17
        h.sCheck ? "S" : "C",                                       // 18 kind
        (cash != 0 || ck.payAmt3 != 0) ? "1" : "2",                 // 19
        ck.vipno,                                                   // 20
        memberField(ck, memberFromOrder, checkAmt, cash, payType),  // 21
        " ",                                                        // 22
        ck.userId,                                                  // 23
        ck.posId,                                                   // 24
        num(orderAmt),                                              // 25
        storeNo,                                                    // 26
        "0",                                                        // 27
        " ",                                                        // 28
        " ",                                                        // 29
        "2",                                                        // 30
        typeCode,                                                   // 31
        "1",                                                        // 32
    });
    return h;
}

void buildItems(const TxCheck& ck, const TxHeader& h, const std::string& storeId, const TxLookups& look,
                const TxSink& sink) {
    // The check discount is spread by its rate, to hundredths; the last item
    // takes what the rounding left.
    const double rate = h.itemSum == 0 ? 1 : Int(0.5 + ck.discount * 100 / h.itemSum) / 100;
    double remaining = ck.discount;
    double itemsTotal = 0;
    long line = 0;
    std::string orderStore, pickupStore, orderNo;
    for (size_t i = 0; i < ck.items.size(); ++i) {
        const TxItem& it = ck.items[i];
        double qty = it.qty, amt = it.amt;
        // Every item's amount is added, including those skipped next, and the total is compared
        // with checkAmt after the loop.
        itemsTotal += amt;
        std::string remarkPart = look.itemRemark(it.name);
        char mark = it.delMark.empty() ? '\0' : it.delMark[0];
        // Skipped items do not take a line number, so the D lines stay consecutive.
        if (mark == 'G' || mark == 'g') continue;
        if ((it.delMark == "T" || it.delMark == "t") && amt == 0 && it.price != 0) continue;
        // A negative quantity is written positive with its amount negated. It is logged only on S
        // checks.
        if (qty < 0) {
            if (h.sCheck) sink.log("單品數量為負數:" + storeId + "/" + ck.checkNo + "/" + it.name);
            qty = -qty;
            amt = -amt;
        }
        ++line;
        std::string code = look.itemCode(it.name);
        bool last = i + 1 == ck.items.size();

        std::string share = "0";
        double percent = 100;
        // Only items with a positive price share the discount, and only when the rate lies
        // strictly between 0 and 1. At rate 0.1 with items 33 and 67, the first takes rate×33
        // rounded (3) and the last takes the remaining 7.
        if (it.price > 0 && rate < 1 && rate != 0) {
            double s = last ? remaining : Int(0.5 + rate * amt);
            remaining -= s;
            share = num(s);
            // An item of amount 0 has no percentage to speak of: it is written
            // as taking none (100) rather than dividing by zero.
            percent = amt == 0 ? 100 : Int(Int(0.5 + s * 10000 / amt) / 100);
        }
        // An item of amount 0 is written with price 0 whatever its listed price.
        double price = amt == 0 ? 0 : it.price;

        // The order number and stores are set only by the three order item names. They stay set
        // for the items that follow in the same check.
        if (it.name == "訂單提貨" || it.name == "訂單訂金" || it.name == "訂金提貨") {
            orderNo = orderNoOf(it.remark);
            look.orderStore(orderNo, orderStore, pickupStore);
        }
        sink.detail(joinFields({
            "D",           // 1
            num(line),     // 2
            code,          // 3
            num(qty),      // 4
            remarkPart,    // 5
            num(price),    // 6
            " ",           // 7
            num(percent),  // 8
            share,         // 9 share of the check discount
            num(amt),      // 10
            "0",           // 11
            orderStore,    // 12
            pickupStore,   // 13
            orderNo,       // 14
        }));
    }
    // The totals are compared within 1e-9, so decimal noise from adding doubles is not logged as a
    // mismatch.
    if (!same(h.checkAmt, itemsTotal)) sink.log("帳單金額與點單金額不符:" + storeId + "/" + ck.checkNo);
}

// Runs the same two steps as the TX section but collects the header, details and log lines into
// TxRecords instead of writing them.
TxRecords buildCheck(const TxCheck& ck, const std::string& storeId, const std::string& storeNo, const std::string& ymd,
                     const TxLookups& look) {
    TxRecords out;
    TxHeader h = buildHeader(ck, storeNo, ymd);
    out.header = h.record.text();
    out.doAmt = h.doAmt;
    out.deductAmt = h.deductAmt;
    TxSink sink;
    sink.detail = [&](const Record& r) { out.details.push_back(r.text()); };
    sink.log = [&](const std::string& l) { out.logLines.push_back(l); };
    buildItems(ck, h, storeId, look, sink);
    return out;
}

}  // namespace kestro::txn
