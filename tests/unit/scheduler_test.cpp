// The service's timers as a state machine, driven tick by tick on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/export/service/scheduler.h"
#include "core/items/itemcodes.h"
#include "core/app/session.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

class FakeHost : public ServiceHost {
public:
    bool startOk = true;
    int starts = 0;
    std::vector<std::string> calls;  // "orders@hh:mm:ss", "pass@hh:mm:ss"
    std::vector<std::string> modes;
    std::function<void()> duringPass;  // what happens while a pass runs
    int passSeconds = 0;               // how long a pass takes on the clock

    DateTime* clock = nullptr;
    std::vector<Timing> timings;  // of each pass, in order

    bool startService() override {
        ++starts;
        return startOk;
    }
    void orderExport() override { calls.push_back("orders@" + formatDate(*clock, "hh:mm:ss")); }
    void dailyPass(Timing timing) override {
        calls.push_back("pass@" + formatDate(*clock, "hh:mm:ss"));
        timings.push_back(timing);
        if (duringPass) duringPass();
        *clock = clock->addSeconds(passSeconds);
    }
    bool passReachedHeadOffice() const override { return headOfficeUp; }
    bool passFinished() const override { return headOfficeUp && finished; }
    bool headOfficeUp = true;
    bool finished = true;  // false: the pass was cut short (a stop request)
    void setInitMode() override { modes.push_back("init"); }
    void setOffLineMode() override { modes.push_back("offline"); }
};

class SchedulerTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        t = at(2024, 3, 15, 4, 50, 0);
        session.setClock([this] { return t; });
        host.clock = &t;
        s.setLastPassStore([this] { return lastPass; }, [this](const std::string& v) { lastPass = v; });
        // The unmatched-item list is kept while ItemErr.csv exists.
        writeBytes(dir.file("ItemErr.csv"), "x\r\n");
    }
    // n one-second ticks of the service timer.
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            t = t.addSeconds(1);
            s.serviceTick();
        }
    }

    // Ticks that stop for a while (a question open, a long call), then one.
    void jump(int seconds) {
        t = t.addSeconds(seconds - 1);
        run(1);
    }
    std::vector<std::string> passes() const {
        std::vector<std::string> p;
        for (const auto& c : host.calls)
            if (c.rfind("pass@", 0) == 0) p.push_back(c);
        return p;
    }

    DateTime t;
    FakeHost host;
    std::string lastPass;  // the kept start of the last daily pass
    Scheduler s{session, host};
};

TEST_F(SchedulerTest, AutomaticStartAfter120TicksAndNotBefore) {
    for (int i = 0; i < 119; ++i) s.startTimerTick();
    EXPECT_EQ(host.starts, 0);
    s.startTimerTick();
    EXPECT_EQ(host.starts, 1);
    EXPECT_TRUE(s.running());
    EXPECT_FALSE(s.startTimerOn());
    EXPECT_EQ(host.modes, std::vector<std::string>{"init"});
    EXPECT_NE(opLog().find("TimerStart_Timer"), std::string::npos);
    for (int i = 0; i < 200; ++i) s.startTimerTick();
    EXPECT_EQ(host.starts, 1);
}

TEST_F(SchedulerTest, AManualStartCancelsTheAutomaticOne) {
    for (int i = 0; i < 30; ++i) s.startTimerTick();
    EXPECT_TRUE(s.start());
    for (int i = 0; i < 200; ++i) s.startTimerTick();
    EXPECT_EQ(host.starts, 1);
}

TEST_F(SchedulerTest, AFailedAutomaticStartIsNotRepeated) {
    host.startOk = false;
    for (int i = 0; i < 400; ++i) s.startTimerTick();
    EXPECT_EQ(host.starts, 1);
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.startCount(), 0);
    EXPECT_EQ(host.modes, (std::vector<std::string>{"init", "offline"}));
}

TEST_F(SchedulerTest, OrderExportEveryCycleCountNotResetByStopAndStart) {
    s.setDailyTime("");
    ASSERT_TRUE(s.start());
    run(179);
    EXPECT_TRUE(host.calls.empty());
    run(1);
    run(180);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"orders@04:53:00", "orders@04:56:00"}));

    // Stopped for a while after 100 ticks: the count goes on where it was.
    run(100);
    ASSERT_TRUE(s.stop());
    run(500);
    ASSERT_TRUE(s.start());
    run(79);
    EXPECT_EQ(host.calls.size(), 2u);
    run(1);
    EXPECT_EQ(host.calls.size(), 3u);
}

