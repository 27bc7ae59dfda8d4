#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/export/staging/run.h"

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/db/connect.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"

namespace kestro {

ExportRun::ExportRun(Session& session, bool sweep) : session_(session), main_(headOffice(session)) {
    lock_ = std::make_unique<HeadOfficeLock>(session_, main_);
    lock_->require();
    folder_ = dataFolder(session_, setting(session_, "OrderDir"));
    // What a crash left goes first. What cannot go now (a kind folder that is
    // a file, say) waits in the journal and holds only its own files: the
    // writers refuse those names (refuseIfWaiting), and the run goes on.
    if (sweep) recoverHandOffs(session_, folder_);
}

bool ExportRun::recover() {
    if (!reconnectAndSweep(session_, lock_)) return false;
    main_ = headOffice(session_);
    return true;
}

bool reconnectAndSweep(Session& session, std::unique_ptr<HeadOfficeLock>& lock) {
    try {
        lock.reset();  // its session went with the link
        WriteLog(session, "HQX資料庫連線中斷,重新連線");
        if (!ConnectServer(session, "HQX", session.mainConn)) return false;
        lock = std::make_unique<HeadOfficeLock>(session, headOffice(session), 0);
        if (!lock->held()) {
            WriteLog(session, kHeadOfficeBusy);
            return false;
        }
        recoverHandOffs(session, dataFolder(session, setting(session, "OrderDir")));
        return true;
    } catch (const std::exception& e) {
        LogError(session, "fmKestro_ConnectServer", e);
        return false;
    }
}

}  // namespace kestro
