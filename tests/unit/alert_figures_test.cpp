// What a monitor is told: when a run calls for the alert, its one-line
// summary, and the figures in the Prometheus text format; the command's
// environment, and its output in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/report.h"
#include "core/app/system.h"
#include "core/db/lock.h"
#include "core/export/service/alert.h"
#include "core/export/service/figures.h"
#include "core/util/codec.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

using Items = std::vector<Report::Item>;

class AlertTest : public ProgramTest {};

// Each case checks needsAlert and, only when an alert is due, checks the exact summary. A clean
// run, a cancelled one and one stopped because another installation was busy stay silent; failed,
// unreachable, waiting, refused and stopped runs alert.
TEST_F(AlertTest, OnlyARunThatLeftSomethingUndoneAlertsAndItsSummaryIsOneLine) {
    struct Case {
        const char* what;
        Report r;
        bool alert;
        std::string summary;  // after "Kestro <program folder>: "
    };
    Report clean;
    clean.command = "pass";
    clean.add("store-days", 3);
    Report cancelled = clean;
    cancelled.cancelled = true;
    Report failed = clean;
    // The second error holds a CR LF, but the expected summary lists only store and date, as "A 02
    // 2026/12/12", so the message never breaks the one line.
    failed.failed = Items{{"A001", "2026/12/12", "relation \"prodi\" does not exist"},
                          {"A 02", "2026/12/12", "line one\r\nline two"}};
    Report unreachable = clean;
    unreachable.unreachable = Items{{"A004", "2026/12/11", "down"}, {"A004", "2026/12/12", "down"}};
    Report many = clean;
    // There are seven waiting days: the summary counts all 7 but names only the first five,
    // followed by "...".
    for (int d = 1; d <= 7; ++d) many.waiting.push_back({"A001", "2026/12/0" + std::to_string(d), "disk full"});
    Report refused;
    refused.command = "orders";
    // With an empty date the entry shows as the store alone, "(S99)".
    refused.refused = Items{{"S99", "", "unknown store"}};
    Report stopped = clean;
    stopped.stopAt(Report::Stop::HeadOfficeUnreachable, "無法連線總部資料庫 HQX");
    Report busy = clean;
    busy.stopAt(Report::Stop::HeadOfficeBusy, kHeadOfficeBusy);
    Report payments;
    payments.command = "payments";
    // With neither a store nor a date, the entry's reason goes in the parentheses instead.
    payments.failed = Items{{"", "", "訂金付款檔未完成: disk full"}};
    Case cases[] = {
        {"clean", clean, false, ""},
        {"cancelled alone", cancelled, false, ""},
        {"another installation at work", busy, false, ""},
        {"failed days", failed, true, "pass: 2 failed (A001 2026/12/12, A 02 2026/12/12)"},
        {"a store out of reach, once", unreachable, true, "pass: 1 store(s) out of reach (A004)"},
        {"more than five", many, true,
         "pass: 7 waiting in the journal (A001 2026/12/01, A001 2026/12/02, A001 2026/12/03, A001 2026/12/04, "
         "A001 2026/12/05, ...)"},
        {"refused", refused, true, "orders: 1 refused (S99)"},
        {"stopped", stopped, true, "pass: stopped early: 無法連線總部資料庫 HQX"},
        {"no store or date: the reason", payments, true, "payments: 1 failed (訂金付款檔未完成: disk full)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(needsAlert(c.r), c.alert);
        if (c.alert) {
            EXPECT_EQ(alertSummary(session, c.r), "Kestro " + session.env.progDir + ": " + c.summary);
        }
    }
}

TEST_F(AlertTest, TheCommandHasACleanEnvironmentAndItsOutputIsLoggedAsText) {
    // Ours, never the command's.
    ScopedEnv password("KESTRO_DB_PASSWORD", "not-for-it");
    // Both variables are set here so the expected lists below prove that neither the password nor
    // the credentials folder reaches the command.
    ScopedEnv credentials("CREDENTIALS_DIRECTORY", dir.path() + "/creds");
    // The head office out of reach at once: the command is told without figures.
    writeIniKey(session, "DataSource", "127.0.0.1");
    writeIniKey(session, "DBPort", "1");
    Report refused;
    refused.command = "orders";
    refused.refused = Items{{"S99", "", "unknown store"}};
    const std::string folder = "KESTRO_DIR=" + session.env.progDir;
    // The operation log is decoded with fromAnsi and searched for the whole entry, ending in CR
    // LF, so a partial output would not match.
    auto logged = [&](const std::string& said) {
        return fromAnsi(opLog()).find(" => 警示命令(AlertCommand)已執行,結束碼 0,輸出: " + said + "\r\n") !=
               std::string::npos;
    };
    struct Case {
        const char* what;
        // A nullopt value unsets that variable for the case, through ScopedEnv.
        std::optional<std::string> path, lang, home, tz;
        std::vector<std::string> env;
    } cases[] = {
        {"all of them ours",
         "/usr/bin:/bin",
         "C.UTF-8",
         "/srv/kestro",
         "Asia/Taipei",
         {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/srv/kestro", "TZ=Asia/Taipei", folder, "KESTRO_COMMAND=orders"}},
        {"none of them ours",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"PATH=/usr/local/bin:/usr/bin:/bin", folder, "KESTRO_COMMAND=orders"}},
    };
    // env prints the environment it was started with, one variable per line, so the log shows
    // exactly what the command received.
    writeIniKey(session, "AlertCommand", "env");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The four variables are restored at the end of each iteration, before the next case sets
        // its own.
        ScopedEnv path("PATH", c.path), lang("LANG", c.lang), home("HOME", c.home), tz("TZ", c.tz);
        // With PATH unset the command still gets /usr/local/bin:/usr/bin:/bin, while an unset
        // LANG, HOME or TZ is left out; in both cases the program folder and then the command name
        // come last.
        EXPECT_EQ(alertEnvironment(session, refused), c.env);
        alertIfNeeded(session, refused);
        std::string said;
        // The log writes line breaks as the two characters \n, and env's final newline leaves no
        // trailing \n, as the printf case below also shows.
        for (const std::string& v : c.env) said += (said.empty() ? "" : "\\n") + v;
        EXPECT_TRUE(logged(said)) << fromAnsi(opLog());
    }

    // Its output as text, whatever bytes it holds.
    writeIniKey(session, "AlertCommand", "printf \"a\\033[2J\\000b\\r\\n\\tc\\n\\n\"");
    alertIfNeeded(session, refused);
    // Control bytes appear as \x escapes (ESC \x1b, NUL \x00, CR \x0d, tab \x09), LF appears as
    // \n, and the trailing LFs are dropped.
    EXPECT_TRUE(logged("a\\x1b[2J\\x00b\\x0d\\n\\x09c")) << fromAnsi(opLog());
}

// There are three stores: A001 with due, failed and done days and an oldest due day; one whose ID
// holds a quote and a backslash; and one with a null ID and a waiting day. The totals are set by
// hand to match, so done 61 is 30 + 31.
StatusFigures someFigures() {
    StatusFigures f;
    StoreStatus a;
    a.storeId = "A001";
    a.due = 2;
    a.failed = 1;
    a.done = 30;
    a.firstDue = "2026/12/11";
    StoreStatus b;
    // This exercises label escaping: the quote and the backslash each get a backslash in the
    // metric text.
    b.storeId = "B\"\\2";
    b.done = 31;
    StoreStatus n;
    // A null ID is labelled (NULL) in every per-store series.
    n.nullId = true;
    n.waiting = 1;
    f.stores = {a, b, n};
    f.due = 2;
    f.failed = 1;
    f.done = 61;
    f.waitingDays = 1;
    f.waiting = {WaitingBatch{"day", "", "2026-12-12", "", {"SA/x.txt"}, ""}};
    // One waiting batch and one leftover give kestro_waiting_batches 1 and
    // kestro_leftover_temp_files 1.
    f.leftovers = {"/srv/kestro/data/SA/.kestro-tmp-161231050000.zip.AbCdEf"};
    return f;
}

// Each way a command can stop, told alike by every face: the exit status,
// the pass record (Kestro.RESULT), the metrics and whether anyone is alerted.
// Another installation at work alerts no one: it delivers the days itself.
TEST_F(AlertTest, EachStopIsToldAlikeByEveryFace) {
    using Stop = Report::Stop;
    // Each case gives the expected exit status from printReport, the result word in the pass
    // record, the kestro_last_pass_success value and whether needsAlert fires; HeadOfficeBusy is
    // the only stop that fails without an alert.
    const struct {
        const char* what;
        Stop stop;
        int exit;
        const char* result;
        const char* success;
        bool alert;
    } cases[] = {
        {"ran through", Stop::None, 0, "ok", "1", false},
        {"another installation at work", Stop::HeadOfficeBusy, 1, "failed", "0", false},
        {"head office out of reach", Stop::HeadOfficeUnreachable, 1, "failed", "0", true},
        {"the lock refused by the server", Stop::LockRefused, 1, "failed", "0", true},
        {"an error", Stop::Error, 1, "failed", "0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.command = "pass";
        // Stop::None leaves the report unstopped; otherwise the case's description doubles as the
        // reason.
        if (c.stop != Stop::None) r.stopAt(c.stop, c.what);
        EXPECT_EQ(cli::printReport(session, r, "pass", {}), c.exit);
        const PassRecord record = passRecord(session, "2026/12/13 05:00:00", r);
        EXPECT_EQ(record.result, c.result);
        // Even with no figures, the success line is expected for this record, unlike the
        // empty-record case below, which gets only kestro_up.
        EXPECT_NE(statusPrometheus(nullptr, record).find(std::string("kestro_last_pass_success ") + c.success + "\n"),
                  std::string::npos);
        EXPECT_EQ(needsAlert(r), c.alert);
    }
}

TEST_F(AlertTest, PrometheusTextHoldsEveryFigureAndParses) {
    ::setenv("TZ", "Asia/Taipei", 1);
    ::tzset();
    const StatusFigures f = someFigures();
    // Start and end are 200 seconds apart, 05:00:00 to 05:03:20, which the expected timestamps
    // 1797109200 and 1797109400 repeat.
    const PassRecord pass{"2026/12/13 05:00:00", "2026/12/13 05:03:20", "failed"};
    const std::string text = statusPrometheus(&f, pass);
    // The per-store series list every store in the order of f.stores, zero values included; the
    // oldest-due series appears only for A001, the one store with firstDue set.
    EXPECT_EQ(text,
              "# HELP kestro_up Whether the head office's bookkeeping could be read.\n"
              "# TYPE kestro_up gauge\n"
              "kestro_up 1\n"
              "# HELP kestro_due Business days due over all stores, failed ones included.\n"
              "# TYPE kestro_due gauge\n"
              "kestro_due 2\n"
              "# HELP kestro_failed Business days whose last export failed, over all stores.\n"
              "# TYPE kestro_failed gauge\n"
              "kestro_failed 1\n"
              "# HELP kestro_done Business days exported and archived, over all stores.\n"
              "# TYPE kestro_done gauge\n"
              "kestro_done 61\n"
              "# HELP kestro_waiting Business days marked sent whose files wait in the journal.\n"
              "# TYPE kestro_waiting gauge\n"
              "kestro_waiting 1\n"
              "# HELP kestro_waiting_batches Batches of files waiting in the journal for their archive.\n"
              "# TYPE kestro_waiting_batches gauge\n"
              "kestro_waiting_batches 1\n"
              "# HELP kestro_leftover_temp_files Temporary files of an interrupted run that no sweep has cleared.\n"
              "# TYPE kestro_leftover_temp_files gauge\n"
              "kestro_leftover_temp_files 1\n"
              "# HELP kestro_store_due Business days due, failed ones included.\n"
              "# TYPE kestro_store_due gauge\n"
              "kestro_store_due{store=\"A001\"} 2\n"
              "kestro_store_due{store=\"B\\\"\\\\2\"} 0\n"
              "kestro_store_due{store=\"(NULL)\"} 0\n"
              "# HELP kestro_store_failed Business days whose last export failed.\n"
              "# TYPE kestro_store_failed gauge\n"
              "kestro_store_failed{store=\"A001\"} 1\n"
              "kestro_store_failed{store=\"B\\\"\\\\2\"} 0\n"
              "kestro_store_failed{store=\"(NULL)\"} 0\n"
              "# HELP kestro_store_done Business days exported and archived.\n"
              "# TYPE kestro_store_done gauge\n"
              "kestro_store_done{store=\"A001\"} 30\n"
              "kestro_store_done{store=\"B\\\"\\\\2\"} 31\n"
              "kestro_store_done{store=\"(NULL)\"} 0\n"
              "# HELP kestro_store_waiting Business days whose files wait in the journal.\n"
              "# TYPE kestro_store_waiting gauge\n"
              "kestro_store_waiting{store=\"A001\"} 0\n"
              "kestro_store_waiting{store=\"B\\\"\\\\2\"} 0\n"
              "kestro_store_waiting{store=\"(NULL)\"} 1\n"
              "# HELP kestro_store_oldest_due_timestamp_seconds The oldest due business day (local midnight).\n"
              "# TYPE kestro_store_oldest_due_timestamp_seconds gauge\n"
              "kestro_store_oldest_due_timestamp_seconds{store=\"A001\"} 1796918400\n"
              "# HELP kestro_last_pass_start_timestamp_seconds When the last pass began.\n"
              "# TYPE kestro_last_pass_start_timestamp_seconds gauge\n"
              "kestro_last_pass_start_timestamp_seconds 1797109200\n"
              "# HELP kestro_last_pass_end_timestamp_seconds When the last pass ended.\n"
              "# TYPE kestro_last_pass_end_timestamp_seconds gauge\n"
              "kestro_last_pass_end_timestamp_seconds 1797109400\n"
              "# HELP kestro_last_pass_success Whether the last pass delivered everything it was due.\n"
              "# TYPE kestro_last_pass_success gauge\n"
              "kestro_last_pass_success 0\n");
    // Out of reach, and before any pass: only that.
    EXPECT_EQ(statusPrometheus(nullptr, {}),
              "# HELP kestro_up Whether the head office's bookkeeping could be read.\n"
              "# TYPE kestro_up gauge\n"
              "kestro_up 0\n");
    ::unsetenv("TZ");
    ::tzset();

    // promtool check metrics reads the exposition from standard input; a run that starts must exit
    // 0 and print nothing, so warnings fail the test too.
    ProgramRun lint = runProgram({"promtool", "check", "metrics"}, {}, text, 30);
    if (!lint.started) GTEST_SKIP() << "promtool is not installed (Debian's prometheus)";
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
}

TEST_F(AlertTest, ThePassRecordIsKeptInTheProgramFolder) {
    // Before any save there is no record, and start reads empty.
    EXPECT_EQ(lastPassRecord(session).start, "");
    savePassRecord(session, {"2026/12/13 05:00:00", "2026/12/13 05:03:20", "ok"});
    // The record is three lines (start, end and result), each ending in CR LF.
    EXPECT_EQ(readBytes(dir.path() + "/Kestro.RESULT"), "2026/12/13 05:00:00\r\n2026/12/13 05:03:20\r\nok\r\n");
    const PassRecord r = lastPassRecord(session);
    EXPECT_EQ(r.start, "2026/12/13 05:00:00");
    EXPECT_EQ(r.end, "2026/12/13 05:03:20");
    EXPECT_EQ(r.result, "ok");
}

}  // namespace
}  // namespace kestro::test