TEST_F(SchedulerTest, OrderCycleFromPOCycleTime) {
    struct Case {
        const char* setting;
        int ticks;
        const char* logged;  // the line in the operation log, or none
    } cases[] = {
        {"5", 300, nullptr},
        {"", 180, nullptr},
        {"0", 180, nullptr},
        {"abc", 180, nullptr},
        {"3", 180, nullptr},
        {"1", 60, nullptr},
        {"1.5", 90, nullptr},
        {"546", 32760, nullptr},
        // A 16-bit count never reaches more; fewer than one minute would export all the time.
        {"547", 32760, "POCycleTime=547 超出範圍(1-546分鐘),改用 546 分鐘"},
        {"100000", 32760, "POCycleTime=100000 超出範圍(1-546分鐘),改用 546 分鐘"},
        {"-5", 60, "POCycleTime=-5 超出範圍(1-546分鐘),改用 1 分鐘"},
        {"0.5", 60, "POCycleTime=0.5 超出範圍(1-546分鐘),改用 1 分鐘"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        writeBytes(session.env.LogFile, "");
        s.setOrderCycle(c.setting);
        EXPECT_EQ(s.poCycleTicks(), c.ticks);
        std::string expected = c.logged ? "2024-03-15 04:50:00 => " + std::string(c.logged) + "\r\n" : "";
        EXPECT_EQ(opLog(), big5(expected));
    }
}

TEST_F(SchedulerTest, TheLongestOrderCycleStillComesRound) {
    s.setDailyTime("");
    s.setOrderCycle("100000");
    ASSERT_TRUE(s.start());
    run(32759);
    EXPECT_TRUE(host.calls.empty());
    run(1);
    EXPECT_EQ(host.calls.size(), 1u);
    run(32760);
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(SchedulerTest, DailyPassOncePerMinuteHoweverShort) {
    s.setDailyTime("05:00");
    host.passSeconds = 40;  // ends at 05:00:41
    ASSERT_TRUE(s.start());
    t = at(2024, 3, 15, 4, 59, 58);
    run(1);  // 04:59:59
    run(1);  // 05:00:00: the pass
    EXPECT_EQ(host.calls.back(), "pass@05:00:00");
    run(30);  // the rest of the minute is held
    long passes = std::count_if(host.calls.begin(), host.calls.end(),
                                [](const std::string& c) { return c.rfind("pass@", 0) == 0; });
    EXPECT_EQ(passes, 1);
    run(3600 * 24);  // the next day brings exactly one more
    passes = std::count_if(host.calls.begin(), host.calls.end(),
                           [](const std::string& c) { return c.rfind("pass@", 0) == 0; });
    EXPECT_EQ(passes, 2);
}

// A pass that could not reach the head office is tried again at each order
// cycle of the same day until it reaches it, made up (today left alone);
// the next day's pass is the next day's.
TEST_F(SchedulerTest, APassThatFoundNoHeadOfficeIsTriedAgainAtTheNextOrderCycle) {
    s.setDailyTime("05:00");
    s.setOrderCycle("3");  // minutes
    host.headOfficeUp = false;
    ASSERT_TRUE(s.start());
    t = at(2024, 3, 15, 4, 59, 59);
    run(1);
    ASSERT_EQ(passes(), (std::vector<std::string>{"pass@05:00:00"}));
    run(2 * 180);  // two order cycles, still no head office: tried at each
    const size_t tried = passes().size();
    EXPECT_GE(tried, 3u);
    host.headOfficeUp = true;
    run(180);  // reached: the pass runs, once
    EXPECT_EQ(passes().size(), tried + 1);
    run(3 * 180);
    EXPECT_EQ(passes().size(), tried + 1);
    EXPECT_EQ(host.timings.back(), ServiceHost::Timing::Retry);
    // A failure late in the day is not carried into the next one.
    host.headOfficeUp = false;
    t = at(2024, 3, 16, 4, 59, 59);
    run(1);
    host.headOfficeUp = true;
    t = at(2024, 3, 17, 0, 0, 0);
    const size_t before = passes().size();
    run(180);
    EXPECT_EQ(passes().size(), before);
}

TEST_F(SchedulerTest, APassEndingWithinItsMinuteIsNotRepeated) {
    s.setDailyTime("05:00");
    host.passSeconds = 2;
    ASSERT_TRUE(s.start());
    t = at(2024, 3, 15, 4, 59, 59);
    run(61);  // 05:00:00 to 05:01:00
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "pass@05:00:00"), 1);
    for (const auto& c : host.calls)
        EXPECT_EQ(c.rfind("pass@05:00:0", 0) == 0 || c.rfind("orders@", 0) == 0, true) << c;
}

