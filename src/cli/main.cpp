// kestro-cli: the Kestro engine without a window, for servers and scripts.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.h"
#include "cli/terminal_operator.h"
#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/log.h"
#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/app/system.h"
#include "core/db/connection.h"
#include "core/export/staging/staging.h"
#include "core/items/itemcodes.h"
#include "core/util/codec.h"
#include "core/util/fileio.h"

using namespace kestro;
using namespace kestro::cli;

namespace {

void printHelp(const std::vector<std::unique_ptr<Command>>& commands) {
    std::printf(
        "Usage: kestro-cli [--dir PROGDIR] <command> [options]\n"
        "\n"
        "Carries the stores' POS data to the ERP as Big5 text files, headless.\n"
        "The program folder holds Kestro.INI, Kestro.LOG, Kestro.ERR and the LOG folder;\n"
        "it is PROGDIR, else the folder of this executable.\n"
        "\n"
        "Options:\n"
        "  --dir PROGDIR   program folder\n"
        "  --help          this text\n"
        "  --version       the program's version\n"
        "\n"
        "Commands:\n");
    size_t width = 0;
    for (const auto& c : commands) width = std::max(width, c->name().size() + 1 + c->usage().size());
    for (const auto& c : commands) {
        std::string head = c->name() + (c->usage().empty() ? "" : " " + c->usage());
        std::printf("  %-*s  %s\n", static_cast<int>(width), head.c_str(), c->description().c_str());
    }
    std::printf(
        "\n"
        "DATE is YYYY-MM-DD or YYYY/MM/DD.\n"
        "Exit status: 0 the command did all its work; 1 it did not (the reason is\n"
        "printed and logged); 2 usage error.\n");
}

void printCommandHelp(const Command& cmd) {
    std::printf("Usage: kestro-cli [--dir PROGDIR] %s %s\n  %s\n", cmd.name().c_str(), cmd.usage().c_str(),
                cmd.description().c_str());
    auto options = cmd.options();
    if (options.empty()) return;
    std::printf("\nOptions:\n");
    for (const auto& o : options) {
        std::string head = o.name + (o.value.empty() ? "" : " " + o.value);
        std::printf("  %-18s  %s\n", head.c_str(), o.help.c_str());
    }
}

int unexpected(Session& session, const Command& cmd, const std::exception& e) {
    LogError(session, "kestro-cli_" + cmd.name(), e);
    std::string line = e.what();
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "kestro-cli %s: %s (logged in %s)\n", cmd.name().c_str(), line.c_str(),
                 session.env.ErrFile.c_str());
    return 1;
}

bool isDirectory(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int usageError(const Command& cmd, const UsageError& u) {
    std::fprintf(stderr, "kestro-cli %s: %s\nUsage: kestro-cli [--dir PROGDIR] %s %s\n", cmd.name().c_str(),
                 u.message.c_str(), cmd.name().c_str(), cmd.usage().c_str());
    return 2;
}

// What the command line asks for; exit is set when it is answered already
// (help, version) or cannot be run (a usage error).
struct Invocation {
    std::string progDir;
    Command* cmd = nullptr;
    std::vector<std::string> args;
    Args parsed;
    std::optional<int> exit;
};

// The options before the command: --help, --version, --dir. The index of
// the command, or the exit status.
std::variant<size_t, int> programOptions(const std::vector<std::string>& args, Invocation& inv,
                                         const std::vector<std::unique_ptr<Command>>& commands) {
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            printHelp(commands);
            return 0;
        }
        if (a == "--version") {
            std::printf("kestro-cli %s\n", KESTRO_VERSION);
            return 0;
        }
        if (a != "--dir" && a.rfind("--dir=", 0) != 0) break;
        if (a == "--dir" && i + 1 >= args.size()) {
            std::fprintf(stderr, "kestro-cli: --dir needs a folder\n");
            return 2;
        }
        inv.progDir = a == "--dir" ? args[++i] : a.substr(6);
        // Not the executable's folder unasked: that is another installation.
        if (inv.progDir.empty()) {
            std::fprintf(stderr, "kestro-cli: --dir needs a folder, not an empty text\n");
            return 2;
        }
    }
    return i;
}

