#include "support/xlsdump.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace kestro::test {

std::string xlsDump(const std::string& path) {
    // Debian's interpreter: it has python3-xlrd; the python3 first on PATH may not.
    const std::string cmd =
        "/usr/bin/python3 '" + std::string(KESTRO_SOURCE_DIR) + "/tests/support/xls_dump.py' '" + path + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) return "xlrd: " + out;
    return out;
}

}  // namespace kestro::test
