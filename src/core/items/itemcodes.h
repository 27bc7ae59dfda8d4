#pragma once
// Item and material codes by name, the remark part of a menu item, and the
// list of names that have no code (kept in ItemErr.csv in the program folder).
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

// The ERP code of a menu item, or "0000" (and the name joins the unmatched list).
std::string lookupItemCode(Session& session, Connection& main, const std::string& name);

struct MatCode {
    std::string matNo;  // "0000" when the material is unknown
    std::string unit;   // the MATUNIT code, else the unit name, else empty
};
MatCode lookupMaterialCode(Session& session, Connection& main, const std::string& name);
// The MATUNIT code of a unit name, else the name.
std::string lookupMaterialUnit(Connection& main, const std::string& unitName);

// Part `index` (from 0) of the menu item's "/"-separated remark, trimmed.
// Failures are reported under fmKestro_GetItemRemark and give "".
std::string GetItemRemark(Session& session, Connection& main, const std::string& name, int index);
// The same part from the menu item's row (ItemType, KPType, Remark).
std::string remarkPartOf(const Row& menuItem, int index);

// The unmatched-item list: one row per name, with the code the operator gave.
class ItemErrList {
public:
    struct Row {
        std::string name;
        std::string code;
    };
    // Adds the name unless it is already listed (exact, case-sensitive).
    // A pass's workers report into the one list at once.
    void report(const std::string& name);
    // Every step takes the list's lock: a pass's workers add to it while the
    // window edits it. A row is named by its place; a place past the end is
    // left alone (false).
    std::vector<Row> copy() const;
    size_t size() const;
    void add(Row row);
    bool setCode(size_t row, const std::string& code);
    bool remove(size_t row);
    void clear();
    bool empty() const;

private:
    mutable std::mutex mu_;
    std::vector<Row> rows_;
};

// The program's one list.
ItemErrList& ItemErr(Session& session);

std::string itemErrPath(Session& session);  // program folder + ItemErr.csv
// Fills the list from ItemErr.csv; a missing file leaves it as it is.
void LoadItemErr(Session& session);
// Writes the list to ItemErr.csv when it has rows.
void SaveItemErr(Session& session);
// SaveItemErr when the list holds any name.
void saveItemErrIfAny(Session& session);

}  // namespace kestro
