#pragma once
// Several stores at once. Each worker is a thread with a session of its own:
// its own head-office link, holding the marks' share (markShareSql) so that
// no other installation sweeps while it marks; its operation-log lines
// gathered and written one store-day at a time; and an operator that hands
// every call to the thread that runs the crew, which shows them in order
// and keeps its window going meanwhile. The head office's lock stays with
// the caller's own link.
//
// What a worker shares with its pass, and nothing else (Session::WorkerOf):
//   the settings snapshot (read-only while the crew runs), the unmatched-item
//   list (ItemErrList, its own lock) and the clock.
// What it copies: the environment (paths, limits) and what was said once
// today (merged back when the crew ends), the dialect (each connect sets it).
// What is its own: the head-office link, the store links, the operator
// (a relay to the crew's thread), the error-entry count, the log block.
//
// The process-wide locks the workers meet, each held briefly, and the only
// order in which two are ever held together (outer → inner):
//   Crew::mu_                 never held while another is taken, nor while a
//                             job or an operator call runs;
//   archive table → archive   (handoff.cpp ArchiveLock) the table only to find
//                             an archive's own lock; under the archive's lock
//                             the zip is read or written, nothing else is taken;
//   journal folder            (handoff.cpp) its folder made or removed, alone;
//   file-name claims          (gentxn.cpp NameClaim) alone;
//   ItemErr save → list       (itemcodes.cpp) the save copies the list under it;
//   log append                (log.cpp) a rotation and its append, alone;
//   driver list               (connection.cpp) the ODBC driver walk, alone;
//   codec                     (codec.cpp) one conversion, alone.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/session.h"

namespace kestro {

// PassWorkers: how many stores a pass works on at once (1: one after another).
constexpr int kMaxPassWorkers = 32;
int passWorkers(Session& session);

class Crew {
public:
    // The caller's session must hold the head office (its lock taken).
    Crew(Session& main, int workers, const std::atomic<bool>* cancel);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // One job on a worker's session; names[job] is what the progress shows.
    using Work = std::function<void(Session& worker, size_t job)>;
    // Runs the jobs (once per crew), each once, in their order on whichever worker is free,
    // until all are done, stop() or the cancel flag; the jobs in flight
    // finish. False when no worker could reach the head office, or the
    // caller's link to it did not answer once they had (nothing then ran).
    bool run(const std::vector<size_t>& jobs, const std::vector<std::string>& names, const Work& work);

    // No progress shown: jobs that are not stores.
    void quiet() { quiet_ = true; }

    // From a job: no job starts any more (a worker's link was lost).
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_.load(); }
    // After run(): whether any worker opened a head-office link of its own.
    bool reachedAny() const;
    bool cancelled() const { return stopped_.load() || (cancel_ && cancel_->load()); }

    // A worker's operator calls, queued for the crew's thread.
    void post(std::function<void(Operator&)> call);
    // A worker's progress: the day its store is at now.
    void at(size_t slot, const std::string& day);

private:
    struct Worker;
    void work(Worker& w, const std::vector<size_t>& jobs, const std::vector<std::string>& names, const Work& job);
    void relay();
    void showProgress(const std::vector<std::string>& names);

    Session& main_;
    int size_;
    const std::atomic<bool>* cancel_;
    std::atomic<bool> stopped_{false};
    std::vector<std::unique_ptr<Worker>> workers_;

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::deque<std::function<void(Operator&)>> calls_;
    size_t next_ = 0;  // the next job to start
    int done_ = 0;     // jobs finished
    int ready_ = 0;    // workers that reached the head office, or gave up on it
    int reached_ = 0;  // of them, those that did
    int running_ = 0;  // worker threads not yet ended
    bool go_ = false;  // the caller's link answered: jobs may start
    bool shown_ = false;
    bool quiet_ = false;
    std::vector<std::string> lastShown_;
};

}  // namespace kestro
