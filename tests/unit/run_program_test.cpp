// Running a program without a shell, as the alert does: the command line
// split as an INI holds it, the input given, the output kept, the time limit
// held against the program and what it started, detached or not; its
// environment the one given and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "core/app/system.h"
#include "support/testenv.h"

namespace kestro::test {
namespace {

// The programs the tests run are where the system keeps them.
const std::vector<std::string> kPath = {std::string("PATH=") + kDefaultPath};

// Each case gives a command line, the words it must split into and the problem text it must
// report. Blanks and tabs end a word only outside quotes. A doubled quote inside quotes gives one
// quote. Quotes opened and closed inside a word join with the text around them. Shell characters
// such as ; | ` $( stay literal. A quote left open gives no words and a problem.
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
        // The problem string starts empty for each case, so a case that expects no problem checks
        // that a good line leaves it empty.
        std::string problem;
        EXPECT_EQ(splitCommandLine(c.line, &problem), c.args);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(RunProgram, GivesInputKeepsOutputAndExitStatus) {
    // With sh -c the fifth word is $0 and the last is $1, so the brackets show "a b; $(x)"
    // arriving as one argument, not expanded. cat passes the given input through first. The stderr
    // line lands in the same output after the stdout lines, and exit 3 comes back as exitCode with
    // signal 0.
    ProgramRun r = runProgram({"sh", "-c", "cat; echo \"[$1]\"; echo err >&2; exit 3", "sh", "a b; $(x)"}, kPath,
                              "the input\n", 10);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.output, "the input\n[a b; $(x)]\nerr\n");
}

TEST(RunProgram, AProgramThatReadsNothingStillEnds) {
    // More input than a pipe holds, to a program that never reads it.
    const std::string big(1 << 20, 'x');
    // true exits without reading any of the 1 MiB. The run must still end normally with status 0
    // and no timeout, so writing the input has to give up when the reader has gone, not block
    // until the limit.
    ProgramRun r = runProgram({"true"}, kPath, big, 10);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
}

TEST(RunProgram, OutputIsCutAtItsLimit) {
    // The fifth argument caps the kept output at 10 bytes. The pipeline writes 100000 bytes, only
    // the first five "y\n" pairs are kept, and the exit code stays 0, so the program was not
    // stopped for writing more than the cap.
    ProgramRun r = runProgram({"sh", "-c", "yes | head -c 100000"}, kPath, "", 10, 10);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "y\ny\ny\ny\ny\n");
}

TEST(RunProgram, AMissingProgramIsNotStarted) {
    // A path that does not exist fails before anything runs. started is false, and whyNot is the
    // name, a colon and the system text for ENOENT.
    ProgramRun r = runProgram({"/nonexistent/alert"}, kPath, "x", 10);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.whyNot, "/nonexistent/alert: No such file or directory");
    // An empty argument list is refused the same way.
    EXPECT_FALSE(runProgram({}, kPath, "", 10).started);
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
    // Each case sleeps 30 s under a 0.5 s limit. The first case keeps its output open. The second
    // closes its output, so the end of output cannot stand for the end of the program. The third
    // ends at once while its background child holds the pipe. All three must report timedOut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = std::chrono::steady_clock::now();
        ProgramRun r = runProgram(c.argv, kPath, "", 0.5);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(r.timedOut);
        // The 10 s bound is far under the 30 s sleeps but leaves slack for a slow machine.
        EXPECT_LT(took, std::chrono::seconds(10));
    }
    // What it started is stopped with it: the mark it would leave never comes.
    const std::string mark = ::testing::TempDir() + "run_program_mark";
    // The mark is removed first so that one left by an earlier run cannot fail the check.
    std::remove(mark.c_str());
    // The background subshell would touch the mark at 1.5 s, a second after the 0.5 s limit. The
    // "started" it printed before that is still kept as output.
    ProgramRun r = runProgram({"sh", "-c", "(sleep 1.5; touch \"$1\") & echo started", "sh", mark}, kPath, "", 0.5);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "started\n");
    // By then the subshell's 1.5 s sleep is long over, so an absent mark means it was killed along
    // with the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(std::filesystem::exists(mark));
}

