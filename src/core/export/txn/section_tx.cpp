// Section 5: the sales check file TX. The day's checks, their item sums and
// their items come in one result, a check after another; the records come
// from buildHeader and buildItems.
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/export/txn/order_store.h"
#include "core/export/txn/tx_check.h"
#include "core/export/txn/txn_sql.h"
#include "core/items/lookups.h"
#include "core/util/numbers.h"

namespace kestro::txn {

namespace {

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
    Rowset names = c.query(c.store, txItemNamesSql(c.qDate));
    c.look.prefetchItems(distinctTexts(names, "itemname"));
    Rowset remarks = c.query(c.store, txOrderRemarksSql(c.qDate));
    std::vector<std::string> orderNos;
    for (const Row& r : remarks) orderNos.push_back(orderNoOf(r.text("remark")));
    orders.prefetch(orderNos);
}

}  // namespace

void writeTX(Context& c) {
    Session& session = c.session;
    OrderLookups orders(session, c.main, c.codes);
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
        session.op().yield();
    };
    LogBuffer warnings(session);
    sink.log = [&warnings](const std::string& line) { warnings.add(line); };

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
        session.op().yield();
    };

    const std::string sql = checksAndItemsSql(c.qDate);
    c.lastSql = sql;
    WriteLog(session, sql);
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
    warnings.flush();
    WriteLog(session, "DOAmt = " + numStr(doTotal) + "/ DeductAmt = " + numStr(deductTotal));
}

}  // namespace kestro::txn
