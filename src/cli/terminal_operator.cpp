/*
 * Shows the Operator's calls on a terminal. Rows, status lines, confirmations and notices go to
 * standard output and are flushed at once, so they keep their order among the standard error
 * lines. Error boxes go to standard error, flattened to one line.
 */
#include "cli/terminal_operator.h"

#include <cstdio>
#include <string>

namespace kestro::cli {

namespace {
// Drops CR, turns LF into a space and trims trailing spaces: "a\r\nb\n" gives "a b".
std::string oneLine(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\r') continue;
        r += c == '\n' ? ' ' : c;
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}
}  // namespace

void TerminalOperator::logRow(const std::string& time, const std::string& type, const std::string& message) {
    std::printf("%s  %-8s %s\n", time.c_str(), type.c_str(), message.c_str());
    std::fflush(stdout);
}

void TerminalOperator::status(const std::string& message, bool) {
    // An empty status prints nothing, and the flash flag is ignored.
    if (message.empty()) return;
    std::printf("-- %s\n", message.c_str());
    std::fflush(stdout);
}

bool TerminalOperator::confirm(const std::string& message, const std::string& title, bool) {
    std::printf("[%s] %s\n", title.c_str(), message.c_str());
    std::fflush(stdout);
    // Answers yes without waiting for input, so a script never blocks.
    return true;
}

void TerminalOperator::notice(const std::string& message, int) {
    std::printf("[訊息] %s\n", message.c_str());
    std::fflush(stdout);
}

void TerminalOperator::errorBox(const std::string& text) {
    std::fprintf(stderr, "ERROR %s\n", oneLine(text).c_str());
    std::fflush(stderr);
}

}  // namespace kestro::cli
