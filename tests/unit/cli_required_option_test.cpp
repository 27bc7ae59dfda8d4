// Options a command cannot run without: shown without brackets, refused when absent.
#include <gtest/gtest.h>

#include "cli/command.h"

namespace kestro::cli {
namespace {

// The fifth field, true for --from and --to, marks an option as required; --all stays optional.
class Range : public Command {
public:
    std::string name() const override { return "range"; }
    std::string description() const override { return "a command with required options"; }
    std::vector<Option> options() const override {
        return {{"--from", "DATE", "first day", "a date", true},
                {"--to", "DATE", "last day", "a date", true},
                {"--all", "", "a switch", "", false}};
    }
    int execute(Session&, const Args&) override { return 0; }
};

TEST(CliRequiredOptions, AreInTheUsageAndMustBeGiven) {
    // Required options are shown without brackets and optional ones in brackets, in declaration
    // order.
    EXPECT_EQ(Range().usage(), "--from DATE --to DATE [--all]");
    // The order of options on the command line does not matter.
    EXPECT_EQ(Range().parse({"--to", "b", "--from", "a"}).values,
              (std::map<std::string, std::string>{{"--from", "a"}, {"--to", "b"}}));
    // Missing options are reported one at a time; with nothing given, --from, which is declared
    // first, is the one named.
    for (const auto& [argv, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--from", "a", "--all"}, "--to is missing"}, {{}, "--from is missing"}}) {
        try {
            Range().parse(argv);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const UsageError& u) {
            EXPECT_EQ(u.message, message);
        }
    }
}

}  // namespace
}  // namespace kestro::cli
