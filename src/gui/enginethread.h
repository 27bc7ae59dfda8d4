#pragma once
// The engine's own thread: every pass, order cycle and command runs here,
// one at a time, so that the window's thread only ever shows and asks.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestro::gui {

class EngineThread {
public:
    EngineThread();
    // Lets the job at hand finish, then ends the thread.
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Runs job on the engine's thread; then done on receiver's thread (the
    // window's), queued. The receiver must outlive this thread.
    void post(std::function<void()> job, QObject* receiver, std::function<void()> done);
    // Whether the caller is the engine's thread.
    static bool current();

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> finished;
    };
    void loop();
    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace kestro::gui
