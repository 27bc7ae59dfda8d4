#pragma once
// The transaction file generator: one store's business day as the ten files
// the ERP takes in, with the day's bookkeeping in ERPLog.
#include <string>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

// Writes PORQ, PORM, POKF, POKM, TX, POIS, POXC, POIO, PORT and POKW for the
// store and business date into the data folder and, on success, hands them
// off into their kind folders. storeNo comes in as the store's compno and
// leaves as its ERP store number when the code table has one. servicePass
// moves the material-order date one day on. the session's head office and storeConn must be
// open and zipName set.
bool GenTxnFile(Session& session, const std::string& storeId, const std::string& opDate, std::string& storeNo, bool servicePass,
                ConnPtr storeConn);

}  // namespace kestro
