#include "core/db/lock.h"

#include "core/app/env.h"
#include "core/app/system.h"
#include "core/db/dialect.h"
#include "core/util/numbers.h"
#include "core/util/text.h"

namespace kestro {

namespace {
// "KEST" as a number: one key for every installation of the program.
const char* const kPgKey = "1262834516";
const char* const kResource = "'Kestro export'";
}  // namespace

const char* const kHeadOfficeBusy =
    "another Kestro installation is exporting from this head office; nothing was done, try again later";

std::string headOfficeTryLockSql(bool pg) {
    if (pg) return std::string("select pg_try_advisory_lock(") + kPgKey + ") as got";
    return std::string("declare @r int; exec @r = sp_getapplock @Resource = ") + kResource +
           ", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; select @r as got";
}

std::string headOfficeUnlockSql(bool pg) {
    if (pg) return std::string("select pg_advisory_unlock(") + kPgKey + ")";
    return std::string("exec sp_releaseapplock @Resource = ") + kResource + ", @LockOwner = 'Session'";
}

HeadOfficeLock::HeadOfficeLock(ConnPtr conn, int waitSeconds) : conn_(std::move(conn)) {
    if (!conn_) return;
    if (waitSeconds < 0) {
        std::string w = trim(readParam("HeadOfficeLockWait"));
        waitSeconds = w.empty() ? 60 : static_cast<int>(val(w));
        if (waitSeconds < 0) waitSeconds = 0;
    }
    const bool pg = isPG();
    for (int tried = 0;; ++tried) {
        Rowset rs = conn_->query(headOfficeTryLockSql(pg));
        std::string got = rs.empty() ? std::string() : toLower(rs[0].text("got"));
        held_ = pg ? (got == "1" || got == "t" || got == "true") : (!got.empty() && val(got) >= 0);
        if (held_ || tried >= waitSeconds) return;
        Wait(1);
    }
}

void HeadOfficeLock::require() const {
    if (!held_) throw Error(kErrPermissionDenied, kHeadOfficeBusy);
}

HeadOfficeLock::~HeadOfficeLock() {
    if (!held_ || !conn_ || !conn_->isOpen()) return;
    try {
        conn_->query(headOfficeUnlockSql(isPG()));
    } catch (...) {
        // A session that ends takes its locks with it.
    }
}

}  // namespace kestro
