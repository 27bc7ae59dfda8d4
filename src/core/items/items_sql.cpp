/*
 * Builds the SQL text for menu item and material lookups on the head office. This includes
 * single-name queries, BatchQuery descriptions for many names at once, and the statements that
 * item code maintenance runs. Each single query and its batch counterpart use the same filter and
 * sort order, so the first row for a name is the same either way.
 */
#include "core/items/items_sql.h"

#include "core/util/text.h"

namespace kestro {

std::string itemCodeSql(const std::string& itemName) {
    // Empty codes are left out, and sorting by itemcode makes the first row the smallest code.
    return "select itemcode from menuitem  where itemname = " + QuotStr(itemName) +
           " and itemcode <> '' order by itemcode";
}

std::string materialCodeSql(const std::string& matName) {
    // Selects matprice as well, which the batch form does not; lookupMaterialCode reads only MatNo
    // and MatUnit.
    return "select matno , matprice  ,MatUnit from matlist  where matname = " + QuotStr(matName) +
           " and matno <> '' order by matno";
}

std::string materialUnitSql(const std::string& unitName) {
    // codetype is compared in upper case, so it matches whatever case the rows store it in.
    return " select code from xxcode where upper(codetype) = 'MATUNIT'  and dscp = " + QuotStr(unitName) +
           " order by code";
}

std::string itemRemarkSql(const std::string& itemName) {
    // Only remarks containing "/" are returned, in descending remark order, with itemtype and
    // kptype breaking ties.
    return "select itemtype , kptype ,  Remark from menuitem where itemname = " + QuotStr(itemName) +
           " and remark like '%/%'  order by remark desc, itemtype, kptype";
}

BatchQuery itemCodesBatch() {
    // Each requested name is joined as the batch key v.k, with the same filter and order as
    // itemCodeSql.
    return {"t.itemcode", "menuitem t", "t.itemname = v.k", "t.itemcode <> ''", "t.itemcode"};
}

BatchQuery itemRemarksBatch() {
    return {"t.itemtype , t.kptype , t.Remark", "menuitem t", "t.itemname = v.k", "t.remark like '%/%'",
            "t.remark desc, t.itemtype, t.kptype"};
}

BatchQuery materialUnitsBatch() {
    return {"t.code", "xxcode t", "t.dscp = v.k", "upper(t.codetype) = 'MATUNIT'", "t.code"};
}

BatchQuery materialsBatch() {
    return {"t.matno , t.MatUnit", "matlist t", "t.matname = v.k", "t.matno <> ''", "t.matno"};
}

std::string itemCodeImportSql(const std::string& code, const std::string& itemName) {
    // Sets the code on every menuitem row that has this name, not on one row only.
    return "update menuitem set itemcode = " + QuotStr(code) + " where itemname = " + QuotStr(itemName);
}

std::string itemCodesOfNameSql(const std::string& itemName) {
    // Returns the distinct codes, an empty one included, in no set order.
    return "select distinct itemcode from menuitem " + std::string(" where itemname = ") + QuotStr(itemName);
}

std::string itemRowsSql(const std::string& itemName) {
    return "select * from menuitem " + std::string(" where itemname = ") + QuotStr(itemName);
}

std::string itemCodeSetSql(const std::string& code, const std::string& itemName) {
    return "update menuitem set itemcode =  " + QuotStr(code) + " where itemname = " + QuotStr(itemName);
}

}  // namespace kestro
