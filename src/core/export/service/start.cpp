#include "core/export/service/start.h"

#include "core/app/log.h"
#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/db/connect.h"

namespace kestro {

StartResult startDatabase() {
    const std::string tag = "fmKestro_cmdStart_Click";
    StartResult r;
    bool connected = false;
    trap(tag, [&] { connected = ConnectServer("HQX", MainConn()); });
    if (!connected) return r;

    bool logReady = true;
    trap(tag, [&] {
        if (DBTableExists(MainConn(), "ERPLog")) return;
        if (CreateTable_ERPLog()) {
            r.createdERPLog = true;
            WriteFGLog("系統", "成功建立作業記錄檔(ERPLog)");
        } else {
            logReady = false;
            WriteFGLog("系統", "未能建立作業記錄檔(ERPLog)");
            WriteLog("未能建立作業記錄檔(ERPLog)");
        }
    });
    if (!logReady) {
        r.outcome = StartResult::NoERPLog;
        return r;
    }

    bool itemReady = true;
    trap(tag, [&] {
        if (DBTableExists(MainConn(), "ERP_Item")) return;
        itemReady = r.createdERPItem = AddTable_ERP_Item();
    });
    if (!itemReady) {
        r.outcome = StartResult::NoERPItem;
        return r;
    }

    trap(tag, [] { UpdateDB(); });
    trap(tag, [] { AddField_MatIO(); });
    r.outcome = StartResult::Ready;
    return r;
}

}  // namespace kestro
