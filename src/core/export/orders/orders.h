#pragma once
// Customer order export. It runs on the session's head office and hands its files off under
// the session's zipName, which the caller sets.
#include <string>

#include "core/app/session.h"

namespace kestro {

// What one customer order run did, for the caller's summary.
struct POExportStats {
    int stores = 0;   // stores whose orders were read
    int orders = 0;   // orders written
    int skipped = 0;  // unchanged since their last export (automatic mode only)
    int refused = 0;  // stores whose store number cannot be part of a file name
};

// Automatic mode: orders shipping from yesterday on that are new or changed
// since their last export. True when the run reached its end without a
// trapped error, every file was handed off and no store was refused (a
// refused store's orders stay unmarked; the other stores go on).
bool GenPOFile(Session& session, POExportStats* stats = nullptr);
// Every order of that order date, marked ones included. A date that does not
// read as one selects nothing.
bool GenPOFile(Session& session, const std::string& orderDate, POExportStats* stats = nullptr);

}  // namespace kestro
