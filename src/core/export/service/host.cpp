#include "core/export/service/host.h"

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/db/lock.h"
#include "core/export/staging/handoff.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/db/connect.h"
#include "core/app/env.h"
#include "core/app/session.h"

namespace kestro {

bool EngineHost::startService() {
    lastStart = startDatabase();
    if (lastStart.outcome == StartResult::NoERPItem) {
        if (onFatalStart) onFatalStart();
        return false;
    }
    if (lastStart.outcome != StartResult::Ready) return false;
    std::string msg = "服務已啟動...(" + formatDate(now(), "YYYY/MM/DD HH:mm:SS") + ")";
    trap("fmKestro_cmdStart_Click", [&] { op().status(msg, false); });
    WriteFGLog("START", msg);
    WriteLog("*** Server START ***");
    sweepAtStart();
    return true;
}

void EngineHost::sweepAtStart() {
    // Files a crash left are delivered now, not at the first order cycle.
    trap("fmKestro_cmdStart_Click", [&] {
        HeadOfficeLock lock(headOffice(), 0);
        if (!lock.held()) return;  // another installation works: its next export sweeps
        SweepResult swept;
        recoverHandOffs(dataFolder(readParam("OrderDir")), &swept);
        if (swept.delivered > 0) {
            const std::string msg = "補送上次中斷的檔案:共" + std::to_string(swept.delivered) + "批";
            WriteFGLog("系統", msg);
            WriteLog(msg);
        }
    });
}

void EngineHost::orderExport() {
    if (MainConn()) MainConn()->close();
    ConnectServer("HQX", MainConn());
    setZipName(newZipName());
    const size_t names = ItemErr().rows().size();
    GenPOFile();
    // Saved at once: the next tick clears a list whose file is missing.
    if (ItemErr().rows().size() > names) SaveItemErr();
}

void EngineHost::dailyPass() {
    // The pass reconnects the head office itself: once, so that an
    // unreachable one is tried and logged once.
    lastPass = ServiceWorking(passOptions);
}

}  // namespace kestro
