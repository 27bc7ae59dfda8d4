#pragma once
// What the scheduler sets in motion, done by the engine itself; the window
// and kestro-cli add only their way of showing it.
#include <atomic>
#include <functional>

#include "core/app/session.h"
#include "core/export/service/pass.h"
#include "core/export/service/scheduler.h"
#include "core/export/service/start.h"

namespace kestro {

class EngineHost : public ServiceHost {
public:
    explicit EngineHost(Session& session) : session_(session) {}

    // Start: the database steps, then "服務已啟動..." in the status bar and
    // on screen and "*** Server START ***" in the operation log.
    bool startService() override;
    void orderExport() override;
    void dailyPass(Timing timing = Timing::OnTime) override;
    bool passReachedHeadOffice() const override;
    bool passFinished() const override;

    // The outcome of the last start; NoERPItem means the program must end.
    StartResult lastStart;
    Report lastPass;
    // The last order cycle's report.
    Report lastOrders;
    // Handed to every pass (the scheduler is filled in by attach()).
    PassOptions passOptions;
    // Called when the start finds ERP_Item missing and cannot make it.
    std::function<void()> onFatalStart;

    void attach(Scheduler& s) { passOptions.scheduler = &s; }

private:
    Session& session_;
    std::string lastOrderAlert_;  // the trouble the last order cycle told
    std::string lastPassAlert_;   // and the last pass
    void sweepAtStart();
};

}  // namespace kestro
