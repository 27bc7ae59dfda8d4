// Customer order export: per store one file of header and line records,
// each order marked in po_h once all its records are written.
#include "core/export/orders/orders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/db/batch.h"
#include "core/db/lock.h"
#include "core/export/orders/order_records.h"
#include "core/export/orders/orders_sql.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/run.h"
#include "core/export/staging/staging.h"
#include "core/util/fileio.h"
#include "core/items/itemcodes.h"
#include "core/items/lookups.h"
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

struct Run {
    Run(Session& s, ConnPtr conn, bool isAutomatic)
        : session(s), owner(std::move(conn)), main(*owner), automatic(isAutomatic), items(s, main), codes(s) {}
    Session& session;
    // Held for the whole run: a reconnect during a yield closes it instead of
    // freeing it, and the next statement takes the error path.
    ConnPtr owner;
    Connection& main;
    bool automatic;
    std::string cond;     // the selection condition both queries share
    std::string lastSql;  // the statement built last, for the error path
    std::string ordersSql;  // the store's orders, which a bad header value came from
    POExportStats stats;
    // Asked per store for all its orders at once, kept for the run.
    ItemLookups items;
    CodeCache codes;
    std::map<std::string, std::optional<std::string>> shipTermDscp;  // xxcode ShipTerm
    bool inDoubt = false;  // a mark's answer was lost: its file stays journaled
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
    std::optional<std::string> dscp;
    auto it = run.shipTermDscp.find(shipTerm);
    if (it != run.shipTermDscp.end()) {
        dscp = it->second;
    } else {
        run.lastSql = shipTermSql(shipTerm);
        Rowset rs = run.main.query(run.lastSql);
        if (!rs.empty()) dscp = rs[0].text("Dscp");
    }
    if (!dscp) return storeNo;
    std::string pickUpNo;
    if (run.codes.get("StoreNo", *dscp, pickUpNo)) return pickUpNo;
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

// False when the automatic mode finds the order unchanged since its last
// export. Dates that are not dates throw.
bool due(const Run& run, const Row& o) {
    const std::string shipDate = o.text("ShipDAte");
    if (!shipDate.empty()) dateOf(shipDate, "ShipDAte");
    if (!run.automatic) return true;
    std::string stamp = o.text("UpdDate");
    if (stamp.empty()) stamp = o.text("FileDate");
    const std::string sendFlag = o.text("SendFlag");
    return sendFlag.empty() || toSecond(dateOf(sendFlag, "SendFlag")) < toSecond(dateOf(stamp, "UpdDate/FileDate"));
}

// The lines of each order, as its own "where orderno = ..." query in listno
// order would give them, read for all the orders at once.
std::vector<std::vector<Row>> orderLines(Run& run, const std::vector<const Row*>& orders) {
    std::vector<std::string> orderNos;
    for (const Row* o : orders) orderNos.push_back(o->text("OrderNo"));
    std::vector<std::vector<Row>> lines(orders.size());
    BatchQuery q = orderLinesBatch();
    if (!orderNos.empty()) run.lastSql = batchSql(orderNos, 0, std::min<size_t>(orderNos.size(), 500), q);
    batchLookup(run.main, orderNos, q, [&](size_t i, const Row& r) { lines[i].push_back(r); });
    return lines;
}

// What the headers and lines of these orders ask the head office, asked
// before the first is written.
void prefetch(Session& session, Run& run, const std::vector<const Row*>& orders, const std::vector<std::vector<Row>>& lines) {
    std::vector<std::string> types, users, terms, names;
    for (const Row* o : orders) {
        types.push_back(o->text("OrderType"));
        users.push_back(o->text("UserID"));
        terms.push_back(o->text("ShipTerm"));
    }
    for (const auto& ls : lines)
        for (const Row& l : ls) names.push_back(l.text("ItemName"));
    run.codes.prefetch("OrderType", types);
    run.codes.prefetch("UserName", users);
    std::vector<std::string> ask;
    for (const auto& t : terms)
        if (!run.shipTermDscp.count(t) && std::find(ask.begin(), ask.end(), t) == ask.end()) ask.push_back(t);
    std::vector<std::optional<std::string>> found(ask.size());
    if (tryBatchLookup(session, run.main, ask, shipTermBatch(),
                       [&](size_t i, const Row& r) {
                           if (!found[i]) found[i] = r.text("Dscp");
                       })) {
        std::vector<std::string> pickups;
        for (size_t i = 0; i < ask.size(); ++i) {
            run.shipTermDscp[ask[i]] = found[i];
            if (found[i]) pickups.push_back(*found[i]);
        }
        run.codes.prefetch("StoreNo", pickups);
    }
    run.items.prefetchItems(names);
}

// Writes one order with its lines and returns its mark. A record that
// cannot be written throws (unlike WriteTEXT): the order must not be marked
// when any of its records is missing from the file.
OrderMark exportOrder(Session& session, Run& run, const Row& o, const std::vector<Row>& lines, const std::string& storeNo,
                      AppendFile& file) {
    const PoOrder order = poOrder(o);
    const double discount = orderDiscount(o.text("discount"));
    std::string stamp = o.text("UpdDate");
    if (stamp.empty()) stamp = order.fileDate;

    PoLookups look;
    look.orderTypeDscp = [&](const std::string& type) {
        std::string dscp;
        run.codes.get("OrderType", type, dscp);
        return dscp;
    };
    look.clerkName = [&](const std::string& userId) {
        std::string clerk;
        run.codes.get("UserName", userId, clerk);
        return clerk;
    };
    look.shipTermStore = [&](const std::string& term) { return shipTermStore(run, term, storeNo); };
    run.lastSql = run.ordersSql;
    file.writeLine(orderHeaderRecord(order, storeNo, look));
    ++run.stats.orders;

    long lineNo = 0;
    for (const Row& l : lines) {
        const std::string name = l.text("ItemName");
        run.lastSql = orderItemCodeSql(name);
        const std::string code = run.items.itemCode(name);
        const std::string itemRemark = run.items.itemRemark(name);
        file.writeLine(orderLineRecord(++lineNo, code, itemRemark, l.num("Qty"), l.num("price"), l.num("Amt"), discount,
                                       l.text("Remark")));
        session.op().yield();
    }

    const std::string oldSendTime = o.text("SendTime");
    const std::string minute = formatDate(session.now(), "YYYYMMDDHHmm");
    OrderMark mark;
    // As po_h will hold it (the statement trims it): the sweep compares it exactly.
    mark.sendTime = trim(rightChars(oldSendTime.empty() ? minute : oldSendTime + "," + minute, 100));
    mark.rno = num(o.text("RNo"));
    mark.sql = orderMarkSql(QuotDate(session, stamp), mark.sendTime, mark.rno);
    return mark;
}

// A store's file, once all its orders are in it: journaled, its orders
// marked in one transaction, then archived. False when it could not be
// archived now (the next sweep does it; its orders are sent).
bool handOffStore(Session& session, Run& run, const std::string& folder, const std::string& file, const std::vector<OrderMark>& marks) {
    if (marks.empty() || fileKind(file) == FileKind::Missing) return true;
    HandOff h;
    h.mark = HandOff::Mark::Orders;
    h.keys = {{"rno", marks.front().rno}, {"sendtime", marks.front().sendTime}};
    h.zipName = session.zipName;
    h.folder = folder;
    h.files = {{GetFileName(file), "OR"}};
    try {
        // Refused: the file must not go out; its orders are written again by
        // a later run. In doubt: the sweep asks po_h.
        journalAndMark(session, 
            h,
            [&] {
                Transaction t(run.main);
                for (const OrderMark& m : marks) {
                    run.lastSql = m.sql;
                    WriteLog(session, m.sql);
                    run.main.execute(m.sql);
                }
                run.lastSql = "COMMIT";
                t.commit();
                run.main.loseAnswerAt("answer-lost.orders", "COMMIT");
            },
            true);
    } catch (const std::exception& e) {
        if (isLinkLost(e)) run.inDoubt = true;
        throw;
    }
    session.op().yield();
    return completeHandOff(session, h);
}

bool runOrders(Session& session, bool automatic, const std::string& orderDate, POExportStats* out) {
    if (!session.mainConn) {
        LogError(session, "fmKestro_GenPOFile", Error(kErrObjectNotSet, "Object variable or With block variable not set"));
        return false;
    }
    Run run(session, session.mainConn, automatic);
    std::string file;  // the current store's file
    std::string bucketFile;  // the file of the stores without a number
    bool bucketStarted = false;
    bool bucketWritten = false;  // the bucket's file has been made in this run
    bool handedOff = true;

    bool ok = false;
    try {
        ExportRun frame(session);
        const std::string& folder = frame.folder();
        const DateTime today = session.now();
        std::string shownDate;
        if (automatic) {
            // Operators and their scripts look for this line.
            WriteLog(session, "This is Auto");
            run.cond = ordersWhere(true, QuotDate(session, formatDate(today.addDays(-1), "YYYY/MM/DD")));
            shownDate = formatDate(today, "YYYY/MM/DD");
        } else {
            auto d = parseDate(orderDate);
            shownDate = d ? formatDate(*d, "YYYY/MM/DD") : orderDate;
            run.cond = ordersWhere(false, QuotDate(session, shownDate));
        }

        run.lastSql = orderStoresSql(run.cond);
        WriteLog(session, run.lastSql);
        Rowset stores = run.main.query(run.lastSql);
        // Stores without a store number share one file name: their orders go
        // into that one file, store after store, handed off once at the end.
        bucketFile = folder + "PO" + kNoStoreNo + formatDate(today, "YYMMDD") + "01.txt";
        std::vector<OrderMark> bucketMarks;
        for (const Row& s : stores) {
            const std::string storeId = s.text("storeid");
            std::string storeNo;
            try {
                storeNo = fileStoreNumber(session, run.main, run.codes, storeId, "訂單轉出", "fmKestro_GenPOFile");
            } catch (const Refused&) {
                // Said where the operator looks; its orders stay unmarked.
                ++run.stats.refused;
                file.clear();
                continue;
            }
            ++run.stats.stores;
            const int before = run.stats.orders;
            const bool inBucket = storeNo == kNoStoreNo;
            file = inBucket ? bucketFile : folder + "PO" + storeNo + formatDate(today, "YYMMDD") + "01.txt";
            if (!inBucket || !bucketStarted) removeFile(file);
            if (inBucket) bucketStarted = true;
            const bool fresh = !inBucket || !bucketWritten;

            run.lastSql = storeOrdersSql(run.cond, storeId);
            WriteLog(session, run.lastSql);
            Rowset orders = run.main.query(run.lastSql);
            run.ordersSql = run.lastSql;
            std::vector<const Row*> toSend;
            for (const Row& o : orders) {
                if (due(run, o))
                    toSend.push_back(&o);
                else
                    ++run.stats.skipped;
            }
            const auto lines = orderLines(run, toSend);
            prefetch(session, run, toSend, lines);
            std::vector<OrderMark> marks;
            {
                std::unique_ptr<AppendFile> out;  // made at the first record, as before
                for (size_t i = 0; i < toSend.size(); ++i) {
                    if (!out) {
                        out = std::make_unique<AppendFile>(session, file, storeId,
                                                           fresh ? AppendFile::Open::New : AppendFile::Open::Append);
                        if (inBucket) bucketWritten = true;
                    }
                    marks.push_back(exportOrder(session, run, *toSend[i], lines[i], storeNo, *out));
                    session.op().yield();
                }
                if (out) out->close();
            }
            const std::string done = "已處理" + shownDate + "之後的客戶訂單:" + storeId +
                                     " 共轉出訂單筆數:" + std::to_string(run.stats.orders - before);
            // Every few minutes for every store: an empty cycle would push a
            // pass's results out of the on-screen log.
            if (automatic && run.stats.orders == before)
                WriteLog(session, done);
            else
                WriteFGLog(session, "訂單轉出", done);
            if (inBucket) {
                bucketMarks.insert(bucketMarks.end(), marks.begin(), marks.end());
                file.clear();
                continue;
            }
            const bool stored = handOffStore(session, run, folder, file, marks);
            file.clear();
            if (!stored) {
                handedOff = false;
                break;
            }
        }
        if (!bucketMarks.empty() && handedOff) {
            file = bucketFile;
            handedOff = handOffStore(session, run, folder, bucketFile, bucketMarks);
            file.clear();
        } else if (bucketStarted && !handedOff) {
            // Not marked: written again by the next run.
            removeFile(bucketFile);
        }
        ok = true;
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_GenPOFile", asError(e));
        logErrNear(session, run.lastSql);
        // The store in progress is not marked, so its file does not go out:
        // its orders are written again by a later run. A file whose mark is
        // in doubt stays with its journal entry for the sweep.
        if (!run.inDoubt) {
            for (const std::string& f : {file, bucketStarted ? bucketFile : std::string()}) {
                if (f.empty()) continue;
                try {
                    removeFile(f);
                } catch (...) {
                }
            }
        }
    }
    if (out) *out = run.stats;
    return ok && handedOff && run.stats.refused == 0;
}

}  // namespace

bool GenPOFile(Session& session, POExportStats* stats) { return runOrders(session, true, "", stats); }

bool GenPOFile(Session& session, const std::string& orderDate, POExportStats* stats) { return runOrders(session, false, orderDate, stats); }

}  // namespace kestro
