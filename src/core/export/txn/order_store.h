#pragma once
// Where a deposit's customer order was taken and where it is picked up.
#include <string>

#include "core/db/connection.h"

namespace kestro {

// The ERP store numbers of a customer order: where it was taken and where it
// is picked up; empty when not found. Failures are reported under
// fmKestro_getOrderStore and keep what was found so far.
void getOrderStore(Connection& main, const std::string& orderNo, std::string& orderStore, std::string& pickupStore);

}  // namespace kestro
