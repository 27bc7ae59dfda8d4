/*
 * Looks up ERP item codes, material numbers and unit codes by name on the head office. It also
 * picks one part out of a menu item's remark and keeps the session's list of names that found no
 * code. A failed code lookup reports its name to that list and answers "0000". LoadItemErr
 * replaces the list with the rows of ItemErr.csv, where the operator's codes are kept, and
 * SaveItemErr writes the whole list back. The list is created on first use and kept in the
 * session. Each of its operations holds its mutex, so workers can report names while the list is
 * edited.
 */
#include "core/items/itemcodes.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/items/items_sql.h"
#include "core/util/codec.h"
#include "core/util/text.h"
#include "core/util/fileio.h"
#include "core/app/session.h"

namespace kestro {

// Ordered as the batched lookups are, so that a name with several codes gets
// the same one whether or not it was prefetched.
std::string lookupItemCode(Session& session, Connection& main, const std::string& name) {
    // itemCodeSql keeps only non-empty codes, sorted. So rs[0] is the smallest code a name has,
    // the same row the batch lookup takes first.
    Rowset rs = main.query(itemCodeSql(name));
    if (!rs.empty()) return rs[0].text("itemcode");
    ItemErr(session).report(name);
    return "0000";
}

// For an unknown material the unit stays empty, and that empty name still goes through
// lookupMaterialUnit below.
MatCode lookupMaterialCode(Session& session, Connection& main, const std::string& name) {
    MatCode m;
    Rowset rs = main.query(materialCodeSql(name));
    if (!rs.empty()) {
        m.matNo = rs[0].text("MatNo");
        m.unit = rs[0].text("MatUnit");
    } else {
        m.matNo = "0000";
        ItemErr(session).report(name);
    }
    m.unit = lookupMaterialUnit(main, m.unit);
    return m;
}

std::string lookupMaterialUnit(Connection& main, const std::string& unitName) {
    Rowset unit = main.query(materialUnitSql(unitName));
    // With no MATUNIT row the unit name itself is returned. With several rows, the first in code
    // order is used.
    return unit.empty() ? unitName : unit[0].text("code");
}

// C4 items and items whose KPType is DO or NI give "" before the remark is split. For the remark
// "A / B/C", index 1 gives "B" and index 3 gives "".
std::string remarkPartOf(const Row& menuItem, int index) {
    std::string remark = menuItem.text("Remark");
    if (menuItem.text("ItemType") == "C4") return {};
    std::string kp = menuItem.text("KPType");
    if (kp == "DO" || kp == "NI") return {};
    auto parts = split(remark, "/");
    if (index < 0 || static_cast<size_t>(index) >= parts.size()) return {};
    return trim(parts[static_cast<size_t>(index)]);
}

std::string GetItemRemark(Session& session, Connection& main, const std::string& name, int index) {
    try {
        // A negative index returns before any query is run.
        if (index < 0) return {};
        // Only remarks containing "/" are returned, highest remark first. A name whose remarks
        // have no "/" gives "".
        Rowset rs = main.query(itemRemarkSql(name));
        if (rs.empty()) return {};
        return remarkPartOf(rs[0], index);
    } catch (const std::exception& e) {
        // Any exception, whether from the query or the split, is shown under this tag and turns
        // into "".
        ShowError(session, "fmKestro_GetItemRemark", e);
        return {};
    }
}

void ItemErrList::report(const std::string& name) {
    std::lock_guard<std::mutex> hold(mu_);
    // A linear search for the same name; a name that is already listed is not added twice.
    for (const auto& r : rows_)
        if (r.name == name) return;
    // A new name starts with an empty code, which the operator fills in later.
    rows_.push_back({name, ""});
}

std::vector<ItemErrList::Row> ItemErrList::copy() const {
    std::lock_guard<std::mutex> hold(mu_);
    // Returns a copy taken under the lock, so callers can iterate without holding it.
    return rows_;
}

size_t ItemErrList::size() const {
    std::lock_guard<std::mutex> hold(mu_);
    return rows_.size();
}

void ItemErrList::add(Row row) {
    std::lock_guard<std::mutex> hold(mu_);
    rows_.push_back(std::move(row));
}

bool ItemErrList::setCode(size_t row, const std::string& code) {
    std::lock_guard<std::mutex> hold(mu_);
    if (row >= rows_.size()) return false;
    rows_[row].code = code;
    return true;
}

bool ItemErrList::remove(size_t row) {
    std::lock_guard<std::mutex> hold(mu_);
    if (row >= rows_.size()) return false;
    // Erasing shifts every later row down one place, so row numbers held from before no longer
    // point to the same names.
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

void ItemErrList::clear() {
    std::lock_guard<std::mutex> hold(mu_);
    rows_.clear();
}

bool ItemErrList::empty() const {
    std::lock_guard<std::mutex> hold(mu_);
    return rows_.empty();
}

ItemErrList& ItemErr(Session& session) {
    auto& list = session.itemErrSlot;
    // Created on the first call and kept in the session, so later calls share the one list.
    if (!list) list = std::make_shared<ItemErrList>();
    return *list;
}

namespace {
// A list of names without a code is some thousand lines at most.
constexpr size_t kMaxItemErrBytes = 64u << 20;
}  // namespace

std::string itemErrPath(Session& session) { return session.env.progDir + "/ItemErr.csv"; }

void LoadItemErr(Session& session) {
    std::string path = itemErrPath(session);
    // Only a missing file keeps the current list; any other file kind goes on to be read.
    if (fileKind(path) == FileKind::Missing) return;
    ItemErrList& list = ItemErr(session);
    // The file replaces the list rather than merging into it.
    list.clear();
    try {
        std::istringstream in(readFile(path, kMaxItemErrBytes));
        std::string line;
        std::getline(in, line);  // the heading
        long count = 0;
        while (std::getline(in, line)) {
            // Drops the CR of the CRLF endings that SaveItemErr writes.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++count;
            if (!line.empty()) {
                // The line is converted from ANSI before splitting. Fields after the second are
                // ignored.
                auto fields = split(fromAnsi(line), ",");
                if (fields.size() < 2) {
                    // Skipped, not the end: a later save would drop every row after it.
                    LogError(session, "fmKestro_LoadItemErr",
                             Error(kErrInvalidCall, "Invalid procedure call or argument: line " +
                                                        std::to_string(count + 1) + " of " + path));
                } else {
                    list.add({trim(fields[0]), trim(fields[1])});
                }
            }
            // Updates the status on each line, and yield lets the operator's window keep working
            // during a long load.
            session.op().status("已載入" + std::to_string(count) + "行", false);
            session.op().yield();
        }
        session.op().status("處理完成", false);
    } catch (const std::exception& e) {
        // Rows added before the error stay in the list.
        LogError(session, "fmKestro_LoadItemErr", e);
    }
}

void SaveItemErr(Session& session) {
    ItemErrList& list = ItemErr(session);
    // An empty list writes nothing, so an ItemErr.csv from an earlier run is left as it is.
    if (list.empty()) return;
    // Workers save one after another: the later file holds every name the earlier did.
    static std::mutex saving;
    std::lock_guard<std::mutex> hold(saving);
    try {
        std::string text = "品名,代碼\r\n";
        // Builds the text from a copy, so the list's lock is not held while the file is written.
        for (const auto& r : list.copy()) text += r.name + "," + r.code + "\r\n";
        // Written beside and renamed over: an interrupted save keeps the old list.
        replaceFileAtomically(itemErrPath(session), toAnsi(text));
        session.op().yield();
    } catch (const std::exception& e) {
        // Save failures are shown to the operator, while load failures are only logged.
        ShowError(session, "fmKestro_SaveItemErr", e);
    }
}

void saveItemErrIfAny(Session& session) {
    if (!ItemErr(session).empty()) SaveItemErr(session);
}

}  // namespace kestro
