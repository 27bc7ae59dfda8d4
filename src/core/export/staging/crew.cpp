/*
 * Runs a pass's jobs on several threads, each worker with a Session of its own, while only the
 * caller's thread talks to the operator. run makes the workers and waits until each has tried its
 * own head-office link and share. It then checks the caller's link once, and only after that lets
 * the workers take jobs, in order, from a shared counter. A worker's operator calls become
 * closures that Relay posts. run carries them out on its own thread, with progress lines, until
 * every worker has ended. The counters and the queue are read and changed under mu_, and each
 * change is signalled on changed_.
 */
#include "core/export/staging/crew.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "core/app/log.h"
#include "core/app/operator.h"
#include "core/app/settings.h"
#include "core/db/connect.h"
#include "core/db/connection.h"
#include "core/db/dialect.h"
#include "core/db/lock.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "core/util/text.h"

namespace kestro {

// The firstToday key holds the raw value, so a different bad value is reported again on the same
// day.
int passWorkers(Session& session) {
    std::string problem;
    const Settings& s = settings(session);
    const long n = s.number("PassWorkers", 1, kMaxPassWorkers, &problem);
    // Said, not silently made 1: once a day, as the service asks every pass.
    if (!problem.empty() && firstToday(session, "PassWorkers=" + s.raw("PassWorkers")))
        WriteLog(session, "PassWorkers=" + trim(s.raw("PassWorkers")) + " " + problem + ",改用 " + std::to_string(n));
    return static_cast<int>(n);
}

namespace {

// A worker's face: what it would show goes to the crew's thread.
class Relay : public Operator {
public:
    // Each call is posted as a closure holding copies of its arguments, because it runs later on
    // another thread, after this method has returned.
    Relay(Crew& crew, size_t slot) : crew_(crew), slot_(slot) {}
    void logRow(const std::string& time, const std::string& type, const std::string& message) override {
        crew_.post([=](Operator& op) { op.logRow(time, type, message); });
    }
    void status(const std::string& message, bool flash) override {
        crew_.post([=](Operator& op) { op.status(message, flash); });
    }
    bool confirm(const std::string& message, const std::string& title, bool okOnly) override {
        // The promise sits behind a shared_ptr because std::function needs a copyable closure and
        // a promise cannot be copied. If op.confirm throws, the promise is destroyed unset and
        // said.get() throws std::future_error in the worker.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> said = answer->get_future();
        crew_.post([=](Operator& op) { answer->set_value(op.confirm(message, title, okOnly)); });
        return said.get();
    }
    void notice(const std::string& message, int seconds) override {
        crew_.post([=](Operator& op) { op.notice(message, seconds); });
    }
    void errorBox(const std::string& text) override {
        crew_.post([=](Operator& op) { op.errorBox(text); });
    }
    // Empty: only the crew's thread keeps the window going.
    void yield() override {}
    void beep() override {
        crew_.post([](Operator& op) { op.beep(); });
    }
    // Sleeps in 0.1 s steps, so a stop is seen within about 100 ms; 2.5 s takes 25 steps.
    void wait(double seconds) override {
        // A stop request ends the pause.
        for (double left = seconds; left > 0 && !crew_.cancelled(); left -= 0.1)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A day that parses is shown as YYYY/MM/DD; any other text is shown as it is.
    void progress(int, int, const std::string& day) override {
        const auto d = parseDate(day);
        crew_.at(slot_, d ? formatDate(*d, "YYYY/MM/DD") : day);
    }

private:
    Crew& crew_;
    size_t slot_;
};

}  // namespace

// job and day are written and read only under Crew::mu_.
struct Crew::Worker {
    Worker(Session& main, Crew& crew, size_t slot) : session(Session::WorkerOf{main}), relay(crew, slot) {
        // Each connect sets the dialect again: a copy of its own.
        session.dialectSlot = std::make_shared<Dialect>(dialect(main));
        session.setOperator(&relay);
        session.logBlock = &block;
    }
    Session session;
    Relay relay;
    std::string block;
    std::string job;  // the store at work, empty when none
    std::string day;
    std::thread thread;
};

Crew::Crew(Session& main, int workers, const std::atomic<bool>* cancel)
    : main_(main), size_(workers < 1 ? 1 : workers), cancel_(cancel) {
    // What a session makes on first use is made once here, for all to share.
    settings(main_);
    dialect(main_);
    ItemErr(main_);
}

// run joins every thread before it returns, so this join matters only when run is left by an
// exception after the threads have started.
Crew::~Crew() {
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

bool Crew::reachedAny() const {
    std::lock_guard<std::mutex> hold(mu_);
    return reached_ > 0;
}

void Crew::post(std::function<void(Operator&)> call) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

void Crew::at(size_t slot, const std::string& day) {
    {
        std::lock_guard<std::mutex> hold(mu_);
        workers_[slot]->day = day;
    }
    changed_.notify_all();
}

// Any exception while connecting counts as not reached. ready_ rises either way, so run's wait
// always ends. A worker that did not reach the head office takes no job, and the others take them
// all.
void Crew::work(Worker& w, const std::vector<size_t>& jobs, const std::vector<std::string>& names, const Work& job) {
    Session& s = w.session;
    bool reached = false;
    try {
        reached = ConnectServer(s, "HQX", s.mainConn) && takeMarkShare(s, *s.mainConn);
        if (!reached) WriteLog(s, "HQX資料庫連線失敗,此工作執行緒不轉檔");
    } catch (const std::exception& e) {
        LogError(s, "fmKestro_ConnectServer", e);
    }
    flushLogBlock(s);
    std::unique_lock<std::mutex> lock(mu_);
    ++ready_;
    if (reached) ++reached_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return go_ || stopped_.load(); });
    // next_ is taken under the lock and the job runs without it. A job's exception is logged, so
    // the worker goes on to the next job.
    while (reached && go_ && !cancelled() && next_ < jobs.size()) {
        const size_t j = jobs[next_++];
        w.job = names[j];
        w.day.clear();
        lock.unlock();
        try {
            job(s, j);
        } catch (const std::exception& e) {
            LogError(s, "fmKestro_ServiceWorking", e);
        }
        flushLogBlock(s);
        lock.lock();
        w.job.clear();
        ++done_;
        changed_.notify_all();
    }
    lock.unlock();
    // Its share goes with the link.
    try {
        if (s.mainConn) s.mainConn->close();
    } catch (...) {
    }
    flushLogBlock(s);
    lock.lock();
    // The last step under the lock: once running_ reaches 0, run may join the thread.
    --running_;
    changed_.notify_all();
}

// The queue is swapped out under the lock and carried out without it, so an operator call, even a
// confirm that waits for an answer, never holds mu_. The calls keep the order in which they were
// posted.
void Crew::relay() {
    std::deque<std::function<void(Operator&)>> calls;
    {
        std::lock_guard<std::mutex> hold(mu_);
        calls.swap(calls_);
    }
    for (auto& call : calls) {
        try {
            call(main_.op());
        } catch (...) {
            // What cannot be shown is still in the logs.
        }
    }
}

// Redraws only when the list of busy stores changes; a change in the done count alone does not
// redraw.
void Crew::showProgress(const std::vector<std::string>& names) {
    if (quiet_) return;
    std::vector<std::string> now;
    int done = 0;
    {
        std::lock_guard<std::mutex> hold(mu_);
        for (const auto& w : workers_)
            if (!w->job.empty()) now.push_back(w->day.empty() ? w->job : w->job + " " + w->day);
        done = done_;
    }
    if (shown_ && now == lastShown_) return;
    shown_ = true;
    lastShown_ = now;
    try {
        main_.op().atWork(done, static_cast<int>(names.size()), now);
    } catch (...) {
    }
}

bool Crew::run(const std::vector<size_t>& jobs, const std::vector<std::string>& names, const Work& job) {
    // Example: 4 workers and 2 jobs make 2 threads; no jobs gives true and starts no thread.
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(size_), jobs.size()));
    if (n == 0) return true;
    for (int i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>(main_, *this, static_cast<size_t>(i)));
    running_ = n;
    for (auto& w : workers_) {
        Worker* one = w.get();
        // The thread holds jobs, names and job by reference; this is sound because run joins every
        // thread before it returns.
        one->thread = std::thread([this, one, &jobs, &names, &job] { work(*one, jobs, names, job); });
    }

    // Every worker holds its share before the caller's link is asked once
    // more: answering, it held the head office all along, and whoever takes
    // it next waits for the shares.
    std::unique_lock<std::mutex> lock(mu_);
    // Posted calls are carried out while waiting, so a worker that asks for a confirm while
    // connecting is not left waiting.
    while (ready_ < n) {
        lock.unlock();
        relay();
        main_.op().yield();
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    bool ours = reached_ > 0;
    lock.unlock();
    if (ours) {
        try {
            headOffice(main_)->query("select 1 as alive");
        } catch (const std::exception& e) {
            LogError(main_, "fmKestro_ServiceWorking", e);
            ours = false;
        }
    }
    lock.lock();
    // Either flag wakes the workers; with stopped_ set, none takes a job and each just closes its
    // link.
    if (ours)
        go_ = true;
    else
        stopped_ = true;
    changed_.notify_all();
    while (running_ > 0 || !calls_.empty()) {
        lock.unlock();
        relay();
        showProgress(names);
        main_.op().yield();
        lock.lock();
        // The 50 ms limit keeps yield called even when nothing changes.
        changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return running_ == 0 || !calls_.empty(); });
    }
    lock.unlock();
    for (auto& w : workers_) {
        w->thread.join();
        // What the workers wrote and said, as if the caller had.
        main_.errorEntries += w->session.errorEntries;
        // When several workers said the same key, the day of the last worker joined wins.
        for (const auto& [key, day] : w->session.saidOn) main_.saidOn[key] = day;
    }
    relay();
    return ours;
}

}  // namespace kestro
