/*
 * Finds an order's ordering-store number, its pick-up store number, and its pay type and VIP
 * number, going through the StoreNo and ShipTerm code tables. getOrderStore asks the head office
 * about one order at a time. OrderLookups::prefetch reads many orders in one batch and fills the
 * code cache first, so that pay() and stores() can answer from memory. Any order that was not
 * prefetched falls back to a single query.
 */
#include "core/app/session.h"
#include "core/export/txn/order_store.h"

#include <set>

#include "core/app/log.h"
#include "core/db/batch.h"
#include "core/db/codes.h"
#include "core/export/txn/txn_sql.h"
#include "core/util/text.h"

namespace kestro {

namespace {

// The pick-up store's code in ShipTerm: the head office ships terms 2 and 3.
std::string shipTermCode(const std::string& shipTerm) {
    // Terms 2 and 3 both look up HQX; any other term is its own key, so term "5" looks up "5".
    return (shipTerm == "2" || shipTerm == "3") ? "HQX" : shipTerm;
}

// For terms 1 and 4 the pick-up store is the ordering store, and no ShipTerm lookup is made.
bool pickedUpWhereTaken(const std::string& shipTerm) { return shipTerm == "1" || shipTerm == "4"; }

}  // namespace

void getOrderStore(Session& session, Connection& main, const std::string& orderNo, std::string& orderStore,
                   std::string& pickupStore) {
    orderStore.clear();
    pickupStore.clear();
    // An empty number leaves both outputs empty and asks nothing.
    if (orderNo.empty()) return;
    try {
        Rowset rs = main.query(txn::orderHeaderSql(orderNo));
        if (rs.empty()) return;
        getCodeDscp(session, "StoreNo", rs[0].text("StoreID"), orderStore);
        std::string shipTerm = rs[0].text("ShipTerm");
        if (pickedUpWhereTaken(shipTerm)) {
            pickupStore = orderStore;
            return;
        }
        std::string pickupId;
        // The ShipTerm entry gives a store id, and StoreNo then turns that id into a number; a
        // missing entry at either step leaves pickupStore empty.
        if (getCodeDscp(session, "ShipTerm", shipTermCode(shipTerm), pickupId))
            getCodeDscp(session, "StoreNo", pickupId, pickupStore);
    } catch (const std::exception& e) {
        // A failure is shown, not thrown, and anything filled in before it stays.
        ShowError(session, "fmKestro_getOrderStore", e);
    }
}

void OrderLookups::prefetch(const std::vector<std::string>& orderNos) {
    std::set<std::string> seen;
    std::vector<std::string> ask;
    for (const auto& o : orderNos)
        if (!o.empty() && !orders_.count(o) && seen.insert(o).second) ask.push_back(o);
    if (ask.empty()) return;
    std::vector<std::optional<Order>> found(ask.size());
    bool ok = tryBatchLookup(session_, main_, ask, txn::txOrdersBatch(), [&](size_t i, const Row& r) {
        // Only the first row of each order is kept.
        if (!found[i]) found[i] = Order{r.text("StoreID"), r.text("ShipTerm"), r.text("paytype"), r.text("vipno")};
    });
    // A failed batch caches nothing, so pay() and stores() later ask for each order on its own.
    if (!ok) return;
    std::vector<std::string> storeIds, terms;
    for (size_t i = 0; i < ask.size(); ++i) {
        // An order with no row is cached as absent, so later calls answer empty without a query.
        orders_[ask[i]] = found[i];
        if (!found[i]) continue;
        storeIds.push_back(found[i]->storeId);
        if (!pickedUpWhereTaken(found[i]->shipTerm)) terms.push_back(shipTermCode(found[i]->shipTerm));
    }
    codes_.prefetch("StoreNo", storeIds);
    codes_.prefetch("ShipTerm", terms);
    std::vector<std::string> pickupIds;
    for (const auto& t : terms) {
        std::string id;
        if (codes_.get("ShipTerm", t, id)) pickupIds.push_back(id);
    }
    // Pick-up ids are known only once the ShipTerm codes are in, hence this third round.
    codes_.prefetch("StoreNo", pickupIds);
}

std::optional<OrderLookups::Pay> OrderLookups::pay(const std::string& orderNo) {
    auto it = orders_.find(orderNo);
    if (it == orders_.end()) {
        Rowset order = main_.query(txn::orderPaySql(orderNo));
        if (order.empty()) return std::nullopt;
        return Pay{order[0].text("paytype"), order[0].text("vipno")};
    }
    if (!it->second) return std::nullopt;
    return Pay{it->second->payType, it->second->vipNo};
}

void OrderLookups::stores(const std::string& orderNo, std::string& orderStore, std::string& pickupStore) {
    auto it = orders_.find(orderNo);
    if (orderNo.empty() || it == orders_.end()) return getOrderStore(session_, main_, orderNo, orderStore, pickupStore);
    orderStore.clear();
    pickupStore.clear();
    if (!it->second) return;
    const Order& o = *it->second;
    codes_.get("StoreNo", o.storeId, orderStore);
    if (pickedUpWhereTaken(o.shipTerm)) {
        pickupStore = orderStore;
        return;
    }
    std::string pickupId;
    if (codes_.get("ShipTerm", shipTermCode(o.shipTerm), pickupId)) codes_.get("StoreNo", pickupId, pickupStore);
}

}  // namespace kestro
