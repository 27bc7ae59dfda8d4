// Sections 1-4: customer order requests, material orders, production and
// material reports, read from the head office's tables.
#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/export/txn/txn_sql.h"
#include "core/items/itemcodes.h"
#include "core/export/record.h"
#include "core/util/text.h"
#include "core/db/dialect.h"

namespace kestro::txn {

void writePORQ(Context& c) {
    Session& session = c.session;
    Rowset rows = c.sectionQuery(c.main, porqSql(c.storeId, c.qDate));
    // The names of all rows are asked at once, before the per-row code and remark lookups.
    c.look.prefetchItems(distinctTexts(rows, "ItemName"));
    long line = 0;
    std::string shipDate;
    for (const Row& r : rows) {
        ++line;
        std::string ship = r.text("ShipDAte");
        if (shipDate.empty()) shipDate = ship;
        if (ship != shipDate) {
            line = 1;
            shipDate = ship;
        }
        // The header's order number has the store id replaced by the store number.
        if (line == 1)
            c.write("PORQ", joinFields({"H", c.storeNo, replaceAll(r.text("OrderNo"), c.storeId, c.storeNo),
                                        dateField(r.text("OrderDate")), dateField(ship)}));
        std::string name = r.text("ItemName");
        std::string code = c.look.itemCode(name);
        std::string remark = c.look.itemRemark(name);
        c.write("PORQ", joinFields({"D", num(line), code, remark, num(r.text("Qty"))}));
        session.op().yield();
    }
}

// On a service pass, the material order date is the day after bizFull, formatted and passed
// through QuotDate. Otherwise it is the query date used by the other sections.
std::string materialOrderDate(const Context& c) {
    return c.servicePass ? QuotDate(c.session, formatDate(c.bizFull.addDays(1), "YYYY/MM/DD HH:MM:SS")) : c.qDate;
}

// Unlike PORQ, only one header is written, from the first row. Line numbers run through all rows
// without restarting.
void writePORM(Context& c) {
    Session& session = c.session;
    Rowset rows = c.sectionQuery(c.main, pormSql(c.storeId, materialOrderDate(c)));
    c.look.prefetchMaterials(distinctTexts(rows, "MatName"));
    long line = 0;
    for (const Row& r : rows) {
        ++line;
        // The filing date: FileDate, else the day before the order date.
        std::string fileDate = r.text("FileDate");
        std::string filed;
        if (fileDate.empty()) {
            auto od = parseDate(r.text("OrderDate"));
            if (!od) throw Error(kErrTypeMismatch, "Type mismatch: OrderDate '" + r.text("OrderDate") + "'");
            filed = formatDate(od->addDays(-1), "YYYYMMDD");
        } else {
            auto fd = parseDate(fileDate);
            if (!fd) throw Error(kErrTypeMismatch, "Type mismatch: FileDate '" + fileDate + "'");
            filed = formatDate(*fd, "YYYYMMDD");
        }
        // The header's document number is the store number, the order number and "01".
        if (line == 1)
            c.write("PORM", joinFields({"H", c.storeNo, c.storeNo + r.text("OrderNo") + "01", filed,
                                        dateField(r.text("OrderDate"))}));
        // The material name lookup supplies both the material number and its unit.
        MatCode m = c.look.material(r.text("MatName"));
        c.write("PORM", joinFields({"D", num(line), m.matNo, m.unit, num(r.text("Qty"))}));
        session.op().yield();
    }
}

namespace {

// POKF and POKM share their header: one per file, only when there are rows.
Record reportHeader(const Context& c) { return joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd, c.ymd, " "}); }

}  // namespace

// The header is written before the loop and only when there are rows, so an empty day writes
// nothing.
void writePOKF(Context& c) {
    Session& session = c.session;
    Rowset rows = c.sectionQuery(c.main, pokfSql(c.storeId, c.qDate));
    c.look.prefetchItems(distinctTexts(rows, "ItemName"));
    if (!rows.empty()) c.write("POKF", reportHeader(c));
    long line = 0;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        std::string code = c.look.itemCode(name);
        std::string qty = num(r.text("PCQty"));
        std::string remark = c.look.itemRemark(name);
        ++line;
        c.write("POKF", joinFields({"D", num(line), code, remark, qty}));
        session.op().yield();
    }
}

// Same shape as POKF, but with materials and SCQty.
void writePOKM(Context& c) {
    Session& session = c.session;
    Rowset rows = c.sectionQuery(c.main, pokmSql(c.storeId, c.qDate));
    c.look.prefetchMaterials(distinctTexts(rows, "MatName"));
    if (!rows.empty()) c.write("POKM", reportHeader(c));
    long line = 0;
    for (const Row& r : rows) {
        MatCode m = c.look.material(r.text("MatName"));
        std::string qty = num(r.text("SCQty"));
        ++line;
        c.write("POKM", joinFields({"D", num(line), m.matNo, m.unit, qty}));
        session.op().yield();
    }
}

}  // namespace kestro::txn
