#pragma once
// The engine's one session: what a run of either program shares — settings
// and paths, the operator, the clock, the SQL dialect, the head-office
// connection, the archive name of the run and the unmatched-item list. The
// accessors env(), op(), now(), dialect(), MainConn(), ZipName() and ItemErr()
// read the current session; a test swaps in a fresh one with ScopedSession.
//
// The pieces of the database and item layers are only named here; each layer
// makes its own on first use, so this header stays below them.
#include <functional>
#include <memory>
#include <string>

#include "core/app/env.h"
#include "core/util/datetime.h"

namespace kestro {

class Operator;
class Connection;
struct Dialect;
class ItemErrList;

struct Session {
    Env env;
    Operator* op = nullptr;                // not owned; null is the silent operator
    std::function<DateTime()> clock;       // empty: the system clock
    std::shared_ptr<Dialect> dialect;      // made by the database layer
    std::shared_ptr<Connection> mainConn;  // the head office (catalog HQX)
    std::string zipName;                   // archive name of the current run
    std::shared_ptr<ItemErrList> itemErr;  // made by the item layer
};

Session& session();

// A fresh session for the object's lifetime; the previous one comes back
// when it goes. Scopes nest.
class ScopedSession {
public:
    ScopedSession();
    ~ScopedSession();
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

private:
    std::unique_ptr<Session> saved_;
};

// The current local time from the session's clock.
DateTime now();
void setClock(std::function<DateTime()> clock);  // empty function: the system clock

}  // namespace kestro
