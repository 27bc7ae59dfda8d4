#pragma once
// One subcommand of kestro-cli: a name, a one-line description, its usage,
// and execute(args) → exit status (0 all done, 1 not done, 2 usage error).
#include <memory>
#include <string>
#include <vector>

namespace kestro::cli {

class Command {
public:
    virtual ~Command() = default;
    virtual std::string name() const = 0;
    virtual std::string usage() const = 0;        // arguments after the name
    virtual std::string description() const = 0;  // one line for --help
    // Whether the command needs the program folder's single-instance lock.
    virtual bool exclusive() const { return true; }
    virtual int execute(const std::vector<std::string>& args) = 0;
};

// Every subcommand, in the order --help lists them.
std::vector<std::unique_ptr<Command>> allCommands();

// A usage error: printed with the command's usage, exit status 2.
struct UsageError {
    std::string message;
};

}  // namespace kestro::cli
