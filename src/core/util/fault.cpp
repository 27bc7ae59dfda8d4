#include "core/util/fault.h"

#include <signal.h>

#include <cstdlib>
#include <string>

namespace kestro {

namespace {

struct Fault {
    std::string point;
    long at = 0;  // 0: no fault
    long seen = 0;
};

Fault& fault() {
    static Fault f = [] {
        Fault x;
        const char* v = std::getenv("KESTRO_TEST_FAULT");
        if (!v || !*v) return x;
        std::string s = v;
        size_t colon = s.rfind(':');
        x.point = s.substr(0, colon);
        x.at = colon == std::string::npos ? 1 : std::atol(s.c_str() + colon + 1);
        if (x.at < 1) x.at = 1;
        return x;
    }();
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
