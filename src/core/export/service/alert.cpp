/*
 * Decides whether a run's Report calls for an alert and, when AlertCommand is set, runs that
 * program without a shell. alertIfNeeded ties the parts together. needsAlert gates the run,
 * alertSummary gives the one line that replaces each "%s" of the arguments, alertInput gives the
 * JSON the program reads on standard input, and alertEnvironment gives its whole environment. How
 * the program ended, put in words by howItEnded, goes to the operation log, and every exception
 * stops in alertIfNeeded.
 */
#include "core/export/service/alert.h"

#include <cstdlib>
#include <set>

#include "core/app/log.h"
#include "core/app/settings.h"
#include "core/app/system.h"
#include "core/db/lock.h"
#include "core/export/service/figures.h"
#include "core/util/text.h"

namespace kestro {

bool needsAlert(const Report& r) {
    // Another installation at work on the same head office delivers the days itself.
    if (r.stop == Report::Stop::HeadOfficeBusy && r.failed.empty() && r.waiting.empty()) return false;
    // A cancelled run matches none of these conditions by itself, so it raises no alert.
    return r.failedDays() > 0 || !r.failed.empty() || !r.unreachable.empty() || !r.refused.empty() ||
           !r.waiting.empty() || r.stop != Report::Stop::None;
}

namespace {

// At most this many places are named in the summary line.
constexpr size_t kNamed = 5;

std::string where(const Report::Item& i) {
    std::string w = i.store;
    // The store and the date are joined by a space, and an item with neither is named by its
    // reason.
    if (!i.date.empty()) w += (w.empty() ? "" : " ") + i.date;
    return w.empty() ? i.why : w;
}

std::string part(const std::vector<Report::Item>& items, const std::string& words) {
    if (items.empty()) return {};
    std::string named;
    // Only the first kNamed items are named, but the count is the full one: seven failures read "7
    // failed (a, b, c, d, e, ...)".
    for (size_t i = 0; i < items.size() && i < kNamed; ++i) named += (i ? ", " : "") + where(items[i]);
    if (items.size() > kNamed) named += ", ...";
    return std::to_string(items.size()) + " " + words + " (" + named + ")";
}

// An empty store or date becomes null, and each "/" of the date becomes "-".
std::string jsonItems(const std::vector<Report::Item>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"store\": " + jsonStringOrNull(items[i].store) +
               ", \"date\": " + jsonStringOrNull(replaceAll(items[i].date, "/", "-")) +
               ", \"why\": " + jsonString(items[i].why) + "}";
    return out + "]";
}

std::string jsonCounts(const Report& r) {
    std::string out = "{";
    for (size_t i = 0; i < r.counts.size(); ++i)
        out += std::string(i ? ", " : "") + jsonString(r.counts[i].first) + ": " + std::to_string(r.counts[i].second);
    return out + "}";
}

// The alert's output, as one short line of text for the log: what it prints
// is not ours, and the log is read in terminals.
std::string said(const std::string& output) {
    // Leading and trailing blanks are dropped, and an output of blanks alone gives the empty text,
    // which howItEnded then leaves out.
    const size_t b = output.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = output.find_last_not_of(" \t\r\n");
    return printable(std::string_view(output).substr(b, e + 1 - b), 300);
}

std::string howItEnded(const ProgramRun& run) {
    if (!run.started) return "無法執行: " + run.whyNot;
    // The cases are checked in order: a timeout first, then a stop by a signal, and otherwise the
    // exit code.
    std::string s = run.timedOut ? "逾時 " + std::to_string(static_cast<int>(kAlertTimeLimitSeconds)) + " 秒,已中止"
                    : run.signal ? "被訊號 " + std::to_string(run.signal) + " 中止"
                                 : "已執行,結束碼 " + std::to_string(run.exitCode);
    if (const std::string text = said(run.output); !text.empty()) s += ",輸出: " + text;
    return s;
}

}  // namespace

std::string alertSummary(Session& session, const Report& r) {
    std::vector<std::string> parts;
    if (std::string p = part(r.failed, "failed"); !p.empty()) parts.push_back(p);
    std::set<std::string> stores;
    std::vector<Report::Item> unreachable;
    // Unreachable items are kept once per store with the date dropped, so a store out of reach on
    // several days is counted and named once.
    for (const auto& u : r.unreachable)
        if (stores.insert(u.store).second) unreachable.push_back({u.store, "", u.why});
    if (std::string p = part(unreachable, "store(s) out of reach"); !p.empty()) parts.push_back(p);
    if (std::string p = part(r.waiting, "waiting in the journal"); !p.empty()) parts.push_back(p);
    if (std::string p = part(r.refused, "refused"); !p.empty()) parts.push_back(p);
    if (r.stop != Report::Stop::None) parts.push_back("stopped early: " + r.stopped);
    std::string line = "Kestro " + session.env.progDir + ": " + (r.command.empty() ? "run" : r.command) + ": ";
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : "") + parts[i];
    // One line, whatever the reasons hold.
    return replaceAll(replaceAll(line, "\r", " "), "\n", " ");
}

