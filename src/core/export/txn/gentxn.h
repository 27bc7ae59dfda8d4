#pragma once
// The transaction file generator: one store's business day as the ten files
// the ERP takes in, with the day's bookkeeping in ERPLog.
#include <string>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

struct Report;

// One store-day as the pass or a re-export asks for it.
struct DayRequest {
    std::string storeId;
    std::string opDate;   // as ERPLog holds it
    std::string zipName;  // the run's archive name
    // The pass moves the material-order date one day on.
    enum class Caller { Pass, ReExport } caller = Caller::Pass;
};

// Writes PORQ, PORM, POKF, POKM, TX, POIS, POXC, POIO, PORT and POKW for the
// store and business date into the data folder and, once they are marked
// sent in ERPLog, hands them off into their kind folders. storeNo comes in
// as the store's compno and leaves as its ERP store number when the code
// table has one. The session's head office and storeConn must be open. The
// report gets the day: exported, failed (with why; ERPLog says '轉檔錯誤'),
// or waiting (marked, its files left in the journal, or the mark in doubt).
// True when exported.
bool GenTxnFile(Session& session, const DayRequest& day, std::string& storeNo, ConnPtr storeConn, Report& report);

// A business date as the report shows it, YYYY/MM/DD.
std::string shownDay(const std::string& opDate);

}  // namespace kestro
