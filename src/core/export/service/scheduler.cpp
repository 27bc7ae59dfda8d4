#include "core/export/service/scheduler.h"

#include <algorithm>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/export/service/pass.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/util/numbers.h"
#include "core/util/fileio.h"
#include "core/app/session.h"

namespace kestro {

namespace {
long long secondsOf(const DateTime& t) { return t.serialDay() * 86400LL + t.hour * 3600 + t.minute * 60 + t.second; }
}  // namespace

Scheduler::Scheduler(Session& session, ServiceHost& host)
    : session_(session),
      host_(host),
      loadLastPass_([&session] { return lastPassStart(session); }),
      saveLastPass_([&session](const std::string& t) { saveLastPassStart(session, t); }),
      loadWaiting_([&session] { return waitingSince(session); }),
      saveWaiting_([&session](const std::string& t) { saveWaitingSince(session, t); }) {}

std::optional<DateTime> Scheduler::dailyMoment(const DateTime& t) const {
    const std::string& d = dailyTime_;
    size_t colon = d.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || d.size() - colon - 1 != 2) return std::nullopt;
    int h = 0, m = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i == colon) continue;
        if (d[i] < '0' || d[i] > '9') return std::nullopt;
        (i < colon ? h : m) = (i < colon ? h : m) * 10 + (d[i] - '0');
    }
    if (h > 23 || m > 59) return std::nullopt;
    DateTime at = t.dateOnly();
    at.hour = h;
    at.minute = m;
    return at;
}

bool Scheduler::passDue(const DateTime& t) const {
    std::optional<DateTime> at = dailyMoment(t);
    if (!at || t < *at) return false;
    std::optional<DateTime> last = parseDate(loadLastPass_ ? loadLastPass_() : std::string());
    // Never a pass on record: the first start waits for a daily minute to
    // come while it runs (or be running), as the service always has.
    if (!last && startedAt_) last = startedAt_->addSeconds(-60);
    return !last || *last < *at;
}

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
        WriteLog(session_, "POCycleTime=" + poCycleTime + " 超出範圍(" + std::to_string(kMinOrderCycleMinutes) + "-" +
                               std::to_string(kMaxOrderCycleMinutes) + "分鐘),改用 " + numStr(used) + " 分鐘");
}

bool Scheduler::start() {
    trap(session_, "fmKestro_cmdStart_Click", [&] { host_.setInitMode(); });
    bool ok = false;
    trap(session_, "fmKestro_cmdStart_Click", [&] { ok = host_.startService(); });
    if (ok) {
        timer1_ = true;
        DateTime now = session_.now();
        trap(session_, "fmKestro_cmdStart_Click", [&] { now = waitingFrom(now); });
        if (!startedAt_ || now < *startedAt_) startedAt_ = now;
        lastTick_.reset();  // the time it stood still does not count
    } else {
        trap(session_, "fmKestro_cmdStart_Click", [&] { host_.setOffLineMode(); });
    }
    startTimer_ = false;
    return ok;
}

bool Scheduler::stop() {
    if (working_) {
        trap(session_, "fmKestro_cmdStop_Click", [&] { session_.op().confirm("作業中,請稍候", "訊息視窗", true); });
        return false;
    }
    trap(session_, "fmKestro_cmdStop_Click", [&] {
        host_.setOffLineMode();
        const std::string msg = "*** Server ShutDown ***";
        DispElaMsg(session_, msg);
        WriteFGLog(session_, "ShutDown", msg);
        WriteLog(session_, msg);
    });
    timer1_ = false;
    trap(session_, "fmKestro_cmdStop_Click", [&] { forgetUnlessOwed(); });
    return true;
}

void Scheduler::quit() {
    trap(session_, "fmKestro_Form_Unload", [&] { forgetUnlessOwed(); });
}

