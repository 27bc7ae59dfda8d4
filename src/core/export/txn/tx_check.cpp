#include "core/export/txn/tx_check.h"

#include <cmath>

#include "core/export/staging/staging.h"
#include "core/export/txn/record.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro::txn {

namespace {

// Sums from the database carry decimal noise once added as doubles.
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }

std::string memberField(const TxCheck& ck, const std::string& memberFromOrder, double checkAmt, double cash,
                        const std::string& payType) {
    if (!memberFromOrder.empty()) return memberFromOrder;
    if (ck.vipno.empty()) return {};
    std::string code;
    if (cash != 0)
        code = same(checkAmt, cash) ? "01" : "0X";
    else if (payType.empty())
        code = "01";
    else if (CharCount(payType) == 1)
        code = "0" + payType;
    else
        code = LeftChars(payType, 2);
    return code + RightChars(ck.vipno, 8);
}

}  // namespace

std::string OrderNoOf(const std::string& remark) {
    if (CharCount(remark) <= 3) return {};
    return RightChars(remark, CharCount(remark) - 3);
}

TxRecords BuildCheck(const TxCheck& ck, const std::string& storeId, const std::string& storeNo, const std::string& ymd,
                     const TxLookups& look) {
    TxRecords out;
    const bool sCheck = ck.hasPositiveQty;
    double itemSum = sCheck ? ck.itemSum : -ck.itemSum;
    double checkAmt = sCheck ? ck.checkAmt : -ck.checkAmt;
    double cash = sCheck ? ck.cashAmt : -ck.cashAmt;
    double type19 = ck.payType == "19" ? checkAmt - cash : 0;

    double orderAmt = ck.hasOrderRef ? -ck.orderRefAmt : 0;
    std::string payType = ck.payType;
    std::string memberFromOrder;
    if (ck.orderFound) {
        payType = ck.orderPayType;
        memberFromOrder = ZeroPad(ck.orderPayType, 2) + ck.orderVipNo;
    }
    double type10 = payType == "10" ? checkAmt - cash : 0;

    out.doAmt = sCheck ? -ck.doSum : ck.doSum;
    out.deductAmt = sCheck ? -ck.deductSum : ck.deductSum;
    double net = itemSum + ck.service - ck.discount - out.doAmt - out.deductAmt;
    double taxPart = net - Int(net / 1.05 + 0.5);
    std::string typeCode = ck.depositSum != 0 ? "6" : ck.qCardSum != 0 ? "3" : "1";

    out.header = Rec({"H", storeNo, ymd + Replace(ck.billTime, ";", ""), ymd, storeNo + "-" + ck.checkNo, " ",
                      Num(cash), Num(type10), Num(type19), "0", Num(ck.payAmt3),
                      Num(checkAmt - cash - type10 - ck.payAmt3 - type19), Num(ck.discount), Num(net), Num(taxPart),
                      Num(ck.tax), ck.shiftId, sCheck ? "S" : "C", (cash != 0 || ck.payAmt3 != 0) ? "1" : "2",
                      ck.vipno, memberField(ck, memberFromOrder, checkAmt, cash, payType), " ", ck.userId, ck.posId,
                      Num(orderAmt), storeNo, "0", " ", " ", "2", typeCode, "1"});

    // The check discount is spread by its rate, to hundredths; the last item
    // takes what the rounding left.
    double rate = itemSum == 0 ? 1 : Int(0.5 + ck.discount * 100 / itemSum) / 100;
    double remaining = ck.discount;
    double itemsTotal = 0;
    long line = 0;
    std::string orderStore, pickupStore, orderNo;
    for (size_t i = 0; i < ck.items.size(); ++i) {
        const TxItem& it = ck.items[i];
        double qty = it.qty, amt = it.amt;
        itemsTotal += amt;
        std::string remarkPart = look.itemRemark(it.name);
        char mark = it.delMark.empty() ? '\0' : it.delMark[0];
        if (mark == 'G' || mark == 'g') continue;
        if ((it.delMark == "T" || it.delMark == "t") && amt == 0 && it.price != 0) continue;
        if (qty < 0) {
            if (sCheck) out.logLines.push_back("單品數量為負數:" + storeId + "/" + ck.checkNo + "/" + it.name);
            qty = -qty;
            amt = -amt;
        }
        ++line;
        std::string code = look.itemCode(it.name);
        bool last = i + 1 == ck.items.size();

        std::string share = "0";
        double percent = 100;
        if (it.price > 0 && rate < 1 && rate != 0) {
            double s = last ? remaining : Int(0.5 + rate * amt);
            remaining -= s;
            share = Num(s);
            // An item of amount 0 has no percentage to speak of: it is written
            // as taking none (100) rather than dividing by zero.
            percent = amt == 0 ? 100 : Int(Int(0.5 + s * 10000 / amt) / 100);
        }
        double price = amt == 0 ? 0 : it.price;

        if (it.name == "訂單提貨" || it.name == "訂單訂金" || it.name == "訂金提貨") {
            orderNo = OrderNoOf(it.remark);
            look.orderStore(orderNo, orderStore, pickupStore);
        }
        out.details.push_back(Rec({"D", Num(line), code, Num(qty), remarkPart, Num(price), " ", Num(percent), share,
                                   Num(amt), "0", orderStore, pickupStore, orderNo}));
    }
    if (!same(checkAmt, itemsTotal)) out.logLines.push_back("帳單金額與點單金額不符:" + storeId + "/" + ck.checkNo);
    return out;
}

}  // namespace kestro::txn
