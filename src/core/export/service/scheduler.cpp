#include "core/export/service/scheduler.h"

#include <algorithm>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/util/numbers.h"
#include "core/util/fileio.h"
#include "core/app/session.h"

namespace kestro {

Scheduler::Scheduler(ServiceHost& host) : host_(host) {}

void Scheduler::setOrderCycle(const std::string& poCycleTime) {
    double minutes = val(poCycleTime);
    if (static_cast<int>(60 * minutes) == 0) {
        poCycleTicks_ = 180;
        return;
    }
    // The tick count is 16-bit: beyond 546 minutes it wraps before it is reached.
    double used = std::clamp(minutes, double(kMinOrderCycleMinutes), double(kMaxOrderCycleMinutes));
    poCycleTicks_ = static_cast<int>(60 * used);
    if (used != minutes)
        WriteLog("POCycleTime=" + poCycleTime + " 超出範圍(" + std::to_string(kMinOrderCycleMinutes) + "-" +
                 std::to_string(kMaxOrderCycleMinutes) + "分鐘),改用 " + numStr(used) + " 分鐘");
}

bool Scheduler::start() {
    trap("fmKestro_cmdStart_Click", [&] { host_.setInitMode(); });
    bool ok = false;
    trap("fmKestro_cmdStart_Click", [&] { ok = host_.startService(); });
    if (ok) {
        timer1_ = true;
    } else {
        trap("fmKestro_cmdStart_Click", [&] { host_.setOffLineMode(); });
    }
    startTimer_ = false;
    return ok;
}

bool Scheduler::stop() {
    if (working_) {
        trap("fmKestro_cmdStop_Click", [&] { op().confirm("作業中,請稍候", "訊息視窗", true); });
        return false;
    }
    trap("fmKestro_cmdStop_Click", [&] {
        host_.setOffLineMode();
        const std::string msg = "*** Server ShutDown ***";
        DispElaMsg(msg);
        WriteFGLog("ShutDown", msg);
        WriteLog(msg);
    });
    timer1_ = false;
    return true;
}

void Scheduler::startTimerTick() {
    if (!startTimer_ || inTick_) return;
    inTick_ = true;
    trap("fmKestro_TimerStart_Timer", [&] {
        ++startCount_;
        if (startCount_ >= kStartDelayTicks) {
            WriteLog("TimerStart_Timer");
            inTick_ = false;
            if (start())
                startTimer_ = false;
            else
                startCount_ = 0;
        }
    });
    inTick_ = false;
}

void Scheduler::serviceTick() {
    // A tick is handled to its end; ticks that fall due meanwhile are dropped.
    if (!timer1_ || inTick_) return;
    inTick_ = true;
    DateTime t = now();
    std::string hhmm = formatDate(t, "hh:mm");
    if (holdDailyMinute_) {
        if (hhmm == dailyTime_) {
            inTick_ = false;
            return;
        }
        holdDailyMinute_ = false;
    }
    trap("fmKestro_Timer1_Timer", [&] { ++cycleCount_; });
    trap("fmKestro_Timer1_Timer", [&] { host_.showClock(formatDate(t, "hh:mm:ss")); });
    if (!working_) {
        trap("fmKestro_Timer1_Timer", [&] {
            if (!FileExists(itemErrPath())) ItemErr().clear();
        });
        if (cycleCount_ >= poCycleTicks_) {
            trap("fmKestro_Timer1_Timer", [&] { host_.orderExport(); });
            cycleCount_ = 0;
        }
        if (!dailyTime_.empty() && formatDate(now(), "hh:mm") == dailyTime_) {
            trap("fmKestro_Timer1_Timer", [&] { host_.dailyPass(); });
            // A pass that ends within its own minute must not start again.
            if (formatDate(now(), "hh:mm") == dailyTime_) holdDailyMinute_ = true;
        }
    }
    inTick_ = false;
}

}  // namespace kestro
