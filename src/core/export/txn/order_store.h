#pragma once
// Where a deposit's customer order was taken and where it is picked up.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/db/codes.h"
#include "core/db/connection.h"

namespace kestro {

// The ERP store numbers of a customer order: where it was taken and where it
// is picked up; empty when not found. Failures are reported under
// fmKestro_getOrderStore and keep what was found so far.
void getOrderStore(Session& session, Connection& main, const std::string& orderNo, std::string& orderStore,
                   std::string& pickupStore);

// The customer orders one generation refers to, asked in batches and kept.
// An order not asked beforehand is looked up alone.
class OrderLookups {
public:
    // The codes are the generation's, shared with its other sections.
    OrderLookups(Session& session, Connection& main, CodeCache& codes)
        : session_(session), main_(main), codes_(codes) {}

    void prefetch(const std::vector<std::string>& orderNos);

    struct Pay {
        std::string payType, vipNo;
    };
    // The order's pay type and member number; nullopt when there is no order.
    std::optional<Pay> pay(const std::string& orderNo);
    // As getOrderStore.
    void stores(const std::string& orderNo, std::string& orderStore, std::string& pickupStore);

private:
    struct Order {
        std::string storeId, shipTerm, payType, vipNo;
    };
    Session& session_;
    Connection& main_;
    std::map<std::string, std::optional<Order>> orders_;
    CodeCache& codes_;
};

}  // namespace kestro
