/*
 * Caches lookup answers for one ItemLookups object. The prefetch calls ask the head office about
 * many names in one batch and fill the maps. The getters answer from those maps or fall back to
 * the single lookups of itemcodes. A cached missing code or material still reports its name to
 * ItemErr and gives "0000" each time it is asked, just as the single lookups do. Material units
 * are resolved when read, through units_, which prefetchMaterials fills for the units its
 * materials name.
 */
#include "core/app/session.h"
#include "core/items/lookups.h"

#include <set>

#include "core/db/batch.h"
#include "core/items/items_sql.h"

namespace kestro {

namespace {

// The names the cache does not hold yet, each once.
template <typename Map>
std::vector<std::string> unasked(const Map& cache, const std::vector<std::string>& names) {
    // seen drops repeated names. The output keeps first-seen order, and the batch callbacks index
    // into it.
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& n : names)
        if (!cache.count(n) && seen.insert(n).second) out.push_back(n);
    return out;
}

}  // namespace

void ItemLookups::prefetchItems(const std::vector<std::string>& names) {
    std::vector<std::string> ask = unasked(codes_, names);
    if (ask.empty()) return;
    std::vector<std::optional<std::string>> codes(ask.size());
    std::vector<bool> seen(ask.size());
    // Only the first row of a name is kept. Because the batch is sorted like itemCodeSql, that row
    // matches the single lookup.
    BatchEach code = [&](size_t i, const Row& r) {
        if (!seen[i]) codes[i] = r.text("itemcode");
        seen[i] = true;
    };
    std::vector<std::optional<std::string>> remarks(ask.size());
    std::vector<bool> remarkSeen(ask.size());
    BatchEach remark = [&](size_t i, const Row& r) {
        // Part 1 of the remark, the same index that itemRemark passes when it falls back.
        if (!remarkSeen[i]) remarks[i] = remarkPartOf(r, 1);
        remarkSeen[i] = true;
    };
    // Both in one round trip; when that fails each goes on its own, and
    // its failure is logged there.
    bool codesOk = true;
    bool remarksOk = true;
    // If the combined round trip succeeds, both flags stay true. Otherwise each batch is tried
    // alone and sets its own flag.
    if (!tryBatchLookupsTogether(main_, ask, {{itemCodesBatch(), code}, {itemRemarksBatch(), remark}})) {
        codesOk = tryBatchLookup(session_, main_, ask, itemCodesBatch(), code);
        remarksOk = tryBatchLookup(session_, main_, ask, itemRemarksBatch(), remark);
    }
    for (size_t i = 0; i < ask.size(); ++i) {
        // A failed batch caches nothing, so its names go to the single lookups later. A name that
        // returned no row is cached as nullopt, meaning it has no code.
        if (codesOk) codes_[ask[i]] = codes[i];
        // A name with no remark row is cached as "", as GetItemRemark would answer.
        if (remarksOk) remarks_[ask[i]] = remarks[i].value_or("");
    }
}

std::string ItemLookups::itemCode(const std::string& name) {
    auto it = codes_.find(name);
    if (it == codes_.end()) return lookupItemCode(session_, main_, name);
    if (it->second) return *it->second;
    // report ignores names already listed, so asking about the same name again adds no row.
    ItemErr(session_).report(name);
    return "0000";
}

std::string ItemLookups::itemRemark(const std::string& name) {
    auto it = remarks_.find(name);
    // A cached "" is returned as it is, without a new query.
    if (it != remarks_.end()) return it->second;
    return GetItemRemark(session_, main_, name, 1);
}

void ItemLookups::prefetchUnits(const std::vector<std::string>& unitNames) {
    std::vector<std::string> ask = unasked(units_, unitNames);
    if (ask.empty()) return;
    std::vector<std::optional<std::string>> codes(ask.size());
    bool ok = tryBatchLookup(session_, main_, ask, materialUnitsBatch(), [&](size_t i, const Row& r) {
        // Only the first row is kept, as lookupMaterialUnit takes rs[0].
        if (!codes[i]) codes[i] = r.text("code");
    });
    if (!ok) return;
    // A unit with no code maps to its own name, as lookupMaterialUnit returns.
    for (size_t i = 0; i < ask.size(); ++i) units_[ask[i]] = codes[i].value_or(ask[i]);
}

void ItemLookups::prefetchMaterials(const std::vector<std::string>& names) {
    std::vector<std::string> ask = unasked(materials_, names);
    if (ask.empty()) return;
    std::vector<std::optional<MatCode>> found(ask.size());
    bool ok = tryBatchLookup(session_, main_, ask, materialsBatch(), [&](size_t i, const Row& r) {
        // The unit stays a name here and is turned into a code in material().
        if (!found[i]) found[i] = MatCode{r.text("MatNo"), r.text("MatUnit")};
    });
    if (!ok) return;
    std::vector<std::string> unitNames;
    for (size_t i = 0; i < ask.size(); ++i) {
        materials_[ask[i]] = found[i];
        // Unknown materials contribute "", so the empty unit name is asked once too.
        unitNames.push_back(found[i] ? found[i]->unit : "");
    }
    // prefetchUnits skips unit names already cached, and unasked drops repeated ones.
    prefetchUnits(unitNames);
}

MatCode ItemLookups::material(const std::string& name) {
    auto it = materials_.find(name);
    if (it == materials_.end()) return lookupMaterialCode(session_, main_, name);
    MatCode m;
    if (it->second) {
        m = *it->second;
    } else {
        m.matNo = "0000";
        ItemErr(session_).report(name);
    }
    auto u = units_.find(m.unit);
    // An unknown material's unit is "", the same value lookupMaterialCode resolves.
    m.unit = u != units_.end() ? u->second : lookupMaterialUnit(main_, m.unit);
    return m;
}

}  // namespace kestro
