/*
 * Lets only one export at a time run against a head office, using a session-level lock built in
 * each dialect's SQL. HeadOfficeLock's constructor tries the lock once a second until the wait
 * runs out. After each grant it takes the marks' lock exclusive for a moment, so the previous
 * holder's workers, who hold it shared through takeMarkShare, must have finished. The destructor
 * lets go only while the link is open. require turns a wait that failed into HeadOfficeBusy, and
 * stopOf maps the resulting exception to a report's stop reason.
 */
#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/db/lock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/system.h"
#include "core/db/dialect.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {
// "KEST" as a number: one key for every installation of the program.
const char* const kPgKey = "1262834516";
const char* const kResource = "'Kestro export'";
// "KESM": held shared by every link of a pass that marks store-days.
const char* const kPgMarkKey = "1262834509";
const char* const kMarkResource = "'Kestro marks'";

// No row means not granted. SQL Server's codes 0 and 1 count as granted and negative ones do not,
// so a value of -1 is refused.
bool granted(bool pg, const Rowset& rs) {
    const std::string got = rs.empty() ? std::string() : toLower(rs[0].text("got"));
    return pg ? (got == "1" || got == "t" || got == "true") : (!got.empty() && val(got) >= 0);
}
}  // namespace

const char* const kWaitingForOther = "等待另一個 Kestro 完成轉檔…";

// Traces: " 0090 " gives 90. "0000" keeps its last digit and gives 0. "-5" is not all digits and
// gives 60. "99999" is longer than "3600" and gives 3600.
int lockWaitSeconds(Session& session, const std::string& setting) {
    const std::string w = trim(setting);
    if (w.empty()) return kDefaultLockWait;
    if (w.find_first_not_of("0123456789") != std::string::npos) {
        WriteLog(session,
                 "HeadOfficeLockWait=" + setting + " 不是秒數,改用 " + std::to_string(kDefaultLockWait) + " 秒");
        return kDefaultLockWait;
    }
    // Digits only: compared by length first, so no conversion can overflow.
    const std::string digits = w.substr(std::min(w.find_first_not_of('0'), w.size() - 1));
    const std::string max = std::to_string(kMaxLockWait);
    // Same length compares as text: "3601" > "3600", so it is bounded.
    if (digits.size() > max.size() || (digits.size() == max.size() && digits > max)) {
        WriteLog(session, "HeadOfficeLockWait=" + setting + " 超出範圍(0-" + max + "秒),改用 " + max + " 秒");
        return kMaxLockWait;
    }
    return std::stoi(digits);
}

const char* const kHeadOfficeBusy =
    "another Kestro installation is exporting from this head office; nothing was done, try again later";

std::string headOfficeTryLockSql(bool pg) {
    if (pg) return std::string("select pg_try_advisory_lock(") + kPgKey + ") as got";
    // LockTimeout 0 answers at once. The Session owner keeps the lock past any transaction, so the
    // release must name the same owner.
    return std::string("declare @r int; exec @r = sp_getapplock @Resource = ") + kResource +
           ", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; select @r as got";
}

std::string headOfficeUnlockSql(bool pg) {
    if (pg) return std::string("select pg_advisory_unlock(") + kPgKey + ")";
    return std::string("exec sp_releaseapplock @Resource = ") + kResource + ", @LockOwner = 'Session'";
}

std::string markBarrierSql(bool pg) {
    // Taken and let go in the one statement: nobody marks under it any more.
    if (pg) return std::string("select pg_try_advisory_xact_lock(") + kPgMarkKey + ") as got";
    // Released only when it was granted; the code is returned either way.
    return std::string("declare @r int; exec @r = sp_getapplock @Resource = ") + kMarkResource +
           ", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; if @r >= 0 exec "
           "sp_releaseapplock @Resource = " +
           kMarkResource + ", @LockOwner = 'Session'; select @r as got";
}

std::string markShareSql(bool pg) {
    if (pg) return std::string("select pg_try_advisory_lock_shared(") + kPgMarkKey + ") as got";
    return std::string("declare @r int; exec @r = sp_getapplock @Resource = ") + kMarkResource +
           ", @LockMode = 'Shared', @LockOwner = 'Session', @LockTimeout = 0; select @r as got";
}

bool takeMarkShare(Session& session, Connection& conn) {
    return granted(isPG(session), conn.query(markShareSql(isPG(session))));
}

HeadOfficeLock::HeadOfficeLock(Session& session, ConnPtr conn, int waitSeconds)
    : session_(session), conn_(std::move(conn)) {
    if (!conn_) return;
    if (waitSeconds < 0) waitSeconds = lockWaitSeconds(session_, setting(session_, "HeadOfficeLockWait"));
    const bool pg = isPG(session_);
    // A lost link passes through unchanged. Any other refusal becomes LockRefused, so stopOf
    // reports it as the lock refused rather than as a busy head office.
    auto ask = [&](const std::string& sql) {
        try {
            return conn_->query(sql);
        } catch (const BrokenConnection&) {
            throw;
        } catch (const DbError& e) {
            throw LockRefused(e);
        }
    };
    // With waitSeconds 0 there is one try and waited_ stays 0. With 60 there are up to 61 tries.
    for (int tried = 0;; ++tried) {
        held_ = granted(pg, ask(headOfficeTryLockSql(pg)));
        // The last holder's workers may still be marking on their own links
        // (its own link gone): the head office is ours once they are done.
        if (held_ && !granted(pg, ask(markBarrierSql(pg)))) {
            // Locks of one session nest. Without this unlock, the next try would take a second
            // hold, and the destructor's single unlock would leave one behind.
            ask(headOfficeUnlockSql(pg));
            held_ = false;
        }
        waited_ = tried;
        if (held_ || tried >= waitSeconds) return;
        // Shown once, after the first failed try.
        if (tried == 0) session_.op().status(kWaitingForOther, false);
        // A second in small steps, so that the window keeps repainting.
        for (int step = 0; step < 10; ++step) {
            session_.op().yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

void HeadOfficeLock::require() const {
    if (!held_) throw HeadOfficeBusy(waited_);
}

HeadOfficeBusy::HeadOfficeBusy(int waitedSeconds)
    : Refused(kErrPermissionDenied, "another Kestro installation is exporting from this head office (waited " +
                                        std::to_string(waitedSeconds) + " s); nothing was done, try again later") {}

// Specific types are tested before the general Error number test.
Report::Stop stopOf(const std::exception& e) {
    if (dynamic_cast<const HeadOfficeBusy*>(&e)) return Report::Stop::HeadOfficeBusy;
    if (dynamic_cast<const LockRefused*>(&e)) return Report::Stop::LockRefused;
    if (dynamic_cast<const BrokenConnection*>(&e)) return Report::Stop::HeadOfficeUnreachable;
    // No head-office link at all.
    if (const auto* err = dynamic_cast<const Error*>(&e); err && err->number() == kErrObjectNotSet)
        return Report::Stop::HeadOfficeUnreachable;
    return Report::Stop::Error;
}

// The link closed: nothing to send. Errors are swallowed because a destructor must not throw.
HeadOfficeLock::~HeadOfficeLock() {
    if (!held_ || !conn_ || !conn_->isOpen()) return;
    try {
        conn_->query(headOfficeUnlockSql(isPG(session_)));
    } catch (...) {
        // A session_ that ends takes its locks with it.
    }
}

}  // namespace kestro
