#include "core/export/txn/order_store.h"

#include "core/app/log.h"
#include "core/db/codes.h"
#include "core/util/text.h"

namespace kestro {

void getOrderStore(Connection& main, const std::string& orderNo, std::string& orderStore, std::string& pickupStore) {
    orderStore.clear();
    pickupStore.clear();
    if (orderNo.empty()) return;
    try {
        Rowset rs = main.query("select * from po_h  where orderno = " + QuotStr(orderNo));
        if (rs.empty()) return;
        getCodeDscp("StoreNo", rs[0].text("StoreID"), orderStore);
        std::string shipTerm = rs[0].text("ShipTerm");
        if (shipTerm == "1" || shipTerm == "4") {
            pickupStore = orderStore;
            return;
        }
        // The head office ships terms 2 and 3.
        std::string code = (shipTerm == "2" || shipTerm == "3") ? "HQX" : shipTerm;
        std::string pickupId;
        if (getCodeDscp("ShipTerm", code, pickupId)) getCodeDscp("StoreNo", pickupId, pickupStore);
    } catch (const std::exception& e) {
        ShowError("fmKestro_getOrderStore", asError(e));
    }
}

}  // namespace kestro
