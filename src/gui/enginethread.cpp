#include "gui/enginethread.h"

#include <QMetaObject>

namespace kestro::gui {

namespace {
thread_local bool onEngine = false;
}  // namespace

EngineThread::EngineThread() : thread_([this] { loop(); }) {}

EngineThread::~EngineThread() {
    {
        std::lock_guard<std::mutex> hold(mu_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool EngineThread::current() { return onEngine; }

void EngineThread::post(std::function<void()> job, QObject* receiver, std::function<void()> done) {
    // The receiver outlives the thread (its owner ends the thread first), and
    // an event queued to an object that goes is dropped with it.
    auto finished = [receiver, done = std::move(done)] {
        if (receiver && done) QMetaObject::invokeMethod(receiver, done, Qt::QueuedConnection);
    };
    {
        std::lock_guard<std::mutex> hold(mu_);
        jobs_.push_back({std::move(job), std::move(finished)});
    }
    changed_.notify_all();
}

void EngineThread::loop() {
    onEngine = true;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // A job traps its own failures; whatever escapes ends the job, not the program.
        try {
            job.work();
        } catch (...) {
        }
        job.finished();
        lock.lock();
    }
}

}  // namespace kestro::gui
