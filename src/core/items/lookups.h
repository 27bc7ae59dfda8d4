#pragma once
// Item codes, remark parts and material codes for one generation, asked of
// the head office in batches over the names a section will need and kept.
// A name that was not asked beforehand is looked up alone, as before, so
// the answers never depend on what was prefetched.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/db/batch.h"
#include "core/db/connection.h"
#include "core/items/itemcodes.h"

namespace kestro {

class ItemLookups {
public:
    ItemLookups(Session& session, Connection& main) : session_(session), main_(main) {}

    // Codes and remark parts of every name not asked yet; a batch that fails
    // is logged and leaves its names to the single lookups.
    void prefetchItems(const std::vector<std::string>& names);
    void prefetchMaterials(const std::vector<std::string>& names);

    // As lookupItemCode: "0000" for an unknown name, which joins the list.
    std::string itemCode(const std::string& name);
    // As GetItemRemark(session, name, 1).
    std::string itemRemark(const std::string& name);
    // As lookupMaterialCode.
    MatCode material(const std::string& name);

private:
    Session& session_;
    Connection& main_;
    std::map<std::string, std::optional<std::string>> codes_;  // nullopt: no code
    std::map<std::string, std::string> remarks_;
    std::map<std::string, std::optional<MatCode>> materials_;  // unit still the name
    std::map<std::string, std::string> units_;                 // unit name -> MATUNIT code or the name
    void prefetchUnits(const std::vector<std::string>& unitNames);
};

}  // namespace kestro
