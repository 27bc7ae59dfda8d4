// Section 5: the sales check file TX. The day's checks, their item sums and
// their items come in one result, a check after another; the records come
// from buildHeader and buildItems.
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/export/txn/order_store.h"
#include "core/export/txn/tx_check.h"
#include "core/items/lookups.h"
#include "core/util/numbers.h"

namespace kestro::txn {

namespace {

// The day's checks; an item belongs to a check when its refcheckno equals
// the check number as a quoted literal of it would (blanks trimmed).
std::string dayChecks(const Context& c) {
    return "select checkno from ocheck  where opdate = " + c.qDate + "   and delmark <> 'X' ";
}

std::string itemsOfDay(const Context& c) {
    return "refcheckno in (select ltrim(rtrim(checkno)) from (" + dayChecks(c) + ") d)";
}

// One row per check and item in check number and list order; a check without
// items comes once with NULL items. Each check carries the sums over its
// items that its header needs, and each item whether it settles an order.
std::string checksAndItemsSql(const Context& c) {
    return "select c.* ,"
           " a.ItemSum as TxItemSum , a.PosQty as TxPosQty , a.DepositSum as TxDepositSum ,"
           " a.QCardSum as TxQCardSum , a.DoSum as TxDoSum , a.DeductSum as TxDeductSum ,"
           " i.refcheckno as TxItemRef , i.itemname as TxItemName , i.price as TxItemPrice ,"
           " i.remark as TxItemRemark , i.DelMark as TxItemDelMark , i.qty as TxItemQty , i.amt as TxItemAmt ,"
           " case when i.price <= 0 and ( i.itemname = '訂單提貨' or i.itemname = '訂單訂金' ) then 1 else 0 end"
           " as TxOrderRef"
           " from (select * , row_number() over (order by checkno) as TxSeq from ocheck  where opdate = " +
           c.qDate +
           "   and delmark <> 'X' ) c"
           " left join (select refcheckno ,"
           " sum(case when itemname <> '------' and price >= 0 then amt end) as ItemSum ,"
           " max(case when itemname <> '------' and qty > 0 then 1 else 0 end) as PosQty ,"
           " sum(case when itemname = '訂單訂金' then amt end) as DepositSum ,"
           " sum(case when itemname = 'Q卡加值' or itemname = 'Q卡加值(失敗)' then amt end) as QCardSum ,"
           " sum(case when price < 0 and refkptype <> '' then amt end) as DoSum ,"
           " sum(case when price < 0 and refkptype = '' then amt end) as DeductSum"
           " from orderi where " +
           itemsOfDay(c) +
           " group by refcheckno) a on a.refcheckno = ltrim(rtrim(c.checkno))"
           " left join orderi i on i.refcheckno = ltrim(rtrim(c.checkno)) and i.itemName <> '------' "
           " order by c.TxSeq , i.listno ";
}

void readCheck(const Row& r, TxCheck& ck) {
    ck = TxCheck{};
    ck.checkNo = r.text("CheckNo");
    ck.checkAmt = r.num("CheckAmt");
    ck.service = r.num("Service");
    ck.discount = r.num("discount");
    ck.billTime = r.text("BillTime");
    ck.payAmt3 = r.num("PayAmt3");
    ck.tax = r.text("Tax");
    ck.shiftId = r.text("ShiftID");
    ck.userId = r.text("UserID");
    ck.posId = r.text("POSID");
    ck.cashAmt = r.num("CashAmt");
    ck.vipno = r.text("vipno");
    ck.payType = r.text("PayType");
    ck.itemSum = r.num("TxItemSum");
    ck.hasPositiveQty = r.num("TxPosQty") != 0;
    ck.depositSum = r.num("TxDepositSum");
    ck.qCardSum = r.num("TxQCardSum");
    ck.doSum = r.num("TxDoSum");
    ck.deductSum = r.num("TxDeductSum");
}

void readItem(const Row& r, TxCheck& ck) {
    TxItem item;
    item.name = r.text("TxItemName");
    item.price = r.num("TxItemPrice");
    item.qty = r.num("TxItemQty");
    item.amt = r.num("TxItemAmt");
    item.remark = r.text("TxItemRemark");
    item.delMark = r.text("TxItemDelMark");
    if (!ck.hasOrderRef && r.num("TxOrderRef") != 0) {
        ck.hasOrderRef = true;
        ck.orderRefAmt = item.amt;
        ck.orderRefRemark = item.remark;
    }
    ck.items.push_back(std::move(item));
}

// Everything the records will ask the head office, asked before the first.
void prefetch(Context& c, OrderLookups& orders) {
    Rowset names = c.query(c.store, "select distinct itemname from orderi where " + itemsOfDay(c) +
                                        " and itemName <> '------' ");
    c.look.prefetchItems(distinctTexts(names, "itemname"));
    Rowset remarks = c.query(c.store, "select distinct remark from orderi where " + itemsOfDay(c) +
                                          " and ( itemname = '訂單提貨' or itemname = '訂單訂金' or itemname = '訂金提貨' ) ");
    std::vector<std::string> orderNos;
    for (const Row& r : remarks) orderNos.push_back(orderNoOf(r.text("remark")));
    orders.prefetch(orderNos);
}

}  // namespace

void writeTX(Context& c) {
    OrderLookups orders(c.main);
    prefetch(c, orders);

    TxLookups look;
    look.itemCode = [&](const std::string& name) { return c.look.itemCode(name); };
    look.itemRemark = [&](const std::string& name) { return c.look.itemRemark(name); };
    look.orderStore = [&](const std::string& orderNo, std::string& orderStore, std::string& pickup) {
        orders.stores(orderNo, orderStore, pickup);
    };
    TxSink sink;
    sink.detail = [&](const std::string& record) {
        c.write("TX", record);
        op().yield();
    };
    sink.log = [](const std::string& line) { WriteLog(line); };

    double doTotal = 0, deductTotal = 0;
    TxCheck ck;
    std::string seq;  // the check being gathered
    auto finish = [&] {
        if (ck.hasOrderRef) {
            std::string orderNo = orderNoOf(ck.orderRefRemark);
            if (!orderNo.empty()) {
                if (auto pay = orders.pay(orderNo)) {
                    ck.orderFound = true;
                    ck.orderPayType = pay->payType;
                    ck.orderVipNo = pay->vipNo;
                }
            }
        }
        TxHeader header = buildHeader(ck, c.storeNo, c.ymd);
        doTotal += header.doAmt;
        deductTotal += header.deductAmt;
        c.write("TX", header.record);
        buildItems(ck, header, c.storeId, look, sink);
        op().yield();
    };

    const std::string sql = checksAndItemsSql(c);
    c.lastSql = sql;
    WriteLog(sql);
    // Inside a transaction the rows stream without a cursor WITH HOLD, which
    // the server would materialise whole before the first row.
    Transaction reading(c.store);
    auto rows = c.store.stream(sql);
    while (rows->next()) {
        const Row& r = rows->row();
        std::string rowSeq = r.text("TxSeq");
        if (rowSeq != seq) {
            if (!seq.empty()) finish();
            seq = rowSeq;
            readCheck(r, ck);
        }
        if (!r.isNull("TxItemRef")) readItem(r, ck);
    }
    if (!seq.empty()) finish();
    rows.reset();
    reading.commit();
    WriteLog("DOAmt = " + numStr(doTotal) + "/ DeductAmt = " + numStr(deductTotal));
}

}  // namespace kestro::txn
