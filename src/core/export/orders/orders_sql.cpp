/*
 * Builds the SQL text of the order, deposit payment and re-export statements by concatenation:
 * ids, ship terms, item names and send times pass through QuotStr, while dates and stamps come
 * already quoted. Payment statements share the claim mark 'XX': the claim turns unsent ('') rows
 * into 'XX', and every later payment statement acts only on 'XX' rows.
 */
#include "core/export/orders/orders_sql.h"

#include "core/util/text.h"

namespace kestro {

std::string ordersWhere(bool automatic, const std::string& qDate) {
    // Automatic compares shipdate by >=, a chosen date needs orderdate equal; either way types
    // '1', 'p' and 'P' are left out. The text starts with " where", so callers append " and ..."
    // terms.
    std::string cond = automatic ? " where shipdate >= " + qDate : " where orderdate = " + qDate;
    cond += "   and ordertype <> '1'  ";
    cond += "   and upper(ordertype) <> 'P'  ";
    return cond;
}

std::string orderStoresSql(const std::string& where) { return "select distinct storeid from po_h " + where; }

std::string storeOrdersSql(const std::string& where, const std::string& storeId) {
    return "select * from po_h " + where + " and storeid = " + QuotStr(storeId);
}

BatchQuery orderLinesBatch() { return {"t.*", "po_i t", "t.orderno = v.k", "", "t.listno"}; }

BatchQuery shipTermBatch() { return {"t.Dscp", "xxcode t", "t.code = v.k", "t.codetype = 'ShipTerm'", "t.Dscp"}; }

std::string shipTermSql(const std::string& shipTerm) {
    return "select * from xxcode " + std::string(" where codetype = 'ShipTerm' ") +
           "   and code = " + QuotStr(shipTerm);
}

std::string orderItemCodeSql(const std::string& itemName) {
    return "select itemcode from menuitem " + std::string(" where itemname = ") + QuotStr(itemName) +
           " and itemcode <> '' ";
}

std::string orderMarkSql(const std::string& qStamp, const std::string& sendTime, const std::string& rno) {
    // rno goes in unquoted, as the row's number; qStamp is already a literal.
    return "update po_h set sendflag = " + qStamp + "  , sendtime = " + QuotStr(sendTime) + " where rno = " + rno;
}

std::string paymentClaimSql() { return "update PaymentLog set SendFlag = 'XX' where sendflag = '' "; }

std::string paymentAccountsSql() { return " select distinct AcctNo from PaymentLog where SendFlag = 'XX' "; }

std::string paymentUnclaimSql(const std::string& cond) {
    // cond is appended as is, so it must be empty or begin with " and".
    return "update PaymentLog set SendFlag = '' where SendFlag = 'XX' " + cond;
}

std::string paymentStoresSql(const std::string& accountCond) {
    return " select distinct storeid from PaymentLog where SendFlag = 'XX' " + accountCond;
}

BatchQuery paymentRowsBatch(const std::string& accountCond) {
    return {"t.*", "PaymentLog t", "t.storeid = v.k", "SendFlag = 'XX' " + accountCond, "t.RNo"};
}

std::string paymentStampSql(const std::string& quotedStamp, const std::string& accountCond) {
    return "update PaymentLog set SendFlag = " + quotedStamp + " where sendflag = 'XX' " + accountCond;
}

std::string reExportStoreCond(const std::string& storeId) {
    // An empty storeId gives no condition, so the reset and the read cover every store of the
    // date.
    return storeId.empty() ? std::string() : " and storeid = " + QuotStr(storeId);
}

std::string storeKnownSql(const std::string& storeId) {
    return "select storeid from store  where storeid = " + QuotStr(storeId);
}

std::string reExportResetSql(const std::string& qDate, const std::string& storeCond) {
    return "update ERPLog set  Remark = ''  where opdate = " + qDate + storeCond;
}

std::string reExportDaysSql(const std::string& qDate, const std::string& storeCond) {
    // Only rows not marked 'OK' come back; right after reExportResetSql has blanked Remark for the
    // same date and stores, that is all of them.
    return "select distinct opdate , storeid from ERPLog  where opdate = " + qDate + storeCond +
           " and Remark <> 'OK'  order by opdate ";
}

}  // namespace kestro
