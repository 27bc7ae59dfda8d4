/*
 * Reads KESTRO_TEST_FAULT once, on first use, into one process-wide record, and counts passages
 * through the point it names. The crash, failure and once points all share that one counter, so
 * only one point fails in a run. The delay setting is read on its own, also once.
 */
#include "core/util/fault.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kestro {

namespace {

struct Fault {
    std::string point;
    long at = 0;  // 0: no fault
    std::atomic<long> seen{0};
};

Fault& fault() {
    // Workers of one pass may reach a point at once.
    static Fault f;
    // Split at the last colon, so a point name may hold colons: "write:3" gives point "write" at
    // passage 3, while "write" or "write:0" gives passage 1.
    static const bool read = [] {
        const char* v = std::getenv("KESTRO_TEST_FAULT");
        if (!v || !*v) return true;
        std::string s = v;
        size_t colon = s.rfind(':');
        f.point = s.substr(0, colon);
        f.at = colon == std::string::npos ? 1 : std::atol(s.c_str() + colon + 1);
        if (f.at < 1) f.at = 1;
        return true;
    }();
    (void)read;
    return f;
}

bool reached(const char* point) {
    Fault& f = fault();
    if (f.at == 0 || f.point != point) return false;
    // The increment is atomic, so concurrent passages are each counted once. With passage 3, the
    // third caller and every later one get true.
    return ++f.seen >= f.at;
}

}  // namespace

void crashPoint(const char* point) {
    if (reached(point)) ::raise(SIGKILL);
}

bool failurePoint(const char* point) { return reached(point); }

void delayPoint(const char* point) {
    // Unlike a fault, a delay needs both parts. With no colon, or a count of zero or less, no
    // point sleeps.
    static const std::pair<std::string, long> delay = [] {
        const char* v = std::getenv("KESTRO_TEST_DELAY");
        if (!v || !*v) return std::pair<std::string, long>{};
        const std::string s = v;
        const size_t colon = s.rfind(':');
        if (colon == std::string::npos) return std::pair<std::string, long>{};
        return std::pair<std::string, long>{s.substr(0, colon), std::atol(s.c_str() + colon + 1)};
    }();
    if (delay.second > 0 && delay.first == point) std::this_thread::sleep_for(std::chrono::milliseconds(delay.second));
}

bool oncePoint(const char* point) {
    Fault& f = fault();
    if (f.at == 0 || f.point != point) return false;
    // This uses the same counter, but only the caller landing exactly on the chosen passage gets
    // true.
    return ++f.seen == f.at;
}

}  // namespace kestro
