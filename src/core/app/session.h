#pragma once
// What one run of the engine shares: settings and paths, the operator, the
// clock, the SQL dialect, the head-office connection and the unmatched-item
// list. (A run's archive name is its own, passed to what writes archives.) The program that hosts the engine owns one
// and passes it, first, to everything that needs any of these; two sessions
// in one process never see each other.
//
// The pieces of the database and item layers are only named here; each layer
// makes its own on first use (dialect(session), ItemErr(session)), so this
// header stays below them.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/app/env.h"
#include "core/app/operator.h"
#include "core/util/datetime.h"

namespace kestro {

class Connection;
struct Dialect;
class ItemErrList;
class Settings;

class Session {
public:
    Session() = default;
    // Never copied by accident: what a pass's worker shares with its pass
    // is said once, in the worker's constructor below.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A worker's session (a pass's crew). Shared with the pass: the settings
    // snapshot, the unmatched-item list and the clock. Copied: the
    // environment and what was said once today. Its own: the head-office
    // link and the dialect (the crew makes both), the operator, the
    // error-entry count and the log block.
    struct WorkerOf {
        const Session& main;
    };
    explicit Session(WorkerOf of);

    Env env;
    std::shared_ptr<Dialect> dialectSlot;      // made by the database layer
    std::shared_ptr<Connection> mainConn;      // the head office (catalog HQX)
    std::shared_ptr<ItemErrList> itemErrSlot;  // made by the item layer
    std::shared_ptr<Settings> settingsSlot;    // Kestro.INI read once (settings(session))

    // The silent operator until the program installs its own (not owned;
    // nullptr restores the silent one).
    Operator& op() { return op_ ? *op_ : silent_; }
    void setOperator(Operator* o) { op_ = o; }

    // The local time from the session's clock; an empty clock is the system's.
    DateTime now() const { return clock_ ? clock_() : systemNow(); }
    void setClock(std::function<DateTime()> clock) { clock_ = std::move(clock); }

    // Error-log entries this session has written.
    std::atomic<unsigned long> errorEntries{0};
    // What was said once for the day (key → the day, YYYYMMDD).
    std::map<std::string, std::string> saidOn;
    // Set in a pass's worker: its operation-log lines gather here and go to
    // the log as one block (flushLogBlock), so that store-days do not mix.
    std::string* logBlock = nullptr;

private:
    Operator* op_ = nullptr;
    SilentOperator silent_;
    std::function<DateTime()> clock_;
};

inline Session::Session(WorkerOf of)
    : env(of.main.env),
      itemErrSlot(of.main.itemErrSlot),
      settingsSlot(of.main.settingsSlot),
      saidOn(of.main.saidOn),
      clock_(of.main.clock_) {}

// An operator installed for a scope; the one before comes back after.
class OperatorScope {
public:
    OperatorScope(Session& session, Operator& op) : session_(session), before_(&session.op()) {
        session_.setOperator(&op);
    }
    ~OperatorScope() { session_.setOperator(before_); }
    OperatorScope(const OperatorScope&) = delete;
    OperatorScope& operator=(const OperatorScope&) = delete;

private:
    Session& session_;
    Operator* before_;
};

}  // namespace kestro
