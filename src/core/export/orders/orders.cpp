// Customer order export: per store one file of header and line records,
// each order marked in po_h once all its records are written.
#include "core/export/orders/orders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/db/lock.h"
#include "core/export/orders/order_records.h"
#include "core/export/staging/handoff.h"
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

// The order's store number of a ship term that is not one of the fixed ones.
std::string shipTermStore(Run& run, const std::string& shipTerm, const std::string& storeNo) {
    run.lastSql = "select * from xxcode " + std::string(" where codetype = 'ShipTerm' ") + "   and code = " +
                  QuotStr(shipTerm);
    Rowset rs = run.main.query(run.lastSql);
    if (rs.empty()) return storeNo;
    std::string pickUpNo;
    if (getCodeDscp("StoreNo", rs[0].text("Dscp"), pickUpNo)) return pickUpNo;
    return kNoStoreNo;
}

PoOrder poOrder(const Row& o) {
    PoOrder p;
    p.orderNo = o.text("OrderNo");
    p.orderType = o.text("OrderType");
    p.payType = o.text("PayType");
    p.vipno = o.text("vipno");
    p.custName = o.text("custname");
    p.orderDate = o.text("OrderDate");
    p.fileDate = o.text("FileDate");
    p.shipDate = o.text("ShipDAte");
    p.shipTime = o.text("shiptime");
    p.shipTerm = o.text("ShipTerm");
    p.shipCustName = o.text("shipcustname");
    p.shipTel = o.text("shiptel1");
    p.tel = o.text("Tel1");
    p.shipAddr = o.text("shipaddr");
    p.addr = o.text("Addr");
    p.remark = o.text("Remark");
    p.userId = o.text("UserID");
    p.status = o.text("Status");
    p.payedAmt = o.num("payedamt");
    return p;
}

// The statement that marks a written order sent, and the sendtime it leaves.
struct OrderMark {
    std::string sql;
    std::string rno;
    std::string sendTime;
};

// Writes one order with its lines and returns its mark; nothing when the
// automatic mode finds it unchanged since its last export. A record that
// cannot be written throws (unlike WriteTEXT): the order must not be marked
// when any of its records is missing from the file.
std::optional<OrderMark> exportOrder(Run& run, const Row& o, const std::string& storeNo, const std::string& file) {
    const PoOrder order = poOrder(o);
    if (!order.shipDate.empty()) dateOf(order.shipDate, "ShipDAte");
    const double discount = orderDiscount(o.text("discount"));
    std::string stamp = o.text("UpdDate");
    if (stamp.empty()) stamp = order.fileDate;

    if (run.automatic) {
        const std::string sendFlag = o.text("SendFlag");
        if (!sendFlag.empty() &&
            toSecond(dateOf(sendFlag, "SendFlag")) >= toSecond(dateOf(stamp, "UpdDate/FileDate")))
            return std::nullopt;
    }

    PoLookups look;
    look.orderTypeDscp = [](const std::string& type) {
        std::string dscp;
        getCodeDscp("OrderType", type, dscp);
        return dscp;
    };
    look.clerkName = [](const std::string& userId) {
        std::string clerk;
        getCodeDscp("UserName", userId, clerk);
        return clerk;
    };
    look.shipTermStore = [&](const std::string& term) { return shipTermStore(run, term, storeNo); };
    appendLine(orderHeaderRecord(order, storeNo, look), file);
    ++run.stats.orders;

    run.lastSql = "select * from po_i" + std::string(" where orderno = ") + QuotStr(order.orderNo) + " order by listno ";
    Rowset lines = run.main.query(run.lastSql);
    long lineNo = 0;
    for (const Row& l : lines) {
        const std::string name = l.text("ItemName");
        run.lastSql = "select itemcode from menuitem " + std::string(" where itemname = ") + QuotStr(name) +
                      " and itemcode <> '' ";
        const std::string code = lookupItemCode(run.main, name);
        const std::string itemRemark = GetItemRemark(run.main, name, 1);
        appendLine(orderLineRecord(++lineNo, code, itemRemark, l.num("Qty"), l.num("price"), l.num("Amt"), discount,
                                   l.text("Remark")),
                   file);
        op().yield();
    }

    const std::string oldSendTime = o.text("SendTime");
    const std::string minute = formatDate(now(), "YYYYMMDDHHmm");
    OrderMark mark;
    mark.sendTime = rightChars(oldSendTime.empty() ? minute : oldSendTime + "," + minute, 100);
    mark.rno = num(o.text("RNo"));
    mark.sql = "update po_h set sendflag = " + QuotDate(stamp) + "  , sendtime = " + QuotStr(mark.sendTime) +
               " where rno = " + mark.rno;
    return mark;
}

