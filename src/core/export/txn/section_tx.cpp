// Section 5: the sales check file TX. The SQL gathers each check; the
// records come from buildCheck.
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/items/itemcodes.h"
#include "core/export/txn/tx_check.h"
#include "core/util/numbers.h"
#include "core/export/txn/order_store.h"

namespace kestro::txn {

namespace {

double sumOf(Context& c, const std::string& sql) {
    Rowset rs = c.query(c.store, sql);
    return rs.empty() ? 0 : rs[0].num("SumAmt");
}

}  // namespace

void writeTX(Context& c) {
    Rowset checks = c.sectionQuery(c.store, "select * from ocheck  where opdate = " + c.qDate +
                                                "   and delmark <> 'X'  order by checkno ");
    double doTotal = 0, deductTotal = 0;
    TxLookups look;
    look.itemCode = [&](const std::string& name) { return lookupItemCode(c.main, name); };
    look.itemRemark = [&](const std::string& name) { return GetItemRemark(c.main, name, 1); };
    look.orderStore = [&](const std::string& orderNo, std::string& orderStore, std::string& pickup) {
        getOrderStore(c.main, orderNo, orderStore, pickup);
    };

    for (const Row& r : checks) {
        TxCheck ck;
        ck.checkNo = r.text("CheckNo");
        ck.checkAmt = r.num("CheckAmt");
        ck.service = r.num("Service");
        ck.discount = r.num("discount");
        ck.billTime = r.text("BillTime");
        ck.payAmt3 = r.num("PayAmt3");
        const std::string ref = " where refcheckno = " + QuotStr(ck.checkNo);

        ck.itemSum = sumOf(c, "Select sum(amt) as sumAmt from orderi " + ref + " and itemname <> '------'  and price >= 0 ");
        ck.hasPositiveQty =
            !c.query(c.store, "Select * from orderi " + ref + " and itemname <> '------'  and qty > 0  ").empty();
        ck.tax = r.text("Tax");
        ck.shiftId = r.text("ShiftID");
        ck.userId = r.text("UserID");
        ck.posId = r.text("POSID");
        ck.cashAmt = r.num("CashAmt");
        ck.vipno = r.text("vipno");
        ck.payType = r.text("PayType");

        Rowset orderRef = c.query(c.store, "Select remark , amt  from orderi " + ref +
                                               "   and price <= 0    and ( itemname = '訂單提貨' or itemname = '訂單訂金' ) ");
        if (!orderRef.empty()) {
            ck.hasOrderRef = true;
            ck.orderRefAmt = orderRef[0].num("amt");
            ck.orderRefRemark = orderRef[0].text("remark");
            std::string orderNo = orderNoOf(ck.orderRefRemark);
            if (!orderNo.empty()) {
                Rowset order = c.query(c.main, "select paytype , vipno from po_h where orderno = " + QuotStr(orderNo));
                if (!order.empty()) {
                    ck.orderFound = true;
                    ck.orderPayType = order[0].text("paytype");
                    ck.orderVipNo = order[0].text("vipno");
                }
            }
        }
        ck.depositSum = sumOf(c, "Select sum(amt) as sumAmt from orderi " + ref + "   and itemname = '訂單訂金' ");
        ck.qCardSum = sumOf(c, "Select sum(amt) as sumAmt from orderi " + ref +
                                   "   and ( itemname = 'Q卡加值' or itemname = 'Q卡加值(失敗)'  ) ");
        ck.doSum = sumOf(c, "Select sum(amt) as sumAmt from orderi " + ref + "   and price < 0    and refkptype <> '' ");
        ck.deductSum = sumOf(c, "Select sum(amt) as sumAmt from orderi " + ref + "   and price < 0    and refkptype = '' ");

        TxHeader header = buildHeader(ck, c.storeNo, c.ymd);
        doTotal += header.doAmt;
        deductTotal += header.deductAmt;
        c.write("TX", header.record);

        Rowset items = c.query(c.store,
                               "select itemname , price , remark , DelMark , qty as sumQty , amt as sumamt from orderi " +
                                   ref + "   and itemName <> '------'  order by listno ");
        for (const Row& it : items) {
            TxItem item;
            item.name = it.text("ItemName");
            item.price = it.num("price");
            item.qty = it.num("sumQty");
            item.amt = it.num("SumAmt");
            item.remark = it.text("Remark");
            item.delMark = it.text("DelMark");
            ck.items.push_back(std::move(item));
        }

        // One append handle for the check's items; each record goes out as it
        // is made, so a failure keeps what came before it.
        AppendFile itemFile(c.path("TX"));
        TxSink sink;
        sink.detail = [&](const std::string& record) {
            itemFile.writeLine(record);
            op().yield();
        };
        sink.log = [](const std::string& line) { WriteLog(line); };
        buildItems(ck, header, c.storeId, look, sink);
        itemFile.close();
        op().yield();
    }
    WriteLog("DOAmt = " + numStr(doTotal) + "/ DeductAmt = " + numStr(deductTotal));
}

}  // namespace kestro::txn