std::string alertInput(Session& session, const Report& r) {
    const std::string run =
        "{\"command\": " + jsonString(r.command) + ", \"summary\": " + jsonString(alertSummary(session, r)) +
        ", \"counts\": " + jsonCounts(r) + ", \"failed\": " + jsonItems(r.failed) +
        ", \"unreachable\": " + jsonItems(r.unreachable) + ", \"waiting\": " + jsonItems(r.waiting) +
        ", \"refused\": " + jsonItems(r.refused) + ", \"stopped\": " + jsonStringOrNull(r.stopped) +
        ", \"cancelled\": " + (r.cancelled ? "true" : "false") + "}";
    // readStatusFigures may throw when the head office is out of reach, and the fallback still
    // carries the same run object.
    try {
        return statusJson(readStatusFigures(session), run);
    } catch (const std::exception& e) {
        // Out of reach: the run alone, and why the figures are missing.
        return "{\n  \"status_error\": " + jsonString(e.what()) + ",\n  \"run\": " + run + "\n}\n";
    }
}

std::vector<std::string> alertEnvironment(Session& session, const Report& r) {
    // The environment is built from nothing rather than inherited, so only the names added here
    // reach the command.
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{std::string("PATH=") + (path ? path : kDefaultPath)};
    for (const char* name : {"LANG", "HOME", "TZ"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.push_back("KESTRO_DIR=" + session.env.progDir);
    env.push_back("KESTRO_COMMAND=" + r.command);
    return env;
}

void alertIfNeeded(Session& session, const Report& r) {
    try {
        const std::string command = settings(session).line("AlertCommand");
        // An empty AlertCommand turns alerts off, whatever the report holds.
        if (command.empty() || !needsAlert(r)) return;
        std::string problem;
        std::vector<std::string> argv = splitCommandLine(command, &problem);
        // An empty argv means the command line could not be split or held no words; when problem
        // is set, it says which.
        if (argv.empty()) {
            WriteLog(session, "警示命令(AlertCommand)無法執行: " + (problem.empty() ? "沒有命令" : problem));
            return;
        }
        const std::string summary = alertSummary(session, r);
        // Each "%s" in every argument becomes the summary, and an argument without one is left
        // unchanged.
        for (std::string& a : argv) a = replaceAll(a, "%s", summary);
        const ProgramRun run =
            runProgram(argv, alertEnvironment(session, r), alertInput(session, r), kAlertTimeLimitSeconds);
        WriteLog(session, "警示命令(AlertCommand)" + howItEnded(run));
    } catch (const std::exception& e) {
        // Any exception, from reading the settings to running the program, is logged here and goes
        // no further.
        LogError(session, "alertIfNeeded", e);
    }
}

}  // namespace kestro
