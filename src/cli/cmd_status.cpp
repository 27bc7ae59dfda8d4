// status: per store, the business dates due, failed and done, from ERPLog;
// --json and --prometheus give the same figures to a monitor. Any failed day makes the exit
// status 1, so that a monitor can alert on the status alone.
#include <cstdio>
#include <map>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/app/env.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/service/figures.h"
#include "core/export/service/status.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

// A NULL store ID apart from an empty one.
std::string shownId(const StoreStatus& s) { return s.nullId ? "(NULL)" : s.storeId; }

// One line for a batch that waits in the journal, and why.
std::string waitingLine(const WaitingBatch& b) {
    // Any kind other than "day" or "payments" is shown as customer orders.
    std::string what = b.kind == "day"        ? "store-day " + b.storeId + " " + b.day
                       : b.kind == "payments" ? "payments of account " + b.account
                                              : "customer orders";
    std::string files;
    // The file names are joined with ", ", with no separator before the first.
    for (const auto& f : b.files) files += (files.empty() ? "" : ", ") + f;
    return what + ": marked sent, its files wait in the journal for the next run to archive them (" + files + ")" +
           (b.why.empty() ? std::string() : "; last failure: " + b.why);
}

// exclusive is false, so a failed connect is printed but raises no alert.
class StatusCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "status"; }
    std::string description() const override {
        return "per store: days due, failed, done, waiting for their archive, last export attempt (exit status 1 "
               "when a day failed or files wait)";
    }
    std::vector<Option> options() const override {
        return {{"--json", "", "the same figures as one JSON object, with the due and failed dates of each store"},
                {"--prometheus", "", "the same figures in the Prometheus text format, with the last pass's times"}};
    }
    bool exclusive() const override { return false; }

protected:
    int run(Session& session, const Args& args) override {
        // The check comes before any figure is read, so a database that was never started gets a
        // message that says what to run.
        if (!DBTableExists(session.mainConn, "ERPLog")) {
            fail("table ERPLog does not exist yet: run kestro-cli start first");
            return 1;
        }
        // beginDateSetting fills notADate with unparsable text. The run goes on, and that text is
        // only reported.
        std::string notADate;
        beginDateSetting(session, &notADate);
        if (!notADate.empty())
            fail("BeginDate '" + notADate + "' in " + session.env.IniFile +
                 " is not a date: it is ignored, and days before it count as due");
        const StatusFigures f = readStatusFigures(session);
        // Unreadable journal entries go to standard error before every output form, JSON and
        // Prometheus included.
        for (const std::string& u : f.unreadable) fail("a journal entry cannot be read: " + u);
        // If both switches are given, --json wins. Every form shares one exit rule, so a monitor
        // can use any of them.
        if (args.has("--json")) {
            std::printf("%s", statusJson(f).c_str());
            return f.troubled() ? 1 : 0;
        }
        if (args.has("--prometheus")) {
            std::printf("%s", statusPrometheus(&f, lastPassRecord(session)).c_str());
            return f.troubled() ? 1 : 0;
        }
        // The header widths match the row format below. The oldest due date is cut to 10
        // characters and the last attempt to 19.
        std::printf("%-12s %5s %7s %6s %7s  %-10s  %s\n", "store", "due", "failed", "done", "waiting", "oldest due",
                    "last export attempt");
        for (const StoreStatus& s : f.stores) {
            std::printf("%-12s %5ld %7ld %6ld %7ld  %-10s  %s\n", shownId(s).c_str(), s.due, s.failed, s.done,
                        s.waiting, leftChars(s.firstDue, 10).c_str(),
                        s.lastDate.empty() ? "never" : leftChars(s.lastDate, 19).c_str());
        }
        // With no stores the header is still printed, and this line explains why no rows follow.
        if (f.stores.empty()) std::printf("(no business dates recorded yet)\n");
        // Problems and undated rows are listed after the table so the columns stay aligned.
        for (const StoreStatus& s : f.stores) {
            if (!s.problem.empty()) std::printf("%s: %s\n", shownId(s).c_str(), s.problem.c_str());
            if (s.undated > 0)
                std::printf("%s: %ld ERPLog row(s) without a business date, never exported\n", shownId(s).c_str(),
                            s.undated);
        }
        for (const WaitingBatch& b : f.waiting) std::printf("waiting: %s\n", waitingLine(b).c_str());
        if (!f.dataFolderNote.empty()) std::printf("data folder: %s\n", f.dataFolderNote.c_str());
        // Leftover temporary files are only listed here; this command does not remove them.
        for (const std::string& t : f.leftovers)
            std::printf("left over: %s (a temporary file of an interrupted run; the next run's start clears it)\n",
                        t.c_str());
        // The exit status depends on f.troubled() and not on the problems printed above it.
        return f.troubled() ? 1 : 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace kestro::cli
