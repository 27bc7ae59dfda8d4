#pragma once
// Runs the built kestro-cli as a child process.
#include <string>
#include <vector>

namespace kestro::test {

struct CliRun {
    int status = -1;  // exit status
    std::string out;  // standard output
    std::string err;  // standard error
};

// kestro-cli --dir DIR ARGS…, its output captured. With a time limit, a run
// that outlives it is killed and its status reads 124.
CliRun runCli(const std::string& dir, const std::vector<std::string>& args, int timeoutSeconds = 0);

// The same run killed (SIGKILL) after the seconds given, wherever it is; a
// killed run's status reads 137.
CliRun runKilledAfter(const std::string& dir, const std::vector<std::string>& args, double seconds);
// The same with the signal given (SIGTERM: a stop request); the status is
// the program's own.
CliRun runSignalledAfter(const std::string& dir, const std::vector<std::string>& args, double seconds, int signal);

}  // namespace kestro::test
