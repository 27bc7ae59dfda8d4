#pragma once
// The service's two timers as one state machine, driven by one-second ticks
// from the window or the headless loop. Time comes from the process clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/app/session.h"
#include "core/util/datetime.h"

namespace kestro {

// What the scheduler sets in motion. The window and kestro-cli supply it.
class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    // The start command's database steps; false leaves the service stopped.
    // May end the process when the bookkeeping tables cannot be made.
    virtual bool startService() = 0;
    // Reconnect the head office, export customer orders under a fresh archive name.
    virtual void orderExport() = 0;
    // Reconnect the head office and run one service pass. A pass made up
    // after its daily minute (a stop, a missed minute, a late start) leaves
    // today's business date for the next daily pass: a store may still be
    // selling on it.
    // A retry is a made-up pass run again the same day because the last
    // one could not reach the head office.
    enum class Timing { OnTime, MadeUp, Retry };
    virtual void dailyPass(Timing timing = Timing::OnTime) = 0;
    // False when the last pass could not reach the head office, or lost it
    // for good: it is tried again at the day's next order cycle.
    virtual bool passReachedHeadOffice() const { return true; }
    // Whether the last pass ran to its end. Only such a pass is recorded:
    // one cut short (a stop, a crash, a quit) is owed and made up.
    virtual bool passFinished() const { return passReachedHeadOffice(); }
    // The two operating modes (buttons and indicators of the window).
    virtual void setInitMode() {}
    virtual void setOffLineMode() {}
    // The service clock, "hh:mm:ss", shown every tick.
    virtual void showClock(const std::string&) {}
};

class Scheduler {
public:
    static constexpr int kStartDelayTicks = 120;

    Scheduler(Session& session, ServiceHost& host);

    static constexpr int kMinOrderCycleMinutes = 1;
    static constexpr int kMaxOrderCycleMinutes = 546;  // 32760 ticks: the most a 16-bit count reaches

    // Seconds between order exports, from POCycleTime (minutes; 0 or not a
    // number gives 180 s). Other values are held to 1..546 minutes, and a
    // value so bounded is logged with the one used.
    void setOrderCycle(const std::string& poCycleTime);
    void setDailyTime(const std::string& hhmm) { dailyTime_ = hhmm; }
    const std::string& dailyTime() const { return dailyTime_; }
    // Where the start of the last daily pass is kept ("YYYY/MM/DD HH:mm:SS");
    // by default a file of the program folder (Kestro.PASS).
    void setLastPassStore(std::function<std::string()> load, std::function<void(const std::string&)> save) {
        loadLastPass_ = std::move(load);
        saveLastPass_ = std::move(save);
    }
    // Where a service with no pass on record keeps the start it waits from
    // (saving "" forgets it); by default Kestro.SINCE in the program folder.
    // It outlives a crash, so a restart still owes the day's pass; a stop
    // and the first pass forget it.
    void setWaitingStore(std::function<std::string()> load, std::function<void(const std::string&)> save) {
        loadWaiting_ = std::move(load);
        saveWaiting_ = std::move(save);
    }
    // The pass is due once today's daily time has come and no pass has
    // started since: a tick missed for any reason (a question open over the
    // minute, a long call, a start after the daily time) only delays it.
    bool passDue(const DateTime& t) const;
    // Today's daily time at t's date; none when the daily time is not "hh:mm".
    std::optional<DateTime> dailyMoment(const DateTime& t) const;

    // "啟動服務": true when the service runs afterwards.
    bool start();
    // "暫停服務": refused with "作業中,請稍候" while a pass runs.
    bool stop();
    // The program ends (the window's quit): what a stop forgets is
    // forgotten, but a pass owed, cut short or not yet run, stays owed.
    void quit();

    // One tick of the start-up timer (counts to 120, then starts).
    void startTimerTick();
    // One tick of the service timer.
    void serviceTick();

    bool running() const { return timer1_; }
    bool startTimerOn() const { return startTimer_; }
    bool isWorking() const { return working_; }
    void setWorking(bool w) { working_ = w; }
    int16_t cycleCount() const { return cycleCount_; }
    int16_t startCount() const { return startCount_; }
    int poCycleTicks() const { return poCycleTicks_; }

private:
    Session& session_;
    ServiceHost& host_;
    bool startTimer_ = true;  // runs from the moment the program loads
    bool timer1_ = false;
    bool working_ = false;
    bool inTick_ = false;
    int16_t startCount_ = 0;
    int16_t cycleCount_ = 0;
    int poCycleTicks_ = 180;
    std::string dailyTime_ = "05:00";
    std::function<std::string()> loadLastPass_;
    std::function<void(const std::string&)> saveLastPass_;
    std::function<std::string()> loadWaiting_;
    std::function<void(const std::string&)> saveWaiting_;
    std::optional<DateTime> lastTick_;   // the clock at the last tick handled since the start
    std::optional<DateTime> startedAt_;  // the first start of this process
    // The day ("YYYY/MM/DD") whose pass could not reach the head office: it
    // runs again at that day's next order cycle.
    std::string retryPassOn_;
    void runPass(ServiceHost::Timing timing);
    DateTime waitingFrom(const DateTime& now);
    void forgetWaiting();
    void forgetUnlessOwed();
};

}  // namespace kestro
