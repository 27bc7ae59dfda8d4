// The alert and the metrics as a service's watcher meets them: a failed
// store-day runs AlertCommand once with the summary and the figures on its
// input, a clean pass runs none, and the metrics file parses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/app/system.h"
#include "support/clirun.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

constexpr const char* kPassword = "5038";

class AlertCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.emplace("alert");
        // The password as a credential, the way the unit hands it over.
        creds = w->pf.path() + "/creds";
        fs::create_directory(creds);
        writeBytes(creds + "/db-password", std::string(kPassword) + "\n");
        credentials.emplace("CREDENTIALS_DIRECTORY", creds);
        w->pf.setParam("DBPassword", "not-the-password");
        said = w->pf.path() + "/alert.said";
        const std::string script = w->pf.path() + "/alert.sh";
        // Each run appends its arguments, one per line, then what it read.
        writeBytes(script, "#!/bin/sh\n{ echo RUN; for a in \"$@\"; do echo \"arg:$a\"; done; cat; } >> \"" + said +
                               "\"\necho told ops\n");
        ::chmod(script.c_str(), 0755);
        w->pf.setParam("AlertCommand", "\"" + script + "\" --summary \"%s\"");
        w->pf.setParam("MetricsFile", w->pf.path() + "/kestro.prom");
    }
    std::string alerts() { return fs::exists(said) ? readBytes(said) : ""; }

    std::optional<StoreDayWorld> w;
    std::optional<ScopedEnv> credentials;
    std::string creds, said;
};

TEST_F(AlertCliTest, AFailedStoreDayAlertsOnceACleanPassNever) {
    // A clean pass: no alert, the metrics say so.
    CliRun clean = runCli(w->pf.path(), {"pass"});
    ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(alerts(), "");
    EXPECT_EQ(w->pf.log().find("AlertCommand"), std::string::npos);
    const std::string metrics = readBytes(w->pf.path() + "/kestro.prom");
    EXPECT_NE(metrics.find("kestro_store_done{store=\"A001\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("kestro_last_pass_success 1\n"), std::string::npos) << metrics;

    // The day again, its store's production table gone: the day fails.
    w->hqx.exec("UPDATE erplog SET Remark = '' ;");
    w->store.exec("DROP TABLE prodi;");
    CliRun bad = runCli(w->pf.path(), {"pass"});
    EXPECT_EQ(bad.status, 1) << bad.out << bad.err;
    // The summary names the places; the reasons come on the input.
    const std::string summary = "Kestro " + w->pf.path() + ": pass: 1 failed (A001 2016/05/06)";
    const std::string told = alerts();
    ASSERT_EQ(told.substr(0, told.find("{")), "RUN\narg:--summary\narg:" + summary + "\n") << told;
    // Its input: status --json's object with this run added.
    const std::string input = told.substr(told.find("{"));
    EXPECT_NE(input.find("\"failed\": 1,\n"), std::string::npos) << input;
    EXPECT_NE(input.find("\"failed_days\": [\"2016-05-06\"]"), std::string::npos) << input;
    EXPECT_NE(input.find("\"run\": {\"command\": \"pass\", \"summary\": "), std::string::npos) << input;
    EXPECT_NE(input.find("\"failed\": [{\"store\": \"A001\", \"date\": \"2016-05-06\", \"why\": "), std::string::npos)
        << input;
    EXPECT_NE(w->pf.log().find("警示命令(AlertCommand)已執行,結束碼 0,輸出: told ops"), std::string::npos)
        << w->pf.log();

    // The metrics file and status --prometheus say the same, and promtool takes them.
    const std::string file = readBytes(w->pf.path() + "/kestro.prom");
    CliRun prom = runCli(w->pf.path(), {"status", "--prometheus"});
    EXPECT_EQ(prom.status, 1) << prom.err;
    EXPECT_EQ(prom.out, file);
    EXPECT_NE(file.find("kestro_store_failed{store=\"A001\"} 1\n"), std::string::npos) << file;
    EXPECT_NE(file.find("kestro_last_pass_success 0\n"), std::string::npos) << file;
    ProgramRun lint = runProgram({"promtool", "check", "metrics"}, {}, file, 30);
    if (lint.started) {
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
    }

    // The password reached none of it.
    for (const std::string& text : {told, file, bad.out, bad.err, w->pf.log(), w->pf.err(), prom.out})
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(AlertCliTest, TheHeadOfficeOutOfReachIsToldWithoutFigures) {
    w->pf.setParam("DBPort", "1");
    CliRun r = runCli(w->pf.path(), {"pass"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string told = alerts();
    EXPECT_NE(told.find("arg:Kestro " + w->pf.path() + ": pass: stopped early: "), std::string::npos) << told;
    EXPECT_NE(told.find("\"status_error\": "), std::string::npos) << told;
    // Told once; a status run, the watchers' own, tells nothing.
    EXPECT_EQ(told.find("RUN", 1), std::string::npos) << told;
    EXPECT_EQ(runCli(w->pf.path(), {"status"}).status, 1);
    EXPECT_EQ(alerts(), told);
    for (const std::string& text : {told, r.out, r.err, w->pf.log(), w->pf.err()})
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(AlertCliTest, AnAlertThatCannotRunIsLoggedAndChangesNothing) {
    ASSERT_EQ(runCli(w->pf.path(), {"start"}).status, 0);
    w->store.exec("DROP TABLE prodi;");
    struct Case {
        std::string command;
        std::string logged;
    } cases[] = {
        {"/nonexistent/alert %s", "警示命令(AlertCommand)無法執行: /nonexistent/alert: No such file or directory"},
        {"\"/bin/true", "警示命令(AlertCommand)無法執行: a double quote is not closed"},
        {"sh -c \"exit 7\"", "警示命令(AlertCommand)已執行,結束碼 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        w->hqx.exec("UPDATE erplog SET Remark = '' ;");
        w->pf.setParam("AlertCommand", c.command);
        CliRun r = runCli(w->pf.path(), {"pass"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(w->pf.log().find(c.logged + "\r\n"), std::string::npos) << w->pf.log();
    }
}

}  // namespace
}  // namespace kestro::test
