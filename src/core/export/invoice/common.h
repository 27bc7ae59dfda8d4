#pragma once
// Steps both invoice variants share: the request checks, opening a store,
// its INVHEAD1 parameter, file names from database values, whole-file writes.
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"

namespace kestro::inv {

// The date and store checks. A refusal is shown on the status bar, put into
// reason, and gives false.
bool checkRequest(const std::string& b, const std::string& e, const std::vector<std::string>& stores,
                  std::string& reason);

// The store's catalog from table store, and storeConn (re)opened on it. A
// failure is shown with its message, put into reason, and gives false.
bool openStore(Connection& main, const std::string& storeId, ConnPtr& storeConn, std::string& reason);

// ParamValue of the INVHEAD1 row of xxparam; no value when there is no row.
std::optional<std::string> invHead1(Connection& store);

// Replaces the file with these lines (CP950, CR LF each). The old file goes
// first, so a failure leaves no file rather than an earlier run's or a torn
// one. Throws.
void replaceFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace kestro::inv
