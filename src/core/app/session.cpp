#include "core/app/session.h"

#include <utility>

namespace kestro {

namespace {
Session& current() {
    // Keeps one session per process in a function-local static. ScopedSession sets it aside for a
    // fresh one and restores it when it goes, and now() reads the clock of the current one.
    static Session s;
    return s;
}
}  // namespace

Session& session() { return current(); }

ScopedSession::ScopedSession() : saved_(std::make_unique<Session>(std::exchange(current(), Session{}))) {}

ScopedSession::~ScopedSession() { current() = std::move(*saved_); }

DateTime now() {
    const auto& clock = current().clock;
    return clock ? clock() : systemNow();
}

void setClock(std::function<DateTime()> clock) { current().clock = std::move(clock); }

}  // namespace kestro
