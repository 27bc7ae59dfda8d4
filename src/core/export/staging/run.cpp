#include "core/export/staging/run.h"

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/db/connect.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"

namespace kestro {

ExportRun::ExportRun(bool sweep) : main_(headOffice()) {
    lock_ = std::make_unique<HeadOfficeLock>(main_);
    lock_->require();
    folder_ = dataFolder(readParam("OrderDir"));
    // A file a crash left must go before a file of its name is written anew.
    if (sweep && !recoverHandOffs(folder_))
        throw Error(kErrPathFileAccess, "Files of an interrupted run could not be finished");
}

bool ExportRun::recover() {
    if (!reconnectAndSweep(lock_)) return false;
    main_ = headOffice();
    return true;
}

bool reconnectAndSweep(std::unique_ptr<HeadOfficeLock>& lock) {
    try {
        lock.reset();  // its session went with the link
        WriteLog("HQX資料庫連線中斷,重新連線");
        if (!ConnectServer("HQX", MainConn())) return false;
        lock = std::make_unique<HeadOfficeLock>(headOffice(), 0);
        if (!lock->held()) {
            WriteLog(kHeadOfficeBusy);
            return false;
        }
        recoverHandOffs(dataFolder(readParam("OrderDir")));
        return true;
    } catch (const std::exception& e) {
        LogError("fmKestro_ConnectServer", asError(e));
        return false;
    }
}

}  // namespace kestro
