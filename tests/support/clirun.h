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

// kestro-cli --dir DIR ARGS…, its output captured.
CliRun runCli(const std::string& dir, const std::vector<std::string>& args);

}  // namespace kestro::test
