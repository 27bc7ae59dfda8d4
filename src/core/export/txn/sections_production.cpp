// Sections 6-10: production and stock-movement rows from the store's own
// database. One document counter runs through POIO, PORT and POKW.
#include <algorithm>
#include <cstdio>

#include "core/app/operator.h"
#include "core/app/session.h"
#include "core/export/staging/staging.h"
#include "core/export/txn/context.h"
#include "core/export/txn/txn_sql.h"
#include "core/items/itemcodes.h"
#include "core/export/record.h"
#include "core/util/numbers.h"
#include "core/db/codes.h"

namespace kestro::txn {

namespace {

// Zero-pads to at least two digits: 3 gives "03" and 123 gives "123". The 24-byte buffer holds any
// long.
std::string nn(long n) {
    char b[24];
    std::snprintf(b, sizeof b, "%02ld", n);
    return b;
}

}  // namespace

// Rows with ODqty 0 write nothing but still yield. The header comes before the first nonzero row,
// so a day of all-zero rows writes no header.
void writePOIS(Context& c) {
    Session& session = c.session;
    Rowset rows = c.sectionQuery(c.store, poisSql(c.qDate));
    c.look.prefetchItems(distinctTexts(rows, "ItemName"));
    long line = 0;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        double odQty = val(r.text("ODqty"));
        std::string code = c.look.itemCode(name);
        if (odQty != 0) {
            ++line;
            if (line == 1) c.write("POIS", joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd, c.ymd, ""}));
            std::string remark = c.look.itemRemark(name);
            c.write("POIS", joinFields({"D", num(line), code, remark, num(odQty), "", ""}));
        }
        session.op().yield();
    }
}

// Resets the shared document counter. When there are rows it is left at 1, since POXC writes one
// header.
void writePOXC(Context& c) {
    Session& session = c.session;
    c.docCounter = 0;
    Rowset rows = c.sectionQuery(c.store, poxcSql(c.qDate));
    c.look.prefetchItems(distinctTexts(rows, "ItemName"));
    long line = 0;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        std::string qty = num(r.text("Tqty"));
        std::string code = c.look.itemCode(name);
        ++line;
        if (line == 1) {
            ++c.docCounter;
            // The document number always ends in "1T", whatever the counter holds.
            c.write("POXC", joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd + "1" + "T", c.ymd, "1"}));
        }
        std::string remark = c.look.itemRemark(name);
        c.write("POXC", joinFields({"D", num(line), code, remark, qty}));
        session.op().yield();
    }
}

namespace {

// The rows of every transfer group at once: each group's rows are those its
// own "remark = ... and ProdID = ..." query would give, in prodid order.
std::vector<Rowset> transferRows(Context& c, const Rowset& groups) {
    // Groups are asked in chunks of 300 (remark, ProdID) pairs per query. Each returned row's
    // first column is its position within its chunk, and it is added to the chunk's first index to
    // find its group. A row reading 5 in the chunk starting at 300 belongs to group 305.
    std::vector<std::vector<Row>> byGroup(groups.size());
    std::vector<std::string> columns;
    constexpr size_t kChunk = 300;
    for (size_t first = 0; first < groups.size(); first += kChunk) {
        size_t last = std::min(groups.size(), first + kChunk);
        std::vector<std::pair<std::string, std::string>> chunk;
        for (size_t i = first; i < last; ++i) chunk.emplace_back(groups[i].text("Remark"), groups[i].text("ProdID"));
        Rowset rs = c.query(c.store, poioRowsSql(chunk, c.qDate));
        // The columns come from the last chunk queried. With no groups nothing is queried and the
        // result is empty.
        columns = rs.columns();
        for (const Row& r : rs) byGroup[first + std::stoul(r.text(0))].push_back(r);
    }
    std::vector<Rowset> out;
    // Every group gets a rowset, empty when no row matched it, so the results line up with groups
    // by index.
    for (auto& rows : byGroup) out.emplace_back(columns, std::move(rows));
    return out;
}

}  // namespace

// Resets the counter, then numbers only the groups it writes. A group with an empty remark or no
// StoreNo code is skipped without advancing the counter, so the numbers of written groups stay
// consecutive.
void writePOIO(Context& c) {
    Session& session = c.session;
    c.docCounter = 0;
    Rowset groups = c.sectionQuery(c.store, poioGroupsSql(c.qDate));
    CodeCache& codes = c.codes;
    // The counterpart store numbers of all groups are asked at once, before the per-group get
    // calls.
    codes.prefetch("StoreNo", distinctTexts(groups, "Remark"));
    std::vector<Rowset> rowsOf = transferRows(c, groups);
    for (const Rowset& rows : rowsOf) c.look.prefetchItems(distinctTexts(rows, "ItemName"));
    for (size_t g = 0; g < groups.size(); ++g) {
        std::string remark = groups[g].text("Remark");
        std::string prodId = groups[g].text("ProdID");
        std::string counterpart;
        // A group without a counterpart store number is left out.
        if (!remark.empty() && codes.get("StoreNo", remark, counterpart)) {
            ++c.docCounter;
            // Counter 3 and product P give the document number storeNo-P-03I. Line numbers restart
            // at 1 for each group.
            c.write("POIO", joinFields({"H", counterpart, c.storeNo,
                                        c.storeNo + "-" + prodId + "-" + nn(c.docCounter) + "I", c.ymd, "1", ""}));
            long line = 0;
            for (const Row& r : rowsOf[g]) {
                std::string name = r.text("ItemName");
                std::string qty = num(r.text("Qty"));
                std::string code = c.look.itemCode(name);
                std::string part = c.look.itemRemark(name);
                ++line;
                c.write("POIO", joinFields({"D", num(line), code, part, qty}));
            }
        }
        session.op().yield();
    }
}

namespace {

// PORT and POKW: a header whenever the product changes from the row before.
template <typename Header, typename Detail>
void writeByProduct(Context& c, const std::string& prefix, const Rowset& rows, Header header, Detail detail) {
    // The counter is not reset here, so PORT and POKW carry on from whatever value it holds when
    // they run. The first row gets a header unless its ProdID is empty. Line numbers run on across
    // product changes.
    Session& session = c.session;
    c.look.prefetchItems(distinctTexts(rows, "ItemName"));
    long line = 0;
    std::string lastProd;
    for (const Row& r : rows) {
        std::string name = r.text("ItemName");
        std::string prodId = r.text("ProdID");
        std::string qty = num(r.text("Qty"));
        std::string code = c.look.itemCode(name);
        if (prodId != lastProd) {
            // The counter rises before the header is built, so the POKW header sees the new value:
            // counter 2 and a new product P give storeNo-P-03.
            ++c.docCounter;
            c.write(prefix, header(prodId));
            lastProd = prodId;
        }
        ++line;
        std::string part = c.look.itemRemark(name);
        c.write(prefix, detail(line, code, part, qty));
        session.op().yield();
    }
}

}  // namespace

void writePORT(Context& c) {
    Rowset rows = c.sectionQuery(c.store, portSql(c.qDate));
    writeByProduct(
        c, "PORT", rows,
        [&](const std::string&) {
            // The product id is ignored, so every PORT header carries the same document number.
            return joinFields({"H", c.storeNo, c.storeNo + "-" + c.ymd, c.ymd, "", ""});
        },
        [&](long line, const std::string& code, const std::string& part, const std::string& qty) {
            return joinFields({"D", num(line), code, part, qty, "", ""});
        });
}

void writePOKW(Context& c) {
    Rowset rows = c.sectionQuery(c.store, pokwSql(c.qDate));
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
