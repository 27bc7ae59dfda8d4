// service: the start command, then the scheduler until SIGINT or SIGTERM.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/settings.h"
#include "core/export/service/engine_host.h"
#include "core/util/datetime.h"
#include "core/app/session.h"

namespace kestro::cli {

namespace {

// Set by the signal handler and read by the loop below and, through passOptions.cancel, by a
// running pass.
std::atomic<bool> stopRequested{false};

// This only stores to an atomic flag, which keeps the handler short. The loop notices the flag
// within about 50 ms.
extern "C" void onSignal(int) { stopRequested.store(true); }

class ServiceCommand : public Command {
public:
    std::string name() const override { return "service"; }
    std::string description() const override {
        return "start, then run the scheduler (order export every POCycleTime minutes, the daily pass at "
               "DownLoadTime) until SIGINT/SIGTERM";
    }

    // A plain Command, so there is no connect here. scheduler.start does the start work and leaves
    // its outcome in host.lastStart.
    int execute(Session& session, const Args&) override {
        if (!checkProvider(session)) return 1;

        // sa_flags stays zero.
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);

        EngineHost host(session);
        Scheduler scheduler(session, host);
        // The host and the scheduler refer to each other, so the scheduler is attached only after
        // both exist.
        host.attach(scheduler);
        // A stop request lets the current store-day finish, then the pass ends.
        host.passOptions.cancel = &stopRequested;
        scheduler.setOrderCycle(setting(session, "POCycleTime"));
        scheduler.setDailyTime(dailyTimeSetting(session));

        if (!scheduler.start()) {
            fail(startFailure(session, host.lastStart));
            return 1;
        }
        std::printf("service: running; order export every %d s, daily pass at %s (stop with SIGTERM or Ctrl-C)\n",
                    scheduler.poCycleTicks(), scheduler.dailyTime().empty() ? "(none)" : scheduler.dailyTime().c_str());
        std::fflush(stdout);

        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        while (!stopRequested.load()) {
            // The deadline moves by exactly one second, so ticks stay on a fixed one-second grid
            // instead of drifting with tick time.
            next += std::chrono::seconds(1);
            while (!stopRequested.load() && clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // After a stop during the sleep, no further tick runs.
            if (stopRequested.load()) break;
            scheduler.serviceTick();
            // Missed ticks are not made up.
            if (clock::now() > next + std::chrono::seconds(1)) next = clock::now();
        }
        // Stopping comes only after the loop has left, so no serviceTick runs alongside it.
        scheduler.stop();
        std::printf("service: stopped\n");
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeServiceCommand() { return std::make_unique<ServiceCommand>(); }

}  // namespace kestro::cli
