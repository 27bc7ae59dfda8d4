// Running a program without a shell, as the alert does: the command line
// split as an INI holds it, the input given, the output kept, the time limit
// held against the program and what it started.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "core/app/system.h"

namespace kestro::test {
namespace {

TEST(SplitCommandLine, BlanksPartQuotesKeep) {
    struct Case {
        std::string line;
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {"", {}, ""},
        {"   ", {}, ""},
        {"/usr/bin/notify %s", {"/usr/bin/notify", "%s"}, ""},
        {"  a \t b  ", {"a", "b"}, ""},
        {"\"/opt/my tools/alert\" --to ops \"%s\"", {"/opt/my tools/alert", "--to", "ops", "%s"}, ""},
        {"say \"\" empty", {"say", "", "empty"}, ""},
        {"say \"a \"\"quoted\"\" word\"", {"say", "a \"quoted\" word"}, ""},
        {"pre\"fix mid\"post", {"prefix midpost"}, ""},
        {"a;b|c `d` $(e)", {"a;b|c", "`d`", "$(e)"}, ""},
        {"open \"quote", {}, "a double quote is not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string problem;
        EXPECT_EQ(splitCommandLine(c.line, &problem), c.args);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(RunProgram, GivesInputKeepsOutputAndExitStatus) {
    ProgramRun r =
        runProgram({"sh", "-c", "cat; echo \"[$1]\"; echo err >&2; exit 3", "sh", "a b; $(x)"}, "the input\n", 10);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output, "the input\n[a b; $(x)]\nerr\n");
}

TEST(RunProgram, AProgramThatReadsNothingStillEnds) {
    // More input than a pipe holds, to a program that never reads it.
    const std::string big(1 << 20, 'x');
    ProgramRun r = runProgram({"true"}, big, 10);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProgram, OutputIsCutAtItsLimit) {
    ProgramRun r = runProgram({"sh", "-c", "yes | head -c 100000"}, "", 10, 10);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "y\ny\ny\ny\ny\n");
}

TEST(RunProgram, AMissingProgramIsNotStarted) {
    ProgramRun r = runProgram({"/nonexistent/alert"}, "x", 10);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.whyNot, "/nonexistent/alert: No such file or directory");
    EXPECT_FALSE(runProgram({}, "", 10).started);
}

TEST(RunProgram, TheTimeLimitStopsTheProgramAndWhatItStarted) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
    } cases[] = {
        {"still writing its output", {"sh", "-c", "sleep 30"}},
        // Closed its output, then lingers: the limit holds for its end too.
        {"output closed", {"sh", "-c", "exec >/dev/null 2>&1; sleep 30"}},
        // Its child keeps the output open after it ended.
        {"a child left behind", {"sh", "-c", "sleep 30 & echo started"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = std::chrono::steady_clock::now();
        ProgramRun r = runProgram(c.argv, "", 0.5);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(r.timedOut);
        EXPECT_LT(took, std::chrono::seconds(10));
    }
    // What it started is stopped with it: the mark it would leave never comes.
    const std::string mark = ::testing::TempDir() + "run_program_mark";
    std::remove(mark.c_str());
    ProgramRun r = runProgram({"sh", "-c", "(sleep 1.5; touch \"$1\") & echo started", "sh", mark}, "", 0.5);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "started\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace kestro::test
