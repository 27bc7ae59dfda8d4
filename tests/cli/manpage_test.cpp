// The man page of kestro-cli names every command and option as --help does,
// and no command that --help does not list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "cli/command.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// The words of a font macro's line, quotes honoured.
std::vector<std::string> macroArgs(const std::string& rest) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : rest) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

// A line as the reader sees it: font changes dropped, "\-" a hyphen, the
// words of .BI/.BR/... run together and those of .B/.I spaced.
std::string plainLine(std::string line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\f") == 0 && i + 2 < line.size()) {
            i += 2;
        } else if (line.compare(i, 2, "\\-") == 0) {
            out += '-';
            ++i;
        } else {
            out += line[i];
        }
    }
    if (out.size() < 2 || out[0] != '.') return out;
    const size_t sp = out.find(' ');
    const std::string macro = out.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
    const std::vector<std::string> args = macroArgs(sp == std::string::npos ? "" : out.substr(sp + 1));
    static const std::set<std::string> alternating = {"BI", "BR", "IB", "IR", "RB", "RI"};
    std::string joined;
    for (const std::string& a : args) joined += (joined.empty() || alternating.count(macro) ? "" : " ") + a;
    return joined;
}

TEST(ManPage, NamesEveryCommandAndOptionAsHelpDoes) {
    std::istringstream page(readBytes(std::string(KESTRO_SOURCE_DIR) + "/deploy/kestro-cli.1"));
    // The tagged paragraphs' tags, by section.
    std::map<std::string, std::set<std::string>> tags;
    std::string line, section;
    bool tagNext = false;
    while (std::getline(page, line)) {
        if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
        if (tagNext) tags[section].insert(plainLine(line));
        tagNext = line == ".TP";
    }
    ASSERT_FALSE(tags["COMMANDS"].empty());

    std::set<std::string> commands;
    for (const auto& cmd : cli::allCommands()) {
        const std::string head = cmd->name() + (cmd->usage().empty() ? "" : " " + cmd->usage());
        commands.insert(head);
        EXPECT_TRUE(tags["COMMANDS"].count(head)) << head;
        for (const cli::Option& o : cmd->options()) {
            const std::string opt = o.name + (o.value.empty() ? "" : " " + o.value);
            EXPECT_TRUE(tags["COMMANDS"].count(opt)) << cmd->name() << ": " << opt;
        }
    }
    for (const std::string& tag : tags["COMMANDS"])
        if (tag.rfind("--", 0) != 0) {
            EXPECT_TRUE(commands.count(tag)) << "not a command: " << tag;
        }
    for (const char* opt : {"--dir PROGDIR", "--help, -h", "--version"}) EXPECT_TRUE(tags["OPTIONS"].count(opt)) << opt;
}

}  // namespace
}  // namespace kestro::test
