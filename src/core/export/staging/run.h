#pragma once
// What every export stands on, in one place: the head office held for the
// whole run, its lock, the data folder, and the sweep of what an earlier run
// left. The hand-off of each batch then goes journal → mark → archive
// (journalAndMark, completeHandOff), where a mark whose answer was lost is in
// doubt and only the books decide.
#include <memory>
#include <string>

#include "core/app/session.h"
#include "core/db/connection.h"
#include "core/db/lock.h"

namespace kestro {

class ExportRun {
public:
    // Holds the session's head office (a reconnect during a yield then closes it instead of
    // freeing it), takes the head-office lock, fixes the data folder and,
    // with sweep, finishes what an earlier run left before anything new is
    // written (what it cannot finish stays in the journal, its files held).
    // Throws: no head office (91), another installation holds it (70,
    // kHeadOfficeBusy).
    explicit ExportRun(Session& session, bool sweep = true);
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    Connection& main() const { return *main_; }
    const ConnPtr& mainConn() const { return main_; }
    const std::string& folder() const { return folder_; }

    // After the head office's link was lost: a new link, the lock again and
    // the sweep, so that the books decide about a mark in doubt in this run.
    // False when the head office is not back or another installation took
    // it meanwhile (the next run sweeps).
    bool recover();

private:
    Session& session_;
    ConnPtr main_;
    std::unique_ptr<HeadOfficeLock> lock_;
    std::string folder_;
};

// The same recovery for a caller that holds its lock itself (the pass).
bool reconnectAndSweep(Session& session, std::unique_ptr<HeadOfficeLock>& lock);

}  // namespace kestro
