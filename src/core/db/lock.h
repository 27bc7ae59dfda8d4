#pragma once
// One export at a time per head office, whichever installation runs it: a
// session lock on the head-office database (an advisory lock on PostgreSQL,
// an application lock on SQL Server). Locks of one session nest.
#include <string>

#include "core/app/report.h"
#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

// The statements, by dialect; a try answers one row, column "got": "1"/"t"
// (PostgreSQL) or a return code >= 0 (SQL Server) when taken.
std::string headOfficeTryLockSql(bool pg);
std::string headOfficeUnlockSql(bool pg);
// The marks' lock: a pass's workers each hold it shared on their own
// head-office link, taken while their pass holds the head office; whoever
// takes the head office next first takes it exclusive for a moment
// (markBarrierSql), so that no mark of the last holder is still under way
// when it sweeps. Its link lost, a worker's share goes with it.
std::string markBarrierSql(bool pg);
std::string markShareSql(bool pg);
// True when the share was granted (at once, or never).
bool takeMarkShare(Session& session, Connection& conn);

// The wait in seconds that the setting HeadOfficeLockWait asks for: 60 when
// empty; a value that is not a whole number of seconds is refused (60) and
// one past kMaxLockWait bounded, each logged with the value used.
constexpr int kDefaultLockWait = 60;
constexpr int kMaxLockWait = 3600;
int lockWaitSeconds(Session& session, const std::string& setting);

// What the status bar says while an export waits for another installation.
extern const char* const kWaitingForOther;

class HeadOfficeLock {
public:
    // Tries once a second for up to waitSeconds (the setting
    // HeadOfficeLockWait when negative), letting the window run between tries.
    HeadOfficeLock(Session& session, ConnPtr conn, int waitSeconds = -1);
    ~HeadOfficeLock();
    HeadOfficeLock(const HeadOfficeLock&) = delete;
    HeadOfficeLock& operator=(const HeadOfficeLock&) = delete;
    bool held() const { return held_; }
    // HeadOfficeBusy when not held: the export refuses.
    void require() const;

private:
    Session& session_;
    ConnPtr conn_;
    bool held_ = false;
    int waited_ = 0;  // seconds waited for the other installation
};

// Another installation held the head office all the time an export waited.
class HeadOfficeBusy : public Refused {
public:
    explicit HeadOfficeBusy(int waitedSeconds);
};

// What a refused export says.
extern const char* const kHeadOfficeBusy;

// The server refused the lock's own statement (no right to the lock
// function, say): its error, never taken for another installation at work.
class LockRefused : public DbError {
public:
    explicit LockRefused(const DbError& e) : DbError(e) {}
};

// Why an export that threw this ended: another installation at work, the
// lock refused, the head office out of reach, or an error.
Report::Stop stopOf(const std::exception& e);

}  // namespace kestro
