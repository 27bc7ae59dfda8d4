// Section 5: the sales check file TX. The day's checks and their items come
// in one result, a check after another; the records come from buildHeader
// and buildItems.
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

// Where the columns read sit in the day's rows, found once for the day. The
// statement lists them in the order they are read.
struct TxColumns {
    size_t kind, checkNo, checkAmt, service, discount, billTime, payAmt3, tax, shiftId, userId, posId, cashAmt, vipno,
        payType, name, price, remark, delMark, qty, amt, flags;
    explicit TxColumns(const Cursor& r)
        : kind(r.indexOf("TxKind")),
          checkNo(r.indexOf("CheckNo")),
          checkAmt(r.indexOf("CheckAmt")),
          service(r.indexOf("Service")),
          discount(r.indexOf("discount")),
          billTime(r.indexOf("BillTime")),
          payAmt3(r.indexOf("PayAmt3")),
          tax(r.indexOf("Tax")),
          shiftId(r.indexOf("ShiftID")),
          userId(r.indexOf("UserID")),
          posId(r.indexOf("POSID")),
          cashAmt(r.indexOf("CashAmt")),
          vipno(r.indexOf("vipno")),
          payType(r.indexOf("PayType")),
          name(r.indexOf("TxItemName")),
          price(r.indexOf("TxItemPrice")),
          remark(r.indexOf("TxItemRemark")),
          delMark(r.indexOf("TxItemDelMark")),
          qty(r.indexOf("TxItemQty")),
          amt(r.indexOf("TxItemAmt")),
          flags(r.indexOf("TxFlags")) {}
};

// A row's columns are read only as needed: an item row has no use for the
// check's, nor a check row for the item's.
std::string text(Cursor& r, size_t column) { return r.column(column).value_or(""); }
double num(Cursor& r, size_t column) { return val(text(r, column)); }

// A check's sums over its items, exact as the database would add them.
struct TxSums {
    DecimalSum item, deposit, qCard, doAmt, deduct;
    bool positiveQty = false;
};

void readCheck(Cursor& r, const TxColumns& col, TxCheck& ck, TxSums& sums) {
    ck = TxCheck{};
    sums = TxSums{};
    ck.checkNo = text(r, col.checkNo);
    ck.checkAmt = num(r, col.checkAmt);
    ck.service = num(r, col.service);
    ck.discount = num(r, col.discount);
    ck.billTime = text(r, col.billTime);
    ck.payAmt3 = num(r, col.payAmt3);
    ck.tax = text(r, col.tax);
    ck.shiftId = text(r, col.shiftId);
    ck.userId = text(r, col.userId);
    ck.posId = text(r, col.posId);
    ck.cashAmt = num(r, col.cashAmt);
    ck.vipno = text(r, col.vipno);
    ck.payType = text(r, col.payType);
}

void readItem(Cursor& r, const TxColumns& col, TxCheck& ck, TxSums& sums) {
    TxItem item;
    item.name = text(r, col.name);
    item.price = num(r, col.price);
    item.remark = text(r, col.remark);
    item.delMark = text(r, col.delMark);
    item.qty = num(r, col.qty);
    const std::string amt = text(r, col.amt);
    item.amt = val(amt);
    const int flags = static_cast<int>(num(r, col.flags));
    if (flags & kTxInItemSum) sums.item.add(amt);
    if (flags & kTxPositiveQty) sums.positiveQty = true;
    if (flags & kTxDeposit) sums.deposit.add(amt);
    if (flags & kTxQCard) sums.qCard.add(amt);
    if (flags & kTxDo) sums.doAmt.add(amt);
    if (flags & kTxDeduct) sums.deduct.add(amt);
    if (!(flags & kTxShown)) return;
    if (!ck.hasOrderRef && (flags & kTxOrderRef)) {
        ck.hasOrderRef = true;
        ck.orderRefAmt = item.amt;
        ck.orderRefRemark = item.remark;
    }
    ck.items.push_back(std::move(item));
}

void setSums(const TxSums& sums, TxCheck& ck) {
    ck.itemSum = sums.item.value();
    ck.hasPositiveQty = sums.positiveQty;
    ck.depositSum = sums.deposit.value();
    ck.qCardSum = sums.qCard.value();
    ck.doSum = sums.doAmt.value();
    ck.deductSum = sums.deduct.value();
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
    sink.detail = [&](const Record& record) {
        c.write("TX", record);
        session.op().yield();
    };
    LogBuffer warnings(session);
    sink.log = [&warnings](const std::string& line) { warnings.add(line); };

    double doTotal = 0, deductTotal = 0;
    TxCheck ck;
    TxSums sums;
    bool gathering = false;  // a check is being gathered
    auto finish = [&] {
        setSums(sums, ck);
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
    const TxColumns col(*rows);
    while (rows->advance()) {
        if (text(*rows, col.kind) == "0") {
            if (gathering) finish();
            gathering = true;
            readCheck(*rows, col, ck, sums);
        } else if (gathering) {
            readItem(*rows, col, ck, sums);
        }
    }
    if (gathering) finish();
    rows.reset();
    reading.commit();
    warnings.flush();
    WriteLog(session, "DOAmt = " + numStr(doTotal) + "/ DeductAmt = " + numStr(deductTotal));
}

}  // namespace kestro::txn
