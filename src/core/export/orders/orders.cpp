// Customer order export: per store one file of header and line records,
// each order marked in po_h once all its records are written.
#include "core/export/orders/orders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/staging/staging.h"
#include "core/util/fileio.h"
#include "core/items/itemcodes.h"
#include "core/export/record.h"
#include "core/util/datetime.h"
#include "core/util/numbers.h"
#include "core/util/text.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/db/codes.h"
#include "core/app/session.h"

namespace kestro {

namespace {

const char* const kNoStoreNo = "S510";

struct Run {
    Run(ConnPtr conn, bool isAutomatic) : owner(std::move(conn)), main(*owner), automatic(isAutomatic) {}
    // Held for the whole run: a reconnect during a yield closes it instead of
    // freeing it, and the next statement takes the error path.
    ConnPtr owner;
    Connection& main;
    bool automatic;
    std::string cond;     // the selection condition both queries share
    std::string lastSql;  // the statement built last, for the error path
    POExportStats stats;
};

DateTime dateOf(const std::string& value, const char* column) {
    auto d = parseDate(value);
    if (!d) throw Error(kErrTypeMismatch, std::string("Type mismatch: ") + column + " '" + value + "' is not a date");
    return *d;
}

// The mark keeps whole seconds; comparing finer would send an order whose
// stamp carries a fraction again on every cycle.
DateTime toSecond(DateTime t) {
    t.millis = 0;
    return t;
}

// A record line. Unlike WriteTEXT, a failure is thrown: the order must not be
// marked when any of its records is missing from the file.
std::string fulfilmentState(const std::string& status) {
    if (status.rfind("已出貨", 0) == 0) return "2";
    if (status == "已取貨") return "3";
    // "已付訂", empty, and whatever else: not shipped and not picked up as far
    // as the ERP can be told. A cancelled order says so in its status code.
    return "0";
}

std::string pickUpStore(Run& run, const std::string& shipTerm, const std::string& storeNo) {
    if (shipTerm == "2" || shipTerm == "3" || shipTerm == "16") return " ";
    if (shipTerm == "1" || shipTerm == "4") return storeNo;
    run.lastSql = "select * from xxcode " + std::string(" where codetype = 'ShipTerm' ") + "   and code = " +
                  QuotStr(shipTerm);
    Rowset rs = run.main.query(run.lastSql);
    if (rs.empty()) return storeNo;
    std::string pickUpNo;
    if (getCodeDscp("StoreNo", rs[0].text("Dscp"), pickUpNo)) return pickUpNo;
    return kNoStoreNo;
}

// Writes one order with its lines and marks it; false when the automatic
// mode finds it unchanged since its last export.
bool exportOrder(Run& run, const Row& o, const std::string& storeNo, const std::string& file) {
    const std::string orderNo = o.text("OrderNo");
    std::string typeDscp;
    getCodeDscp("OrderType", o.text("OrderType"), typeDscp);
    const std::string userId = o.text("UserID");
    std::string clerk;
    if (!getCodeDscp("UserName", userId, clerk) || clerk.empty()) clerk = userId;

    const std::string status = o.text("Status");
    const std::string state = fulfilmentState(status);
    const std::string statusCode = status == "已作廢" ? "C" : "S";

    const std::string shipText = o.text("ShipDAte");
    if (!shipText.empty()) dateOf(shipText, "ShipDAte");
    const std::string discountText = o.text("discount");
    const double discount = discountText.empty() ? 100 : val(discountText);
    std::string stamp = o.text("UpdDate");
    if (stamp.empty()) stamp = o.text("FileDate");

    if (run.automatic) {
        const std::string sendFlag = o.text("SendFlag");
        if (!sendFlag.empty() &&
            toSecond(dateOf(sendFlag, "SendFlag")) >= toSecond(dateOf(stamp, "UpdDate/FileDate")))
            return false;
    }

    const std::string payType = o.text("PayType");
    const std::string paid = num(o.num("payedamt"));
    auto paidWhen = [&](std::initializer_list<const char*> types) {
        for (const char* t : types)
            if (payType == t) return paid;
        return std::string("0");
    };
    std::string custName = o.text("custname");
    if (custName.empty()) custName = "(訂貨對象)";
    const std::string orderTime =
        formatDate(dateOf(o.text("OrderDate"), "OrderDate"), "YYYYMMDD") +
        formatDate(dateOf(o.text("FileDate"), "FileDate"), "HHmmss");
    const std::string pickUpTime =
        formatDate(dateOf(shipText, "ShipDAte"), "YYYYMMDD") + replaceAll(o.text("shiptime"), ":", "") + "00";
    const std::string shipTerm = o.text("ShipTerm");
    const std::string remark =
        (typeDscp.empty() ? std::string() : typeDscp + "-") + o.text("Remark") + "|-|" + clerk;

    appendLine(joinFields({"H",
                   storeNo,
                   orderNo,
                   ZeroPad(payType, 2) + rightChars(o.text("vipno"), 8),
                   custName,
                   orderTime,
                   pickUpTime,
                   "1",
                   "2",
                   shipTerm,
                   pickUpStore(run, shipTerm, storeNo),
                   o.text("shipcustname") + "," + custName,
                   o.text("shiptel1") + "," + o.text("Tel1"),
                   o.text("shipaddr") + "," + o.text("Addr"),
                   paid,
                   paidWhen({"1"}),
                   paidWhen({"10"}),
                   paidWhen({"19", "13"}),
                   paidWhen({"14"}),
                   paidWhen({"3"}),
                   paidWhen({"15"}),
                   paidWhen({"4"}),
                   remark,
                   statusCode,
                   "",
                   "",
                   state}),
              file);
    ++run.stats.orders;

    run.lastSql = "select * from po_i" + std::string(" where orderno = ") + QuotStr(orderNo) + " order by listno ";
    Rowset lines = run.main.query(run.lastSql);
    long lineNo = 0;
    for (const Row& l : lines) {
        const std::string name = l.text("ItemName");
        run.lastSql = "select itemcode from menuitem " + std::string(" where itemname = ") + QuotStr(name) +
                      " and itemcode <> '' ";
        const std::string code = lookupItemCode(run.main, name);
        const std::string itemRemark = GetItemRemark(run.main, name, 1);
        const double amt = l.num("Amt");
        const double net = Int(amt * discount / 100 + 0.5);
        const double tax = net - Int(net / 1.05 + 0.5);
        const std::string lineRemark = l.text("Remark");
        appendLine(joinFields({"D", num(++lineNo), code, itemRemark, num(l.num("Qty")), amt == 0 ? "0" : num(l.num("price")),
                       " ", num(discount), num(net), num(tax), lineRemark.empty() ? "0" : "1", lineRemark}),
                  file);
        op().yield();
    }

    // Last, so that an order is marked only once all its records are in the file.
    const std::string oldSendTime = o.text("SendTime");
    const std::string minute = formatDate(now(), "YYYYMMDDHHmm");
    const std::string sendTime = oldSendTime.empty() ? minute : oldSendTime + "," + minute;
    run.lastSql = "update po_h set sendflag = " + QuotDate(stamp) + "  , sendtime = " +
                  QuotStr(rightChars(sendTime, 100)) + " where rno = " + num(o.text("RNo"));
    WriteLog(run.lastSql);
    run.main.execute(run.lastSql);
    return true;
}

bool runOrders(bool automatic, const std::string& orderDate, POExportStats* out) {
    if (!MainConn()) {
        LogError("fmKestro_GenPOFile", Error(kErrObjectNotSet, "Object variable or With block variable not set"));
        return false;
    }
    Run run(MainConn(), automatic);
    std::string file;  // the current store's file
    bool handedOff = true;
    auto handOff = [&] {
        op().yield();
        if (!file.empty() && FileExists(file)) handedOff = MoveFile(file, "OR") && handedOff;
    };

    bool ok = false;
    try {
        const std::string folder = dataFolder(readParam("OrderDir"));
        const DateTime today = now();
        std::string shownDate;
        if (automatic) {
            WriteLog("This is Auto");
            run.cond = " where shipdate >= " + QuotDate(formatDate(today.addDays(-1), "YYYY/MM/DD"));
            shownDate = formatDate(today, "YYYY/MM/DD");
        } else {
            auto d = parseDate(orderDate);
            shownDate = d ? formatDate(*d, "YYYY/MM/DD") : orderDate;
            run.cond = " where orderdate = " + QuotDate(shownDate);
        }
        run.cond += "   and ordertype <> '1'  ";
        run.cond += "   and upper(ordertype) <> 'P'  ";

        run.lastSql = "select distinct storeid from po_h " + run.cond;
        WriteLog(run.lastSql);
        Rowset stores = run.main.query(run.lastSql);
        for (const Row& s : stores) {
            const std::string storeId = s.text("storeid");
            std::string storeNo;
            if (!getCodeDscp("StoreNo", storeId, storeNo) || storeNo.empty()) storeNo = kNoStoreNo;
            try {
                checkPathPart("store number of " + storeId, storeNo);
            } catch (const Error& refused) {
                LogError("fmKestro_GenPOFile", refused);
                WriteLog(refused.description());
                ++run.stats.refused;
                file.clear();
                continue;
            }
            ++run.stats.stores;
            const int before = run.stats.orders;
            file = folder + "PO" + storeNo + formatDate(today, "YYMMDD") + "01.txt";
            if (FileExists(file)) removeFile(file);

            run.lastSql = "select * from po_h " + run.cond + " and storeid = " + QuotStr(storeId);
            WriteLog(run.lastSql);
            Rowset orders = run.main.query(run.lastSql);
            for (const Row& o : orders) {
                if (!exportOrder(run, o, storeNo, file)) ++run.stats.skipped;
                op().yield();
            }
            WriteFGLog("訂單轉出", "已處理" + shownDate + "之後的客戶訂單:" + storeId +
                                       " 共轉出訂單筆數:" + std::to_string(run.stats.orders - before));
            handOff();
        }
        ok = true;
    } catch (const std::exception& e) {
        LogError("fmKestro_GenPOFile", asError(e));
        WriteLog("ERR Near : " + run.lastSql);
    }
    // The last file once more, should its hand-off have failed.
    if (!file.empty() && FileExists(file)) MoveFile(file, "OR");
    if (out) *out = run.stats;
    return ok && handedOff && run.stats.refused == 0;
}

}  // namespace

bool GenPOFile(POExportStats* stats) { return runOrders(true, "", stats); }

bool GenPOFile(const std::string& orderDate, POExportStats* stats) { return runOrders(false, orderDate, stats); }

}  // namespace kestro
