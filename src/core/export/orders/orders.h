#pragma once
// Customer order export. It runs on the session's head office.
#include <string>

#include "core/app/report.h"
#include "core/app/session.h"

namespace kestro {

// One customer order run: automatic (orders shipping from yesterday on that
// are new or changed since their last export) when orderDate is empty, else
// every order of that order date, marked ones included (a date that does
// not read as one selects nothing). Its files go into the archive zipName.
struct OrderRequest {
    enum class Mode {
        Automatic,  // shipping from yesterday on, new or changed since their last export
        OrderDate,  // every order of orderDate, marked ones included; a date that is none selects nothing
    };
    std::string zipName;
    Mode mode = Mode::Automatic;
    std::string orderDate;
};

// The report counts stores, orders written and unchanged ones skipped; a
// refused store (its number cannot name a file, or is another's) keeps its
// orders unmarked and the others go on; waiting when a marked file could not
// be archived (or its mark is in doubt); stopped when the run ended early.
Report GenPOFile(Session& session, const OrderRequest& request);

}  // namespace kestro
