// Sections 6-10: production and stock-movement rows from the store's own
// database. One document counter runs through POIO, PORT and POKW.
#include <cstdio>

#include "core/app/operator.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/items/itemcodes.h"
#include "core/export/record.h"
#include "core/util/numbers.h"
#include "core/db/codes.h"

namespace kestro::txn {

namespace {

std::string nn(long n) {
    char b[24];
    std::snprintf(b, sizeof b, "%02ld", n);
    return b;
}

}  // namespace

void writePOIS(Context& c) {
    Rowset rows = c.sectionQuery(c.store, "select * from prodrpt  where proddate = " + c.qDate +
                                              "  and ( odqty <> 0 or outqty <> 0 )");
    long line = 0;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        double odQty = val(r.text("ODqty"));
        std::string code = lookupItemCode(c.main, name);
        if (odQty != 0) {
            ++line;
            if (line == 1) c.write("POIS", joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd, c.ymd, ""}));
            std::string remark = GetItemRemark(c.main, name, 1);
            c.write("POIS", joinFields({"D", num(line), code, remark, num(odQty), "", ""}));
        }
        op().yield();
    }
}

void writePOXC(Context& c) {
    c.docCounter = 0;
    Rowset rows = c.sectionQuery(c.store, "select * from prodrpt  where proddate = " + c.qDate + "   and TQTy <> 0 ");
    long line = 0;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        std::string qty = num(r.text("Tqty"));
        std::string code = lookupItemCode(c.main, name);
        ++line;
        if (line == 1) {
            ++c.docCounter;
            c.write("POXC", joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd + "1" + "T", c.ymd, "1"}));
        }
        std::string remark = GetItemRemark(c.main, name, 1);
        c.write("POXC", joinFields({"D", num(line), code, remark, qty}));
        op().yield();
    }
}

void writePOIO(Context& c) {
    c.docCounter = 0;
    Rowset groups = c.sectionQuery(c.store, "select distinct remark ,prodid  from prodI  where opdate = " + c.qDate +
                                                "  and pricetype = '2'  order by remark ,prodid");
    for (const Row& g : groups) {
        std::string remark = g.text("Remark");
        std::string prodId = g.text("ProdID");
        std::string counterpart;
        // A group without a counterpart store number is left out.
        if (!remark.empty() && getCodeDscp("StoreNo", remark, counterpart)) {
            ++c.docCounter;
            c.write("POIO", joinFields({"H", counterpart, c.storeNo, c.storeNo + "-" + prodId + "-" + nn(c.docCounter) + "I",
                                 c.ymd, "1", ""}));
            Rowset rows = c.query(c.store, "select * from prodI  where opdate = " + c.qDate +
                                               "  and pricetype = '2'   and remark = " + QuotStr(remark) +
                                               "  and ProdID = " + QuotStr(prodId) + " order by prodid ");
            long line = 0;
            for (const Row& r : rows) {
                std::string name = r.text("ItemName");
                std::string qty = num(r.text("Qty"));
                std::string code = lookupItemCode(c.main, name);
                std::string part = GetItemRemark(c.main, name, 1);
                ++line;
                c.write("POIO", joinFields({"D", num(line), code, part, qty}));
            }
        }
        op().yield();
    }
}

namespace {

// PORT and POKW: a header whenever the product changes from the row before.
template <typename Header, typename Detail>
void writeByProduct(Context& c, const std::string& prefix, const Rowset& rows, Header header, Detail detail) {
    long line = 0;
    std::string lastProd;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        std::string prodId = r.text("ProdID");
        std::string qty = num(r.text("Qty"));
        std::string code = lookupItemCode(c.main, name);
        if (prodId != lastProd) {
            ++c.docCounter;
            c.write(prefix, header(prodId));
            lastProd = prodId;
        }
        ++line;
        std::string part = GetItemRemark(c.main, name, 1);
        c.write(prefix, detail(line, code, part, qty));
        op().yield();
    }
}

}  // namespace

void writePORT(Context& c) {
    Rowset rows = c.sectionQuery(c.store, "select * from prodI  where opdate = " + c.qDate +
                                              "  and pricetype = '3'   and remark = 'HQX'  order by prodid ");
    writeByProduct(
        c, "PORT", rows, [&](const std::string&) { return joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd, c.ymd, "", ""}); },
        [&](long line, const std::string& code, const std::string& part, const std::string& qty) {
            return joinFields({"D", num(line), code, part, qty, "", ""});
        });
}

void writePOKW(Context& c) {
    Rowset rows = c.sectionQuery(c.store, "select * from prodI  where opdate = " + c.qDate + "  and pricetype = '1' ");
    writeByProduct(
        c, "POKW", rows,
        [&](const std::string& prodId) {
            return joinFields({"H", c.storeNo, c.storeNo + "-" + prodId + "-" + nn(c.docCounter), c.ymd, c.ymd, ""});
        },
        [&](long line, const std::string& code, const std::string& part, const std::string& qty) {
            return joinFields({"D", num(line), code, part, qty});
        });
}

}  // namespace kestro::txn
