#pragma once
// One export at a time per head office, whichever installation runs it: a
// session lock on the head-office database (an advisory lock on PostgreSQL,
// an application lock on SQL Server). Locks of one session nest.
#include <string>

#include "core/db/connection.h"

namespace kestro {

// The statements, by dialect; a try answers one row, column "got": "1"/"t"
// (PostgreSQL) or a return code >= 0 (SQL Server) when taken.
std::string headOfficeTryLockSql(bool pg);
std::string headOfficeUnlockSql(bool pg);

class HeadOfficeLock {
public:
    // Tries once a second for up to waitSeconds (the setting
    // HeadOfficeLockWait, 60 by default, when negative).
    explicit HeadOfficeLock(ConnPtr conn, int waitSeconds = -1);
    ~HeadOfficeLock();
    HeadOfficeLock(const HeadOfficeLock&) = delete;
    HeadOfficeLock& operator=(const HeadOfficeLock&) = delete;
    bool held() const { return held_; }
    // Error 70 with kHeadOfficeBusy when not held: the export refuses.
    void require() const;

private:
    ConnPtr conn_;
    bool held_ = false;
};

// What a refused export says.
extern const char* const kHeadOfficeBusy;

}  // namespace kestro