// The command and its arguments, checked before anything is opened.
int commandArguments(Invocation& inv) {
    Command& cmd = *inv.cmd;
    for (const auto& a : inv.args) {
        if (a == "--help" || a == "-h") {
            printCommandHelp(cmd);
            return 0;
        }
    }
    // Names and codes go into the database as given: bytes in another
    // encoding would be stored as "?".
    for (size_t k = 0; k < inv.args.size(); ++k) {
        if (!isUtf8(inv.args[k])) {
            std::fprintf(stderr, "kestro-cli %s: argument %zu is not UTF-8 text; give it in UTF-8\n",
                         cmd.name().c_str(), k + 1);
            return 2;
        }
    }
    try {
        inv.parsed = cmd.parse(inv.args);
        cmd.check(inv.parsed);
    } catch (const UsageError& u) {
        return usageError(cmd, u);
    }
    return -1;
}

Invocation parseCommandLine(const std::vector<std::string>& args,
                            const std::vector<std::unique_ptr<Command>>& commands) {
    Invocation inv;
    auto options = programOptions(args, inv, commands);
    if (const int* status = std::get_if<int>(&options)) {
        inv.exit = *status;
        return inv;
    }
    const size_t i = std::get<size_t>(options);
    if (i >= args.size()) {
        std::fprintf(stderr, "kestro-cli: no command given (see kestro-cli --help)\n");
        inv.exit = 2;
        return inv;
    }
    for (auto& c : commands)
        if (c->name() == args[i]) inv.cmd = c.get();
    if (!inv.cmd) {
        std::fprintf(stderr, "kestro-cli: unknown command '%s' (see kestro-cli --help)\n", args[i].c_str());
        inv.exit = 2;
        return inv;
    }
    inv.args.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    if (int status = commandArguments(inv); status >= 0) inv.exit = status;
    return inv;
}

// One run at a time per program folder; null (and said why) when another holds it.
std::unique_ptr<InstanceLock> lockProgramFolder(const std::string& progDir) {
    try {
        auto lock = InstanceLock::acquire(progDir);
        if (!lock) std::fprintf(stderr, "kestro-cli: another Kestro is already running in %s\n", progDir.c_str());
        return lock;
    } catch (const Error& e) {
        std::fprintf(stderr, "kestro-cli: %s; nothing was done\n", e.description().c_str());
        return nullptr;
    }
}

// The program folder's settings, present and readable; else said why.
bool settingsUsable(Session& session) {
    // Every setting would take its default: another server, another data folder.
    if (std::string problem = settings(session).problem(); !problem.empty()) {
        std::fprintf(stderr, "kestro-cli: %s %s; nothing was done\n", session.env.IniFile.c_str(), problem.c_str());
        return false;
    }
    if (!settings(session).fileExists()) {
        std::fprintf(stderr, "kestro-cli: %s is missing; nothing was done\n", session.env.IniFile.c_str());
        return false;
    }
    return true;
}

// What a run that holds the folder clears and loads first.
void prepareExclusiveRun(Session& session, long long runStart) {
    removeLeftoverTemps(session, runStart);
    // The list of names without a code carries over from earlier runs, so
    // that a save here never drops them; its progress lines are no news on a
    // terminal.
    SilentOperator quiet;
    OperatorScope scope(session, quiet);
    LoadItemErr(session);
}

int runCommand(Invocation& inv, long long runStart) {
    Command& cmd = *inv.cmd;
    Session session;
    TerminalOperator terminal;
    OperatorScope scope(session, terminal);
    // Whatever escapes a command is logged and ends it with status 1; the
    // process never aborts on an exception.
    try {
        startUp(session, inv.progDir);
        if (!settingsUsable(session)) return 1;
        if (cmd.exclusive()) prepareExclusiveRun(session, runStart);
        const int rc = cmd.execute(session, inv.parsed);
        // For the benchmarks: how many statements the command sent.
        if (std::getenv("KESTRO_COUNT_STATEMENTS"))
            std::fprintf(stderr, "kestro-cli: %ld statements sent\n", Connection::statementsSent());
        return rc;
    } catch (const UsageError& u) {
        return usageError(cmd, u);
    } catch (const std::exception& e) {
        return unexpected(session, cmd, e);
    } catch (...) {
        return unexpected(session, cmd, Error(kErrInvalidCall, "unknown exception"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long long runStart = runStartMoment();
    auto commands = allCommands();
    Invocation inv = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), commands);
    if (inv.exit) return *inv.exit;
    if (inv.progDir.empty()) inv.progDir = executableFolder();
    if (!isDirectory(inv.progDir)) {
        std::fprintf(stderr, "kestro-cli: program folder %s does not exist\n", inv.progDir.c_str());
        return 2;
    }
    std::unique_ptr<InstanceLock> lock;
    if (inv.cmd->exclusive() && !(lock = lockProgramFolder(inv.progDir))) return 1;
    return runCommand(inv, runStart);
}
