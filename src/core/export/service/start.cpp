/*
 * Runs the start command's database steps in order: open session.mainConn on HQX, make sure ERPLog
 * exists, then ERP_Item, then apply UpdateDB and AddField_MatIO. Every step goes through trap
 * under one tag, and the result's outcome stays NotConnected until a later step sets it.
 */
#include "core/app/session.h"
#include "core/export/service/start.h"

#include "core/app/log.h"
#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/db/connect.h"

namespace kestro {

StartResult startDatabase(Session& session) {
    const std::string tag = "fmKestro_cmdStart_Click";
    StartResult r;
    bool connected = false;
    trap(session, tag, [&] { connected = ConnectServer(session, "HQX", session.mainConn); });
    // The connect reports its own failure, so r is returned untouched and still says NotConnected.
    if (!connected) return r;

    bool logReady = true;
    trap(session, tag, [&] {
        if (DBTableExists(session.mainConn, "ERPLog")) return;
        if (CreateTable_ERPLog(session)) {
            r.createdERPLog = true;
            WriteFGLog(session, "系統", "成功建立作業記錄檔(ERPLog)");
        } else {
            logReady = false;
            WriteFGLog(session, "系統", "未能建立作業記錄檔(ERPLog)");
            WriteLog(session, "未能建立作業記錄檔(ERPLog)");
        }
    });
    if (!logReady) {
        r.outcome = StartResult::NoERPLog;
        return r;
    }

    bool itemReady = true;
    trap(session, tag, [&] {
        if (DBTableExists(session.mainConn, "ERP_Item")) return;
        // The assignment records both readiness and creation; a step that throws inside trap
        // leaves itemReady true, so only a false return from AddTable_ERP_Item stops the start.
        itemReady = r.createdERPItem = AddTable_ERP_Item(session);
    });
    if (!itemReady) {
        r.outcome = StartResult::NoERPItem;
        return r;
    }

    trap(session, tag, [&session] { UpdateDB(session); });
    trap(session, tag, [&session] { AddField_MatIO(session); });
    r.outcome = StartResult::Ready;
    return r;
}

}  // namespace kestro
