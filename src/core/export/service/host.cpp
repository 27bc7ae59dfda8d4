#include "core/export/service/host.h"

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/db/connection.h"
#include "core/export/orders/orders.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/db/connect.h"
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
    return true;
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
