// The one parser every kestro-cli command reads its line with.
#include <gtest/gtest.h>

#include "cli/command.h"

namespace kestro::cli {
namespace {

// Sample declares a required DATE operand, an optional MORE operand (second field false), an
// option --store that takes an ID, and a switch --orders-only whose empty value name goes with
// taking no value.
class Sample : public Command {
public:
    std::string name() const override { return "sample"; }
    std::string description() const override { return "a command to parse for"; }
    std::vector<Operand> operands() const override { return {{"DATE"}, {"MORE", false}}; }
    std::vector<Option> options() const override {
        return {{"--store", "ID", "one store", "a store ID"}, {"--orders-only", "", "a switch"}};
    }
    // execute does nothing, so only the parsing inherited from Command is exercised.
    int execute(Session&, const Args&) override { return 0; }
};

TEST(CliArgs, UsageIsMadeFromTheDeclarations) {
    // Operands come first, then options; optional parts are bracketed, and an option shows its
    // value name.
    EXPECT_EQ(Sample().usage(), "DATE [MORE] [--store ID] [--orders-only]");
}

TEST(CliArgs, ReadsOperandsOptionsAndSwitches) {
    struct Case {
        std::vector<std::string> argv;
        std::map<std::string, std::string> values;
        std::map<std::string, std::string> operands;
    } cases[] = {
        {{"2024-01-31"}, {}, {{"DATE", "2024-01-31"}}},
        {{"--store", "A001", "2024-01-31"}, {{"--store", "A001"}}, {{"DATE", "2024-01-31"}}},
        {{"2024-01-31", "--store=A 1", "x"}, {{"--store", "A 1"}}, {{"DATE", "2024-01-31"}, {"MORE", "x"}}},
        {{"--orders-only", "d"}, {{"--orders-only", ""}}, {{"DATE", "d"}}},
        // A value that looks like an option is still the option's value.
        {{"d", "--store", "--orders-only"}, {{"--store", "--orders-only"}}, {{"DATE", "d"}}},
    };
    for (const auto& c : cases) {
        // values is keyed by the option name with its dashes, and a switch is stored with an empty
        // value; --store=A 1 splits at the equals sign.
        Args a = Sample().parse(c.argv);
        EXPECT_EQ(a.values, c.values) << c.argv[0];
        EXPECT_EQ(a.operands, c.operands) << c.argv[0];
    }
}

TEST(CliArgs, RefusesWhatIsNotDeclared) {
    struct Case {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{}, "DATE is missing"},
        {{"d", "--shop", "A"}, "unknown option --shop"},
        {{"d", "--store"}, "--store needs a store ID"},
        {{"d", "--orders-only=yes"}, "--orders-only takes no value"},
        {{"d", "e", "f"}, "unexpected argument f"},
    };
    // Each refusal must be a UsageError carrying the expected message; a parse that returns
    // normally is itself a failure.
    for (const auto& c : cases) {
        try {
            Sample().parse(c.argv);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const UsageError& u) {
            EXPECT_EQ(u.message, c.message);
        }
    }
}

TEST(CliArgs, EveryCommandDeclaresAUsableLine) {
    for (const auto& c : allCommands()) {
        EXPECT_FALSE(c->description().empty()) << c->name();
        // Options are declared with their dashes, so --help and the parser agree.
        for (const auto& o : c->options()) EXPECT_EQ(o.name.rfind("--", 0), 0u) << c->name() << " " << o.name;
    }
}

}  // namespace
}  // namespace kestro::cli