// Whether a process is gone, not even left unreaped, within a second.
bool gone(pid_t pid) {
    // Signal 0 sends nothing and only checks that the process exists. ESRCH means there is no such
    // process, so a zombie still counts as present. 100 tries 10 ms apart give about one second.
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid, 0) == -1 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(RunProgram, TheTimeLimitStopsWhatLeftItsSessionToo) {
    // Each writes the number of a process out of the program's group to $1.
    const std::string detached = "setsid sh -c 'echo $$ > \"$1\"; exec sleep 600' sh \"$1\"";
    struct Case {
        const char* what;
        std::string script;
        int exitCode;  // the program's own; -1 when it was stopped
        std::string output;
    } cases[] = {
        {"the program waits too", detached + " & sleep 600", -1, ""},
        {"the program is gone, the detached one holds the output", detached + " & echo started", 0, "started\n"},
        {"the program is gone, the detached one let go of the output",
         detached + " </dev/null >/dev/null 2>&1 & echo started", 0, "started\n"},
        {"a child of the detached one", "setsid sh -c 'sleep 600 & echo $! > \"$1\"; wait' sh \"$1\" & sleep 600", -1,
         ""},
    };
    TempDir dir;
    // In every case the setsid process is in a new session and group. The check is that the 1.5 s
    // limit reaches it anyway. In the first and fourth cases the program itself is still sleeping,
    // so it is killed (exitCode -1). In the second and third it exits 0 after "started", yet
    // timedOut is still true because the detached process outlived the limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pidFile = dir.file("pid");
        // Removing the file keeps each case from reading the pid written by the one before.
        std::remove(pidFile.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        ProgramRun r = runProgram({"sh", "-c", c.script, "sh", pidFile}, kPath, "", 1.5);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // SIGKILL is expected only where the program itself was stopped. A program that exited by
        // itself reports signal 0.
        EXPECT_EQ(r.signal, c.exitCode < 0 ? SIGKILL : 0);
        EXPECT_EQ(r.output, c.output);
        const pid_t pid = static_cast<pid_t>(std::atol(readBytes(pidFile).c_str()));
        // A missing or empty file makes atol give 0. The assertion stops the case then, and never
        // probes pid 0 or 1, since kill(0, 0) would check the test's own group and succeed.
        ASSERT_GT(pid, 1) << readBytes(pidFile);
        EXPECT_TRUE(gone(pid)) << pid;
    }
}

TEST(RunProgram, WhatLeftItsSessionAndEndsInTimeIsWaitedFor) {
    const auto t0 = std::chrono::steady_clock::now();
    // The detached shell prints "late" half a second after the program has exited. The result must
    // hold both lines with no timeout, so the run waits for whatever still holds the output, not
    // only for the program.
    ProgramRun r = runProgram({"sh", "-c", "setsid sh -c 'sleep 0.5; echo late' & echo early"}, kPath, "", 30);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "early\nlate\n");
}

TEST(RunProgram, TellsHowItEnded) {
    // Signals this program ignores or blocks are the program's defaults.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &old);
    // If the child kept this ignore or this block, kill -TERM $$ would do nothing. The shell would
    // then exit 0 after sleep 5, and the SIGTERM case would fail.
    sigset_t term, oldMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &oldMask);
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        double limit;
        int exitCode, signal;
        bool timedOut;
    } cases[] = {
        {"exits", {"sh", "-c", "exit 42"}, 10, 42, 0, false},
        {"kills itself", {"sh", "-c", "kill -TERM $$; sleep 5"}, 10, -1, SIGTERM, false},
        {"stopped at the limit", {"sleep", "30"}, 0.5, -1, SIGKILL, true},
    };
    // A program ended by a signal reports exitCode -1 with the signal number. Only the case
    // stopped at its limit also sets timedOut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = runProgram(c.argv, kPath, "", c.limit);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.timedOut, c.timedOut);
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGTERM, &old, nullptr);
}

TEST(RunProgram, HasTheEnvironmentItIsGivenAndNothingElse) {
    // Both variables are set in the test process and must not reach the child. env prints exactly
    // the three given entries, in order, with "A=two words" kept as one entry.
    ScopedEnv password("KESTRO_DB_PASSWORD", "not-for-it");
    ScopedEnv credentials("CREDENTIALS_DIRECTORY", "/run/credentials/kestro.service");
    ProgramRun r = runProgram({"env"}, {"PATH=/usr/bin:/bin", "KESTRO_DIR=/srv/kestro", "A=two words"}, "", 10);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "PATH=/usr/bin:/bin\nKESTRO_DIR=/srv/kestro\nA=two words\n");
    // An empty list gives an empty environment, not the test's own.
    r = runProgram({"env"}, {}, "", 10);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
}

TEST(RunProgram, IsLookedForOnThePathItIsGiven) {
    TempDir dir;
    // Mode 0755 lets the script run. The 0644 file below cannot be executed, so starting it fails
    // with EACCES, reported as "Permission denied".
    writeBytes(dir.file("kestro-hello"), "#!/bin/sh\necho \"hello from $0\"\n");
    ::chmod(dir.file("kestro-hello").c_str(), 0755);
    writeBytes(dir.file("kestro-unrunnable"), "#!/bin/sh\necho no\n");
    ::chmod(dir.file("kestro-unrunnable").c_str(), 0644);
    struct Case {
        std::string path;
        std::string name;
        std::string output, whyNot;
    } cases[] = {
        // Not on our own PATH: on the one it is given.
        {"PATH=/nonexistent::" + dir.path() + ":/bin", "kestro-hello", "hello from " + dir.file("kestro-hello") + "\n",
         ""},
        {"PATH=/usr/bin:/bin", "kestro-hello", "", "kestro-hello: No such file or directory"},
        {"PATH=" + dir.path(), "kestro-unrunnable", "", "kestro-unrunnable: Permission denied"},
        // None given: the usual folders.
        {"HOME=/", "true", "", ""},
    };
    // The search uses the PATH in the given environment. The missing folder and the empty entry
    // are passed over until the temporary folder matches, and $0 shows the script was run by its
    // full path. With no PATH given, true is still found and runs with no output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        ProgramRun r = runProgram({c.name}, {c.path}, "", 10);
        // started is expected exactly when whyNot is empty.
        EXPECT_EQ(r.started, c.whyNot.empty());
        EXPECT_EQ(r.whyNot, c.whyNot);
        EXPECT_EQ(r.output, c.output);
    }
}

}  // namespace
}  // namespace kestro::test
