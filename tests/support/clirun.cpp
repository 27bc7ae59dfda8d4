/*
 * Runs the built kestro-cli through std::system with its output redirected to temporary files,
 * which are then read back. The three public calls differ only in the `timeout` prefix put before
 * the program path. That prefix decides whether a time limit applies and which signal ends the
 * run.
 */
#include "support/clirun.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/testenv.h"

namespace kestro::test {

namespace {
// Each embedded single quote becomes '\'' (close, escaped quote, reopen), so it's is passed as
// 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
}  // namespace

namespace {

CliRun run(const std::string& dir, const std::vector<std::string>& args, const std::string& timeout) {
    TempDir capture;
    std::string cmd = timeout + shellQuote(KESTRO_CLI_PATH) + " --dir " + shellQuote(dir);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    // Standard input comes from /dev/null, so a prompt reads end-of-file instead of waiting on the
    // test.
    cmd += " >" + shellQuote(capture.file("out")) + " 2>" + shellQuote(capture.file("err")) + " </dev/null";
    int rc = std::system(cmd.c_str());
    CliRun r;
    // Under `timeout` a killed child still shows up as an exit of `timeout` itself (124 or 137).
    // -1 appears only when the shell itself ends abnormally.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = readBytes(capture.file("out"));
    r.err = readBytes(capture.file("err"));
    return r;
}

}  // namespace

CliRun runCli(const std::string& dir, const std::vector<std::string>& args, int timeoutSeconds) {
    // With a limit, -k 5 follows the TERM signal with a KILL five seconds later if the program is
    // still running.
    return run(dir, args, timeoutSeconds > 0 ? "timeout -k 5 " + std::to_string(timeoutSeconds) + " " : std::string());
}

CliRun runKilledAfter(const std::string& dir, const std::vector<std::string>& args, double seconds) {
    return runSignalledAfter(dir, args, seconds, SIGKILL);
}

CliRun runSignalledAfter(const std::string& dir, const std::vector<std::string>& args, double seconds, int signal) {
    char limit[64];
    // --preserve-status makes the status the program's own. A SIGKILL then reads 137 (128+9).
    std::snprintf(limit, sizeof limit, "timeout --preserve-status -s %d %.3f ", signal, seconds);
    return run(dir, args, limit);
}

}  // namespace kestro::test
