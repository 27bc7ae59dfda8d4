#include "core/util/fault.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>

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
    return ++f.seen >= f.at;
}

}  // namespace

void crashPoint(const char* point) {
    if (reached(point)) ::raise(SIGKILL);
}

bool failurePoint(const char* point) { return reached(point); }

bool oncePoint(const char* point) {
    Fault& f = fault();
    if (f.at == 0 || f.point != point) return false;
    return ++f.seen == f.at;
}

}  // namespace kestro
