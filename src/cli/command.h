#pragma once
// One subcommand of kestro-cli: a name, a one-line description, its options
// and operands declared as data, and execute(args) → exit status (0 all
// done, 1 not done, 2 usage error). One parser reads every command's line.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app/session.h"

namespace kestro::cli {

using kestro::Session;

struct Option {
    Option(std::string n, std::string v, std::string h, std::string m = {}, bool r = false)
        : name(std::move(n)), value(std::move(v)), help(std::move(h)), missing(std::move(m)), required(r) {}
    std::string name;   // "--store"
    std::string value;  // what follows it ("ID"); empty for a switch
    std::string help;
    std::string missing;  // how a missing value is named; "a " + value when empty
    bool required;        // the command cannot run without it
};

struct Operand {
    Operand(std::string n, bool r = true, bool p = false) : name(std::move(n)), required(r), path(p) {}
    std::string name;  // "DATE"
    bool required;
    // A file named by the caller: taken against the caller's folder, since
    // start-up makes the program folder current; an empty one is refused.
    bool path;
};

// A command line as the parser read it.
struct Args {
    std::map<std::string, std::string> values;  // options with a value, and switches ("" as value)
    std::map<std::string, std::string> operands;

    bool has(const std::string& option) const { return values.count(option) > 0; }
    std::string value(const std::string& name) const;  // an option's or an operand's; "" when absent
};

// A usage error: printed with the command's usage, exit status 2.
struct UsageError {
    std::string message;
};

class Command {
public:
    virtual ~Command() = default;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;  // one line for --help
    virtual std::vector<Operand> operands() const { return {}; }
    virtual std::vector<Option> options() const { return {}; }
    // Whether the command needs the program folder's single-instance lock.
    virtual bool exclusive() const { return true; }

    // The arguments after the name, as --help shows them.
    std::string usage() const;
    // Reads the arguments after the name; a UsageError on anything undeclared.
    Args parse(const std::vector<std::string>& argv) const;
    // Checks the values before any work starts; a UsageError when one is wrong.
    virtual void check(const Args&) const {}

    virtual int execute(Session& session, const Args& args) = 0;
};

// A command that works on the head office: DBProvider is checked and HQX
// connected first; a failure there is reported and ends it with status 1.
class HeadOfficeCommand : public Command {
public:
    int execute(Session& session, const Args& args) final;

protected:
    virtual int run(Session& session, const Args& args) = 0;
};

// Every subcommand, in the order --help lists them.
std::vector<std::unique_ptr<Command>> allCommands();

}  // namespace kestro::cli