void Scheduler::forgetUnlessOwed() {
    // A pass due now (cut short, or its minute come) is made up at the next
    // start, also for a service that has none on record yet.
    if (!passDue(session_.now())) forgetWaiting();
}

DateTime Scheduler::waitingFrom(const DateTime& now) {
    if (!loadWaiting_ || !saveWaiting_ || parseDate(loadLastPass_ ? loadLastPass_() : std::string())) return now;
    // A start kept by a run that ended without a stop (a crash): the daily
    // time that came while it ran is still owed.
    std::optional<DateTime> kept = parseDate(loadWaiting_());
    if (kept && *kept <= now) return *kept;
    saveWaiting_(formatDate(now, "YYYY/MM/DD HH:mm:SS"));
    return now;
}

void Scheduler::forgetWaiting() {
    if (saveWaiting_ && loadWaiting_ && !loadWaiting_().empty()) saveWaiting_("");
}

void Scheduler::startTimerTick() {
    if (!startTimer_ || inTick_) return;
    inTick_ = true;
    trap(session_, "fmKestro_TimerStart_Timer", [&] {
        ++startCount_;
        if (startCount_ >= kStartDelayTicks) {
            WriteLog(session_, "TimerStart_Timer");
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
    DateTime t = session_.now();
    // Seconds since the last tick handled, so that ticks lost to a long call
    // or an open question still count towards the order cycle.
    long long step = 1;
    if (lastTick_) step = std::clamp(secondsOf(t) - secondsOf(*lastTick_), 1LL, static_cast<long long>(poCycleTicks_));
    lastTick_ = t;
    trap(session_, "fmKestro_Timer1_Timer",
         [&] { cycleCount_ = static_cast<int16_t>(std::min<long long>(cycleCount_ + step, poCycleTicks_)); });
    trap(session_, "fmKestro_Timer1_Timer", [&] { host_.showClock(formatDate(t, "hh:mm:ss")); });
    if (!working_) {
        trap(session_, "fmKestro_Timer1_Timer", [&] {
            if (!FileExists(itemErrPath(session_))) ItemErr(session_).clear();
        });
        if (cycleCount_ >= poCycleTicks_) {
            trap(session_, "fmKestro_Timer1_Timer", [&] { host_.orderExport(); });
            cycleCount_ = 0;
            // A pass that found no head office is not left to the next day.
            if (!retryPassOn_.empty()) {
                if (retryPassOn_ == formatDate(session_.now(), "YYYY/MM/DD"))
                    runPass(ServiceHost::Timing::Retry);
                else
                    retryPassOn_.clear();
            }
        }
        bool due = false;
        // A pass waiting for the head office is tried at the order cycles, not every second.
        trap(session_, "fmKestro_Timer1_Timer",
             [&] { due = passDue(session_.now()) && retryPassOn_ != formatDate(session_.now(), "YYYY/MM/DD"); });
        if (due) {
            const DateTime now = session_.now();
            const std::optional<DateTime> at = dailyMoment(now);
            const bool onTime = at && now < at->addSeconds(60);
            runPass(onTime ? ServiceHost::Timing::OnTime : ServiceHost::Timing::MadeUp);
        }
    }
    inTick_ = false;
}

void Scheduler::runPass(ServiceHost::Timing timing) {
    const std::string start = formatDate(session_.now(), "YYYY/MM/DD HH:mm:SS");
    trap(session_, "fmKestro_Timer1_Timer", [&] { host_.dailyPass(timing); });
    retryPassOn_ = host_.passReachedHeadOffice() ? std::string() : formatDate(session_.now(), "YYYY/MM/DD");
    // Recorded once it ran to its end: a pass cut short by a stop, a crash
    // or a quit leaves the day's pass owed, made up at the next start.
    if (!host_.passFinished()) return;
    trap(session_, "fmKestro_Timer1_Timer", [&] {
        if (saveLastPass_) saveLastPass_(start);
        forgetWaiting();
    });
}

}  // namespace kestro
