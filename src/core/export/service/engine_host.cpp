#include "core/export/service/engine_host.h"

#include "core/app/settings.h"
#include "core/export/service/alert.h"
#include "core/export/service/figures.h"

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
    lastStart = startDatabase(session_);
    if (lastStart.outcome == StartResult::NoERPItem) {
        if (onFatalStart) onFatalStart();
        return false;
    }
    if (lastStart.outcome != StartResult::Ready) return false;
    std::string msg = "服務已啟動...(" + formatDate(session_.now(), "YYYY/MM/DD HH:mm:SS") + ")";
    trap(session_, "fmKestro_cmdStart_Click", [&] { session_.op().status(msg, false); });
    WriteFGLog(session_, "START", msg);
    WriteLog(session_, "*** Server START ***");
    sweepAtStart();
    return true;
}

void EngineHost::sweepAtStart() {
    // Files a crash left are delivered now, not at the first order cycle.
    trap(session_, "fmKestro_cmdStart_Click", [&] {
        HeadOfficeLock lock(session_, headOffice(session_), 0);
        if (!lock.held()) return;  // another installation works: its next export sweeps
        SweepResult swept;
        recoverHandOffs(session_, dataFolder(session_, setting(session_, "OrderDir")), &swept);
        if (swept.delivered > 0) {
            const std::string msg = "補送上次中斷的檔案:共" + std::to_string(swept.delivered) + "批";
            WriteFGLog(session_, "系統", msg);
            WriteLog(session_, msg);
        }
    });
}

void EngineHost::orderExport() {
    // Each cycle works with the settings as they are now.
    reloadSettings(session_);
    if (session_.mainConn) session_.mainConn->close();
    ConnectServer(session_, "HQX", session_.mainConn);
    const size_t names = ItemErr(session_).size();
    lastOrders = GenPOFile(session_, {newZipName(session_), OrderRequest::Mode::Automatic, {}});
    // Saved at once: the next tick clears a list whose file is missing.
    if (ItemErr(session_).size() > names) SaveItemErr(session_);
    writeMetricsFile(session_);
    // A cycle runs every few minutes: the same trouble is told once, until it changes or clears.
    const std::string trouble = needsAlert(lastOrders) ? alertSummary(session_, lastOrders) : std::string();
    if (!trouble.empty() && trouble != lastOrderAlert_) alertIfNeeded(session_, lastOrders);
    lastOrderAlert_ = trouble;
}

void EngineHost::dailyPass(Timing timing) {
    // The pass reconnects the head office itself: once, so that an
    // unreachable one is tried and logged once.
    reloadSettings(session_);
    PassOptions options = passOptions;
    options.leaveToday = timing != Timing::OnTime;
    lastPass = ServiceWorking(session_, options);
    // Retried at every order cycle while the head office is away: the same
    // trouble is told once, until it changes or clears.
    const std::string trouble = needsAlert(lastPass) ? alertSummary(session_, lastPass) : std::string();
    if (timing != Timing::Retry || trouble != lastPassAlert_) alertIfNeeded(session_, lastPass);
    lastPassAlert_ = trouble;
}

bool EngineHost::passReachedHeadOffice() const {
    return lastPass.stop != Report::Stop::HeadOfficeUnreachable && lastPass.stop != Report::Stop::LockRefused;
}

bool EngineHost::passFinished() const { return passReachedHeadOffice() && !lastPass.cancelled; }

}  // namespace kestro
