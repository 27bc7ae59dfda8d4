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
#include "core/app/report.h"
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
    Run(Session& s, ConnPtr conn, bool isAutomatic, Report& r)
        : session(s),
          owner(std::move(conn)),
          main(*owner),
          automatic(isAutomatic),
          report(r),
          items(s, main),
          codes(s) {}
    Session& session;
    // Held for the whole run: a reconnect during a yield closes it instead of
    // freeing it, and the next statement takes the error path.
    ConnPtr owner;
    Connection& main;
    bool automatic;
    std::string cond;       // the selection condition both queries share
    std::string lastSql;    // the statement built last, for the error path
    std::string ordersSql;  // the store's orders, which a bad header value came from
    Report& report;
    // Asked per store for all its orders at once, kept for the run.
    ItemLookups items;
    CodeCache codes;
    std::map<std::string, std::optional<std::string>> shipTermDscp;  // xxcode ShipTerm
    bool inDoubt = false;  // a mark's answer was lost: its file stays journaled
    std::string zipName, folder, shownDate;
    DateTime today;
    std::string file;        // the current store's file
    std::string bucketFile;  // the file of the stores without a number
    bool bucketStarted = false;
    bool bucketWritten = false;  // the bucket's file has been made in this run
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
void prefetch(Session& session, Run& run, const std::vector<const Row*>& orders,
              const std::vector<std::vector<Row>>& lines) {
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
    if (tryBatchLookup(session, run.main, ask, shipTermBatch(), [&](size_t i, const Row& r) {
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
OrderMark exportOrder(Session& session, Run& run, const Row& o, const std::vector<Row>& lines,
                      const std::string& storeNo, AppendFile& file) {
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
    run.report.add("orders");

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

    OrderMark mark;
    mark.sendTime = nextSendTime(o.text("SendTime"), formatDate(session.now(), "YYYYMMDDHHmm"));
    mark.rno = num(o.text("RNo"));
    mark.sql = orderMarkSql(QuotDate(session, stamp), mark.sendTime, mark.rno);
    return mark;
}

// A store's file, once all its orders are in it: journaled, its orders
// marked in one transaction, then archived. False when it could not be
// archived now (the next sweep does it; its orders are sent).
bool handOffStore(Session& session, Run& run, const std::string& folder, const std::string& file,
                  const std::vector<OrderMark>& marks) {
    if (marks.empty() || fileKind(file) == FileKind::Missing) return true;
    HandOff h;
    h.mark = HandOff::Mark::Orders;
    h.keys = {{"rno", marks.front().rno}, {"sendtime", marks.front().sendTime}};
    h.zipName = run.zipName;
    h.folder = folder;
    h.files = {{GetFileName(file), "OR"}};
    try {
        // Refused: the file must not go out; its orders are written again by
        // a later run. In doubt: the sweep asks po_h.
        journalAndMark(
            session, h,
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
            Unmarked::DropFiles);
    } catch (const InDoubt&) {
        run.inDoubt = true;
        throw;
    }
    session.op().yield();
    std::string why;
    if (completeHandOff(session, h, &why)) return true;
    // Marked: its orders went; the file goes with the next sweep.
    run.report.waiting.push_back({GetFileName(file), "", "已標記,待歸檔: " + why});
    return false;
}

// The selection both queries share: shipped since yesterday (automatic),
// or of one order date.
void selectOrders(Run& run, const std::string& orderDate) {
    if (run.automatic) {
        // Operators and their scripts look for this line.
        WriteLog(run.session, "This is Auto");
        run.cond = ordersWhere(true, QuotDate(run.session, formatDate(run.today.addDays(-1), "YYYY/MM/DD")));
        run.shownDate = formatDate(run.today, "YYYY/MM/DD");
        return;
    }
    auto d = parseDate(orderDate);
    run.shownDate = d ? formatDate(*d, "YYYY/MM/DD") : orderDate;
    run.cond = ordersWhere(false, QuotDate(run.session, run.shownDate));
}

// The store's due orders written to its file, their marks not yet run.
std::vector<OrderMark> writeStoreOrders(Run& run, const std::string& storeId, const std::string& storeNo,
                                        bool inBucket) {
    Session& session = run.session;
    const bool fresh = !inBucket || !run.bucketWritten;
    run.lastSql = storeOrdersSql(run.cond, storeId);
    WriteLog(session, run.lastSql);
    Rowset orders = run.main.query(run.lastSql);
    run.ordersSql = run.lastSql;
    std::vector<const Row*> toSend;
    for (const Row& o : orders) {
        if (due(run, o))
            toSend.push_back(&o);
        else
            run.report.add("skipped");
    }
    const auto lines = orderLines(run, toSend);
    prefetch(session, run, toSend, lines);
    std::vector<OrderMark> marks;
    std::unique_ptr<AppendFile> out;  // made at the first record, as before
    for (size_t i = 0; i < toSend.size(); ++i) {
        if (!out) {
            out = std::make_unique<AppendFile>(session, run.file, storeId,
                                               fresh ? AppendFile::Open::New : AppendFile::Open::Append);
            if (inBucket) run.bucketWritten = true;
        }
        marks.push_back(exportOrder(session, run, *toSend[i], lines[i], storeNo, *out));
        session.op().yield();
    }
    if (out) out->close();
    return marks;
}

// One store; false when the run stops (a file marked sent could not be archived).
bool exportStoreOrders(Run& run, const Row& s, std::vector<OrderMark>& bucketMarks) {
    Session& session = run.session;
    const std::string storeId = s.text("storeid");
    std::string storeNo;
    try {
        storeNo = fileStoreNumber(session, run.main, run.codes, storeId, "訂單轉出", "fmKestro_GenPOFile");
    } catch (const Refused& e) {
        // Said where the operator looks; its orders stay unmarked.
        run.report.refused.push_back({storeId, "", e.description()});
        run.file.clear();
        return true;
    }
    run.report.add("stores");
    const long before = run.report.count("orders");
    const bool inBucket = storeNo == kNoStoreNo;
    run.file = inBucket ? run.bucketFile : run.folder + "PO" + storeNo + formatDate(run.today, "YYMMDD") + "01.txt";
    if (!inBucket || !run.bucketStarted) {
        refuseIfWaiting(run.file);
        removeFile(run.file);
    }
    if (inBucket) run.bucketStarted = true;
    std::vector<OrderMark> marks = writeStoreOrders(run, storeId, storeNo, inBucket);
    const long written = run.report.count("orders") - before;
    const std::string done =
        "已處理" + run.shownDate + "之後的客戶訂單:" + storeId + " 共轉出訂單筆數:" + std::to_string(written);
    // Every few minutes for every store: an empty cycle would push a pass's
    // results out of the on-screen log.
    if (run.automatic && written == 0)
        WriteLog(session, done);
    else
        WriteFGLog(session, "訂單轉出", done);
    if (inBucket) {
        bucketMarks.insert(bucketMarks.end(), marks.begin(), marks.end());
        run.file.clear();
        return true;
    }
    const bool stored = handOffStore(session, run, run.folder, run.file, marks);
    run.file.clear();
    return stored;
}

// The store in progress is not marked, so its file does not go out: its
// orders are written again by a later run. A file whose mark is in doubt
// stays with its journal entry for the sweep.
void dropUnmarked(Run& run) {
    if (run.inDoubt) return;
    for (const std::string& f : {run.file, run.bucketStarted ? run.bucketFile : std::string()}) {
        if (f.empty()) continue;
        try {
            removeFile(f);
        } catch (...) {
        }
    }
}

}  // namespace

Report GenPOFile(Session& session, const OrderRequest& request) {
    Report report;
    report.command = "orders";
    if (!session.mainConn) {
        const Error e(kErrObjectNotSet, "Object variable or With block variable not set");
        LogError(session, "fmKestro_GenPOFile", e);
        report.stopAt(Report::Stop::HeadOfficeUnreachable, e.description());
        return report;
    }
    Run run(session, session.mainConn, request.mode == OrderRequest::Mode::Automatic, report);
    run.zipName = request.zipName;
    try {
        ExportRun frame(session);
        run.folder = frame.folder();
        run.today = session.now();
        selectOrders(run, request.orderDate);
        run.lastSql = orderStoresSql(run.cond);
        WriteLog(session, run.lastSql);
        Rowset stores = run.main.query(run.lastSql);
        // Stores without a store number share one file name: their orders go
        // into that one file, store after store, handed off once at the end.
        run.bucketFile = run.folder + "PO" + kNoStoreNo + formatDate(run.today, "YYMMDD") + "01.txt";
        std::vector<OrderMark> bucketMarks;
        bool handedOff = true;
        for (const Row& s : stores)
            if (!(handedOff = exportStoreOrders(run, s, bucketMarks))) break;
        if (!bucketMarks.empty() && handedOff) {
            run.file = run.bucketFile;
            handOffStore(session, run, run.folder, run.bucketFile, bucketMarks);
            run.file.clear();
        } else if (run.bucketStarted && !handedOff) {
            // Not marked: written again by the next run.
            removeFile(run.bucketFile);
        }
    } catch (const InDoubt& e) {
        LogError(session, "fmKestro_GenPOFile", e);
        logErrNear(session, run.lastSql);
        report.waiting.push_back({"", "", "訂單標記時連線中斷,結果不明,下次轉出時依總部記錄確認"});
    } catch (const HeadOfficeBusy& e) {
        LogError(session, "fmKestro_GenPOFile", e);
        report.stopAt(Report::Stop::HeadOfficeBusy, e.description());
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_GenPOFile", e);
        logErrNear(session, run.lastSql);
        dropUnmarked(run);
        report.stopAt(stopOf(e), e.what());
    }
    return report;
}

}  // namespace kestro