// A store's file, once all its orders are in it: journaled, its orders
// marked in one transaction, then archived. False when it could not be
// archived now (the next sweep does it; its orders are sent).
bool handOffStore(Run& run, const std::string& folder, const std::string& file, const std::vector<OrderMark>& marks) {
    if (marks.empty() || !FileExists(file)) return true;
    HandOff h;
    h.mark = HandOff::Mark::Orders;
    h.keys = {{"rno", marks.front().rno}, {"sendtime", marks.front().sendTime}};
    h.zipName = ZipName();
    h.folder = folder;
    h.files = {{GetFileName(file), "OR"}};
    journalHandOff(h);
    try {
        Transaction t(run.main);
        for (const OrderMark& m : marks) {
            run.lastSql = m.sql;
            WriteLog(m.sql);
            run.main.execute(m.sql);
        }
        run.lastSql = "COMMIT";
        t.commit();
    } catch (...) {
        // Not marked: the file must not go out; its orders are written
        // again by a later run. A lost connection may have committed all the
        // same: then the sweep finds them marked and sends the file.
        if (run.main.isOpen()) abandonHandOff(h, true);
        throw;
    }
    op().yield();
    return completeHandOff(h);
}

bool runOrders(bool automatic, const std::string& orderDate, POExportStats* out) {
    if (!MainConn()) {
        LogError("fmKestro_GenPOFile", Error(kErrObjectNotSet, "Object variable or With block variable not set"));
        return false;
    }
    Run run(MainConn(), automatic);
    std::string file;  // the current store's file
    bool handedOff = true;

    bool ok = false;
    try {
        HeadOfficeLock lock(run.owner);
        lock.require();
        const std::string folder = dataFolder(readParam("OrderDir"));
        // A file a crash left must go before a file of its name is written anew.
        if (!recoverHandOffs(folder)) throw Error(kErrPathFileAccess, "Files of an interrupted run could not be finished");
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
            std::vector<OrderMark> marks;
            for (const Row& o : orders) {
                if (auto mark = exportOrder(run, o, storeNo, file))
                    marks.push_back(std::move(*mark));
                else
                    ++run.stats.skipped;
                op().yield();
            }
            WriteFGLog("訂單轉出", "已處理" + shownDate + "之後的客戶訂單:" + storeId +
                                       " 共轉出訂單筆數:" + std::to_string(run.stats.orders - before));
            const bool stored = handOffStore(run, folder, file, marks);
            file.clear();
            // Stores without a store number share a file name: the next one
            // waits until this file is in its archive.
            if (!stored) {
                handedOff = false;
                break;
            }
        }
        ok = true;
    } catch (const std::exception& e) {
        LogError("fmKestro_GenPOFile", asError(e));
        logErrNear(run.lastSql);
        // The store in progress is not marked, so its file does not go out:
        // its orders are written again by a later run.
        if (!file.empty()) {
            try {
                removeFile(file);
            } catch (...) {
            }
        }
    }
    if (out) *out = run.stats;
    return ok && handedOff && run.stats.refused == 0;
}

}  // namespace

bool GenPOFile(POExportStats* stats) { return runOrders(true, "", stats); }

bool GenPOFile(const std::string& orderDate, POExportStats* stats) { return runOrders(false, orderDate, stats); }

}  // namespace kestro