// The pass runs on the first tick that finds it due, whatever the minute;
// one that runs past its daily minute is made up, and leaves today alone.
TEST_F(SchedulerTest, ADuePassRunsAtTheFirstTickThatFindsIt) {
    constexpr auto OnTime = ServiceHost::Timing::OnTime;
    constexpr auto MadeUp = ServiceHost::Timing::MadeUp;
    struct Case {
        const char* what;
        const char* lastPass;    // kept from an earlier run
        DateTime start;          // the clock when the service starts
        std::vector<int> jumps;  // seconds to each tick
        std::vector<std::string> expected;
        const char* keptAfter;
        std::vector<ServiceHost::Timing> timings;
    } cases[] = {
        {"ticks held over the daily minute by an open question",
         "2024/03/14 05:00:00",
         at(2024, 3, 15, 4, 59, 0),
         {30, 29, 240, 1},
         {"pass@05:03:59"},
         "2024/03/15 05:03:59",
         {MadeUp}},
        {"a start after the daily time",
         "2024/03/14 05:00:00",
         at(2024, 3, 15, 9, 30, 0),
         {1, 1, 60},
         {"pass@09:30:01"},
         "2024/03/15 09:30:01",
         {MadeUp}},
        {"a start before it waits for it",
         "2024/03/14 05:00:00",
         at(2024, 3, 15, 4, 0, 0),
         {1, 3598, 1, 1},
         {"pass@05:00:00"},
         "2024/03/15 05:00:00",
         {OnTime}},
        {"already run today",
         "2024/03/15 05:00:10",
         at(2024, 3, 15, 6, 0, 0),
         {1, 3600},
         {},
         "2024/03/15 05:00:10",
         {}},
        {"the day changes with the service running",
         "2024/03/15 05:00:00",
         at(2024, 3, 15, 23, 59, 0),
         {60, 3600 * 5, 1},
         {"pass@05:00:00"},
         "2024/03/16 05:00:00",
         {OnTime}},
        {"the day changes while ticks are held",
         "2024/03/15 05:00:00",
         at(2024, 3, 15, 23, 59, 0),
         {30, 3600 * 7},
         {"pass@06:59:30"},
         "2024/03/16 06:59:30",
         {MadeUp}},
        {"none kept yet, started after the daily time: tomorrow", "", at(2024, 3, 15, 9, 0, 0), {1, 3600}, {}, "", {}},
        {"none kept yet, started before it: today",
         "",
         at(2024, 3, 15, 4, 59, 0),
         {1, 60},
         {"pass@05:00:01"},
         "2024/03/15 05:00:01",
         {OnTime}},
        {"the last second of the daily minute is on time",
         "2024/03/14 05:00:00",
         at(2024, 3, 15, 4, 59, 0),
         {30, 89},
         {"pass@05:00:59"},
         "2024/03/15 05:00:59",
         {OnTime}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost h;
        h.clock = &t;
        Scheduler sc(session, h);
        std::string kept = c.lastPass;
        sc.setLastPassStore([&] { return kept; }, [&](const std::string& v) { kept = v; });
        std::string waiting;
        sc.setWaitingStore([&] { return waiting; }, [&](const std::string& v) { waiting = v; });
        sc.setDailyTime("05:00");
        sc.setOrderCycle("546");
        t = c.start;
        ASSERT_TRUE(sc.start());
        for (int j : c.jumps) {
            t = t.addSeconds(j);
            sc.serviceTick();
        }
        std::vector<std::string> got;
        for (const auto& call : h.calls)
            if (call.rfind("pass@", 0) == 0) got.push_back(call);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(kept, c.keptAfter);
        EXPECT_EQ(h.timings, c.timings);
    }
}

// A service with no pass on record waits for a daily time to come while it
// runs. One that dies over the daily time (killed in the order export the
// daily minute waited for), or whose first pass was cut short, still owes
// the pass when it is started again; one stopped before the daily time
// does not.
TEST_F(SchedulerTest, TheFirstDailyTimeIsOwedAcrossACrashNotAcrossAStop) {
    const std::string since = session.env.progDir + "/" + session.env.baseName + ".SINCE";
    enum class End { Killed, StoppedBefore, CutShortAndStopped, CutShortAndQuit };
    struct Case {
        const char* what;
        End end;
        std::vector<std::string> expected;  // passes after the restart at 05:03
    };
    const std::vector<Case> cases = {
        {"killed at 05:02", End::Killed, {"pass@05:03:01"}},
        {"stopped at 04:58", End::StoppedBefore, {}},
        {"its first pass cut short, then stopped", End::CutShortAndStopped, {"pass@05:03:01"}},
        {"its first pass cut short, then the window quit", End::CutShortAndQuit, {"pass@05:03:01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(since);
        std::string kept;  // no pass on record
        {
            FakeHost h;
            h.clock = &t;
            h.finished = false;
            Scheduler first(session, h);
            first.setLastPassStore([&] { return kept; }, [&](const std::string& v) { kept = v; });
            first.setDailyTime("05:00");
            first.setOrderCycle("546");
            t = at(2024, 3, 15, 4, 45, 0);
            ASSERT_TRUE(first.start());
            EXPECT_EQ(readBytes(since), "2024/03/15 04:45:00\r\n");
            if (c.end == End::StoppedBefore) {
                t = at(2024, 3, 15, 4, 58, 0);
                ASSERT_TRUE(first.stop());
                EXPECT_FALSE(std::filesystem::exists(since));
            }
            if (c.end == End::CutShortAndStopped || c.end == End::CutShortAndQuit) {
                t = at(2024, 3, 15, 5, 0, 0);
                first.serviceTick();
                ASSERT_EQ(h.calls, std::vector<std::string>{"pass@05:00:00"});
                EXPECT_EQ(kept, "");
                t = at(2024, 3, 15, 5, 2, 0);
                if (c.end == End::CutShortAndStopped)
                    ASSERT_TRUE(first.stop());
                else
                    first.quit();
                EXPECT_TRUE(std::filesystem::exists(since));
            }
        }
        FakeHost h;
        h.clock = &t;
        Scheduler again(session, h);
        again.setLastPassStore([&] { return kept; }, [&](const std::string& v) { kept = v; });
        again.setDailyTime("05:00");
        again.setOrderCycle("546");
        t = at(2024, 3, 15, 5, 3, 0);
        ASSERT_TRUE(again.start());
        t = t.addSeconds(1);
        again.serviceTick();
        EXPECT_EQ(h.calls, c.expected);
        if (!c.expected.empty()) {
            EXPECT_EQ(h.timings, std::vector<ServiceHost::Timing>{ServiceHost::Timing::MadeUp});
            EXPECT_EQ(kept, "2024/03/15 05:03:01");
        }
        // Once a pass is on record, or after a stop, nothing waits any more.
        EXPECT_EQ(std::filesystem::exists(since), c.expected.empty());
        ASSERT_TRUE(again.stop());
        EXPECT_FALSE(std::filesystem::exists(since));
    }
}

// A pass is recorded only once it ran to its end: one cut short by a stop
// request, a quit or a crash is made up at the next start (today's open day
// left alone, as after a missed daily minute); a finished one is not run twice.
TEST_F(SchedulerTest, APassCutShortIsMadeUpAtTheNextStart) {
    enum class End { Finished, CutShortAndStopped, CutShortAndQuit, Killed };
    const struct {
        const char* what;
        End end;
        std::vector<std::string> afterRestart;
        std::string kept;
    } cases[] = {
        {"ran to its end", End::Finished, {}, "2024/03/15 05:00:00"},
        {"cut short, then stopped", End::CutShortAndStopped, {"pass@05:20:01"}, "2024/03/15 05:20:01"},
        {"cut short, then the window quit", End::CutShortAndQuit, {"pass@05:20:01"}, "2024/03/15 05:20:01"},
        {"killed in the middle", End::Killed, {"pass@05:20:01"}, "2024/03/15 05:20:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string kept = "2024/03/14 05:00:00";
        {
            FakeHost h;
            h.clock = &t;
            h.finished = c.end == End::Finished;
            h.passSeconds = 300;
            Scheduler first(session, h);
            first.setLastPassStore([&] { return kept; }, [&](const std::string& v) { kept = v; });
            first.setDailyTime("05:00");
            first.setOrderCycle("546");
            t = at(2024, 3, 15, 4, 50, 0);
            ASSERT_TRUE(first.start());
            t = at(2024, 3, 15, 5, 0, 0);
            first.serviceTick();
            ASSERT_EQ(h.calls, std::vector<std::string>{"pass@05:00:00"});
            if (c.end == End::CutShortAndStopped) {
                ASSERT_TRUE(first.stop());
            }
            if (c.end == End::CutShortAndQuit) first.quit();
        }
        FakeHost h;
        h.clock = &t;
        Scheduler again(session, h);
        again.setLastPassStore([&] { return kept; }, [&](const std::string& v) { kept = v; });
        again.setDailyTime("05:00");
        again.setOrderCycle("546");
        t = at(2024, 3, 15, 5, 20, 0);
        ASSERT_TRUE(again.start());
        t = t.addSeconds(1);
        again.serviceTick();
        EXPECT_EQ(h.calls, c.afterRestart);
        if (!c.afterRestart.empty()) {
            EXPECT_EQ(h.timings, std::vector<ServiceHost::Timing>{ServiceHost::Timing::MadeUp});
        }
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(SchedulerTest, TheOrderCycleCountsTheSecondsOfHeldTicks) {
    s.setDailyTime("");
    ASSERT_TRUE(s.start());
    run(100);
    jump(120);  // a question open for two minutes: one tick, 220 s on
    EXPECT_EQ(host.calls, std::vector<std::string>{"orders@04:53:40"});
    run(179);
    EXPECT_EQ(host.calls.size(), 1u);
    run(1);
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(SchedulerTest, EmptyDailyTimeNeverRunsAPassButOrdersStillGo) {
    s.setDailyTime("");
    ASSERT_TRUE(s.start());
    run(3600 * 24);
    for (const auto& c : host.calls) EXPECT_EQ(c.rfind("orders@", 0), 0u) << c;
    EXPECT_EQ(host.calls.size(), static_cast<size_t>(3600 * 24 / 180));
}

TEST_F(SchedulerTest, StopDuringAPassIsRefusedAndThePassGoesOn) {
    s.setDailyTime("04:50");
    bool stopped = true;
    host.duringPass = [&] {
        s.setWorking(true);
        stopped = s.stop();
        // Ticks arriving while the pass runs are not handled.
        size_t before = host.calls.size();
        s.serviceTick();
        EXPECT_EQ(host.calls.size(), before);
        s.setWorking(false);
    };
    ASSERT_TRUE(s.start());
    run(1);
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(s.running());
    ASSERT_EQ(rec.confirms.size(), 1u);
    EXPECT_EQ(rec.confirms[0], (RecordingOperator::Confirm{"作業中,請稍候", "訊息視窗", true}));
}

TEST_F(SchedulerTest, StopLogsTheShutDown) {
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.stop());
    EXPECT_FALSE(s.running());
    EXPECT_EQ(rec.rows, (std::vector<RecordingOperator::LogRow>{{"ShutDown", "*** Server ShutDown ***"}}));
    EXPECT_EQ(rec.statuses, std::vector<std::string>{"*** Server ShutDown ***"});
    run(1000);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(SchedulerTest, TheUnmatchedListFollowsItsFile) {
    ItemErr(session).clear();
    ItemErr(session).report("芒果冰");
    ASSERT_TRUE(s.start());
    run(1);  // the file is there: the list stays
    EXPECT_EQ(ItemErr(session).size(), 1u);
    std::filesystem::remove(dir.file("ItemErr.csv"));
    run(1);  // cleared by hand: the list follows
    EXPECT_TRUE(ItemErr(session).empty());
}

}  // namespace
}  // namespace kestro::test
