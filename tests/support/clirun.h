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

}  // namespace kestro::test
