// status: per store, the business dates due, failed and done, from ERPLog;
// --json gives the same figures to a monitor. Any failed day makes the exit
// status 1, so that a monitor can alert on the status alone.
#include <cstdio>
#include <map>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/app/env.h"
#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/export/service/status.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string jsonStringOrNull(const std::string& s) { return s.empty() ? "null" : jsonString(s); }

std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + jsonString(items[i]);
    return out + "]";
}

std::string jsonWaiting(const WaitingBatch& b) {
    std::string out = "{\"kind\": " + jsonString(b.kind);
    if (b.kind == "day") out += ", \"store\": " + jsonString(b.storeId) + ", \"date\": " + jsonString(b.day);
    if (b.kind == "payments") out += ", \"account\": " + jsonString(b.account);
    out += ", \"files\": " + jsonList(b.files) + ", \"why\": " + jsonStringOrNull(b.why) + "}";
    return out;
}

void printJson(const std::vector<StoreStatus>& stores, const std::map<std::string, StoreDays>& days,
               const std::vector<WaitingBatch>& waiting) {
    long due = 0, failed = 0, done = 0, waitingDays = 0;
    std::string list;
    for (const StoreStatus& s : stores) {
        due += s.due;
        failed += s.failed;
        done += s.done;
        waitingDays += s.waiting;
        auto d = days.find(storeKey(s.storeId, s.nullId));
        const StoreDays none;
        const StoreDays& sd = d == days.end() ? none : d->second;
        list += std::string(list.empty() ? "\n" : ",\n") +
                "    {\"store\": " + (s.nullId ? std::string("null") : jsonString(s.storeId)) +
                ", \"due\": " + std::to_string(s.due) + ", \"failed\": " + std::to_string(s.failed) +
                ", \"done\": " + std::to_string(s.done) + ", \"waiting\": " + std::to_string(s.waiting) +
                ", \"oldest_due\": " + jsonStringOrNull(leftChars(s.firstDue, 10)) +
                ", \"last_export_attempt\": " + jsonStringOrNull(leftChars(s.lastDate, 19)) +
                ", \"due_days\": " + jsonList(sd.due) + ", \"failed_days\": " + jsonList(sd.failed) +
                ", \"waiting_days\": " + jsonList(sd.waiting) + ", \"undated_rows\": " + std::to_string(s.undated) +
                ", \"problem\": " + jsonStringOrNull(s.problem) + "}";
    }
    std::string batches;
    for (const WaitingBatch& b : waiting)
        batches += std::string(batches.empty() ? "\n    " : ",\n    ") + jsonWaiting(b);
    std::printf(
        "{\n  \"due\": %ld,\n  \"failed\": %ld,\n  \"done\": %ld,\n  \"waiting\": %ld,\n"
        "  \"waiting_batches\": [%s%s],\n  \"stores\": [%s%s]\n}\n",
        due, failed, done, waitingDays, batches.c_str(), batches.empty() ? "" : "\n  ", list.c_str(),
        list.empty() ? "" : "\n  ");
}

// A NULL store ID apart from an empty one.
std::string shownId(const StoreStatus& s) { return s.nullId ? "(NULL)" : s.storeId; }

// One line for a batch that waits in the journal, and why.
std::string waitingLine(const WaitingBatch& b) {
    std::string what = b.kind == "day"        ? "store-day " + b.storeId + " " + b.day
                       : b.kind == "payments" ? "payments of account " + b.account
                                              : "customer orders";
    std::string files;
    for (const auto& f : b.files) files += (files.empty() ? "" : ", ") + f;
    return what + ": marked sent, its files wait in the journal for the next run to archive them (" + files + ")" +
           (b.why.empty() ? std::string() : "; last failure: " + b.why);
}

class StatusCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "status"; }
    std::string description() const override {
        return "per store: days due, failed, done, waiting for their archive, last export attempt (exit status 1 "
               "when a day failed or files wait)";
    }
    std::vector<Option> options() const override {
        return {{"--json", "", "the same figures as one JSON object, with the due and failed dates of each store"}};
    }
    bool exclusive() const override { return false; }

protected:
    int run(Session& session, const Args& args) override {
        if (!DBTableExists(session.mainConn, "ERPLog")) {
            fail("table ERPLog does not exist yet: run kestro-cli start first");
            return 1;
        }
        std::string notADate;
        beginDateSetting(session, &notADate);
        if (!notADate.empty())
            fail("BeginDate '" + notADate + "' in " + session.env.IniFile +
                 " is not a date: it is ignored, and days before it count as due");
        std::vector<std::string> unreadable;
        const std::vector<WaitingBatch> waiting = waitingBatches(session, &unreadable);
        std::vector<StoreStatus> stores = storeStatus(session, waiting);
        bool anyFailed = !waiting.empty() || !unreadable.empty();
        for (const StoreStatus& s : stores) anyFailed = anyFailed || s.failed > 0;
        for (const std::string& u : unreadable) fail("a journal entry cannot be read: " + u);
        if (args.has("--json")) {
            printJson(stores, storeDays(session, waiting), waiting);
            return anyFailed ? 1 : 0;
        }
        std::printf("%-12s %5s %7s %6s %7s  %-10s  %s\n", "store", "due", "failed", "done", "waiting", "oldest due",
                    "last export attempt");
        for (const StoreStatus& s : stores) {
            std::printf("%-12s %5ld %7ld %6ld %7ld  %-10s  %s\n", shownId(s).c_str(), s.due, s.failed, s.done,
                        s.waiting, leftChars(s.firstDue, 10).c_str(),
                        s.lastDate.empty() ? "never" : leftChars(s.lastDate, 19).c_str());
        }
        if (stores.empty()) std::printf("(no business dates recorded yet)\n");
        for (const StoreStatus& s : stores) {
            if (!s.problem.empty()) std::printf("%s: %s\n", shownId(s).c_str(), s.problem.c_str());
            if (s.undated > 0)
                std::printf("%s: %ld ERPLog row(s) without a business date, never exported\n", shownId(s).c_str(),
                            s.undated);
        }
        for (const WaitingBatch& b : waiting) std::printf("waiting: %s\n", waitingLine(b).c_str());
        return anyFailed ? 1 : 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace kestro::cli
