/*
 * Builds the SQL text that each transaction section runs. Sections 1-4 are store-scoped queries on
 * the head office. The sales check file and sections 6-10 are date-scoped queries on the store,
 * and there are single and batched order lookups as well. Every builder only concatenates text:
 * the date arrives already as an SQL literal, and each string key goes through QuotStr. Callers
 * run the text and read the columns by the names these statements select or alias. The check-file
 * statement and its companion queries pick the day's checks with the same test: opdate equals the
 * date and delmark is not 'X'.
 */
#include "core/export/txn/txn_sql.h"

#include "core/util/text.h"

namespace kestro::txn {

std::string porqSql(const std::string& storeId, const std::string& qDate) {
    // Order lines of type '1' for one store and date, sorted by shipdate and then listno so each
    // ship date's lines come out in list order.
    return "Select * from po_i  where storeid = " + QuotStr(storeId) +
           " and ordertype = '1'  and orderdate = " + qDate + " order by shipdate , listno ";
}

std::string pormSql(const std::string& storeId, const std::string& qOrderDate) {
    // Material orders of the store and date, leaving out rows whose orderno is 'HQX', sorted by
    // material number and then name.
    return "Select * from matorder  where storeid = " + QuotStr(storeId) +
           " and orderno <> 'HQX'  and orderdate = " + qOrderDate + " order by matno,matname ";
}

std::string pokfSql(const std::string& storeId, const std::string& qDate) {
    // Has no ORDER BY, so rows come in whatever order the database returns them.
    return "select * from prodrpt  where proddate = " + qDate + "   and storeid = " + QuotStr(storeId);
}

std::string pokmSql(const std::string& storeId, const std::string& qDate) {
    return "select * from matrpt  where scdate = " + qDate + "   and storeid = " + QuotStr(storeId);
}

namespace {

// The day's checks; an item belongs to a check when its refcheckno equals
// the check number as a quoted literal of it would (blanks trimmed).
std::string dayChecks(const std::string& qDate) {
    return "select checkno from ocheck  where opdate = " + qDate + "   and delmark <> 'X' ";
}

std::string itemsOfDay(const std::string& qDate) {
    // Items are matched on the trimmed checkno, so a checkno stored with surrounding blanks still
    // finds its items.
    return "refcheckno in (select ltrim(rtrim(checkno)) from (" + dayChecks(qDate) + ") d)";
}

}  // namespace

namespace {
std::string flag(const std::string& condition, int bit) {
    // Each TxItemFlag is a distinct power of two, so adding several of these CASE terms gives a
    // bitmask. For example, a shown item with price 5 and qty 2 gets 1 + 2 + 4 = 7.
    return "case when " + condition + " then " + std::to_string(bit) + " else 0 end";
}
}  // namespace

// A check's row, then one row per item of it in list order, checks in check
// number order. An item row carries only the item and, as TxFlags bits, what
// the database says of it; the check's sums are added up from those.
std::string checksAndItemsSql(const std::string& qDate) {
    // The name '------' marks separator lines, so kTxShown, kTxInItemSum and kTxPositiveQty all
    // exclude it. A negative price gets kTxDo or kTxDeduct depending on whether refkptype is
    // empty, so it carries at most one of the two; a null refkptype makes both tests unknown and
    // gives neither.
    const std::string itemFlags =
        flag("i.itemname <> '------'", kTxShown) + " + " +
        flag("i.itemname <> '------' and i.price >= 0", kTxInItemSum) + " + " +
        flag("i.itemname <> '------' and i.qty > 0", kTxPositiveQty) + " + " +
        flag("i.itemname = '訂單訂金'", kTxDeposit) + " + " +
        flag("i.itemname = 'Q卡加值' or i.itemname = 'Q卡加值(失敗)'", kTxQCard) + " + " +
        flag("i.price < 0 and i.refkptype <> ''", kTxDo) + " + " + flag("i.price < 0 and i.refkptype = ''", kTxDeduct) +
        " + " + flag("i.price <= 0 and ( i.itemname = '訂單提貨' or i.itemname = '訂單訂金' )", kTxOrderRef);
    // CTE c numbers the day's undeleted checks by checkno as TxSeq. Check rows (TxKind 0) and item
    // rows (TxKind 1) share that TxSeq, so the sort puts each check before its items in listno
    // order. For checks A and B this gives (1,0), (1,1,1), (1,1,2), (2,0), and so on. Columns of
    // the other kind are null so the union lines up. A check with no items still has its own row.
    return "with c as (select CheckNo , CheckAmt , Service , discount , BillTime , PayAmt3 , Tax , ShiftID ,"
           " UserID , POSID , CashAmt , vipno , PayType ,"
           " row_number() over (order by checkno) as TxSeq from ocheck  where opdate = " +
           qDate +
           "   and delmark <> 'X' )"
           " select * from ("
           "select c.TxSeq , 0 as TxKind , null as TxListNo ,"
           " c.CheckNo , c.CheckAmt , c.Service , c.discount , c.BillTime , c.PayAmt3 , c.Tax , c.ShiftID ,"
           " c.UserID , c.POSID , c.CashAmt , c.vipno , c.PayType ,"
           " null as TxItemName , null as TxItemPrice , null as TxItemRemark , null as TxItemDelMark ,"
           " null as TxItemQty , null as TxItemAmt , null as TxFlags"
           " from c"
           " union all "
           "select c.TxSeq , 1 , i.listno ,"
           " null , null , null , null , null , null , null , null , null , null , null , null , null ,"
           " i.itemname , i.price , i.remark , i.DelMark , i.qty , i.amt , " +
           itemFlags +
           " from c join orderi i on i.refcheckno = ltrim(rtrim(c.checkno))"
           ") t order by TxSeq , TxKind , TxListNo ";
}

std::string txItemNamesSql(const std::string& qDate) {
    // Distinct names of the day's items, without separator lines.
    return "select distinct itemname from orderi where " + itemsOfDay(qDate) + " and itemName <> '------' ";
}

std::string txOrderRemarksSql(const std::string& qDate) {
    // This list tests a third name that the kTxOrderRef flag does not test.
    return "select distinct remark from orderi where " + itemsOfDay(qDate) +
           " and ( itemname = '訂單提貨' or itemname = '訂單訂金' or itemname = '訂金提貨' ) ";
}

std::string poisSql(const std::string& qDate) {
    // Production rows of the date where either the order quantity or the out quantity is non-zero.
    return "select * from prodrpt  where proddate = " + qDate + "  and ( odqty <> 0 or outqty <> 0 )";
}

std::string poxcSql(const std::string& qDate) {
    return "select * from prodrpt  where proddate = " + qDate + "   and TQTy <> 0 ";
}

std::string poioGroupsSql(const std::string& qDate) {
    // Distinct (remark, prodid) pairs of pricetype '2', sorted. poioRowsSql tags rows with a
    // group's position in this list, so the order has to stay stable.
    return "select distinct remark ,prodid  from prodI  where opdate = " + qDate +
           "  and pricetype = '2'  order by remark ,prodid";
}

// Each group's rows are those its own "remark = ... and ProdID = ..." query
// would give, in prodid order, tagged with the group's place in the list.
std::string poioRowsSql(const std::vector<std::pair<std::string, std::string>>& groups, const std::string& qDate) {
    std::string values;
    // For groups {(A, P1), (B, P2)} this builds "(0, QuotStr(A), QuotStr(P1)), (1, QuotStr(B),
    // QuotStr(P2))". The numbers are the groups' positions.
    for (size_t i = 0; i < groups.size(); ++i)
        values += std::string(i > 0 ? ", " : "") + "(" + std::to_string(i) + ", " + QuotStr(groups[i].first) + ", " +
                  QuotStr(groups[i].second) + ")";
    // Joining prodI to the values list returns every group's rows in one statement. TxGroup lets
    // the caller split them back by group. The date and pricetype filters repeat those of
    // poioGroupsSql.
    return "select v.n as TxGroup , t.* from (values " + values +
           ") as v(n, r, p) join prodI t on t.remark = v.r and t.ProdID = v.p"
           " where t.opdate = " +
           qDate + "  and t.pricetype = '2'  order by v.n , t.prodid ";
}

std::string portSql(const std::string& qDate) {
    // Rows of pricetype '3' whose remark is 'HQX', sorted by prodid.
    return "select * from prodI  where opdate = " + qDate +
           "  and pricetype = '3'   and remark = 'HQX'  order by prodid ";
}

std::string pokwSql(const std::string& qDate) {
    return "select * from prodI  where opdate = " + qDate + "  and pricetype = '1' ";
}

std::string orderHeaderSql(const std::string& orderNo) {
    // The whole header of one order, looked up by orderno.
    return "select * from po_h  where orderno = " + QuotStr(orderNo);
}

std::string orderPaySql(const std::string& orderNo) {
    // Only the payment type and the vip number of the order.
    return "select paytype , vipno from po_h where orderno = " + QuotStr(orderNo);
}

BatchQuery txOrdersBatch() {
    // Joins po_h to the batch keys on orderno and returns StoreID, ShipTerm, paytype and vipno,
    // sorted by StoreID and then ShipTerm.
    return {"t.StoreID , t.ShipTerm , t.paytype , t.vipno", "po_h t", "t.orderno = v.k", "", "t.StoreID , t.ShipTerm"};
}

}  // namespace kestro::txn
