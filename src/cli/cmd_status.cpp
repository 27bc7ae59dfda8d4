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

void printJson(const std::vector<StoreStatus>& stores, const std::map<std::string, StoreDays>& days) {
    long due = 0, failed = 0, done = 0;
    std::string list;
    for (const StoreStatus& s : stores) {
        due += s.due;
        failed += s.failed;
        done += s.done;
        auto d = days.find(s.storeId);
        const StoreDays none;
        const StoreDays& sd = d == days.end() ? none : d->second;
        list += std::string(list.empty() ? "\n" : ",\n") + "    {\"store\": " + jsonString(s.storeId) +
                ", \"due\": " + std::to_string(s.due) + ", \"failed\": " + std::to_string(s.failed) +
                ", \"done\": " + std::to_string(s.done) + ", \"oldest_due\": " +
                jsonStringOrNull(leftChars(s.firstDue, 10)) + ", \"last_export_attempt\": " +
                jsonStringOrNull(leftChars(s.lastDate, 19)) + ", \"due_days\": " + jsonList(sd.due) +
                ", \"failed_days\": " + jsonList(sd.failed) + "}";
    }
    std::printf("{\n  \"due\": %ld,\n  \"failed\": %ld,\n  \"done\": %ld,\n  \"stores\": [%s%s]\n}\n", due, failed,
                done, list.c_str(), list.empty() ? "" : "\n  ");
}

class StatusCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "status"; }
    std::string description() const override {
        return "per store: days due, failed, done, last export attempt (exit status 1 when a day failed)";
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
        std::vector<StoreStatus> stores = storeStatus(session);
        bool anyFailed = false;
        for (const StoreStatus& s : stores) anyFailed = anyFailed || s.failed > 0;
        if (args.has("--json")) {
            printJson(stores, storeDays(session));
            return anyFailed ? 1 : 0;
        }
        std::printf("%-12s %5s %7s %6s  %-10s  %s\n", "store", "due", "failed", "done", "oldest due",
                    "last export attempt");
        for (const StoreStatus& s : stores) {
            std::printf("%-12s %5ld %7ld %6ld  %-10s  %s\n", s.storeId.c_str(), s.due, s.failed, s.done,
                        leftChars(s.firstDue, 10).c_str(), s.lastDate.empty() ? "never" : leftChars(s.lastDate, 19).c_str());
        }
        if (stores.empty()) std::printf("(no business dates recorded yet)\n");
        for (const StoreStatus& s : stores)
            if (!s.problem.empty()) std::printf("%s: %s\n", s.storeId.c_str(), s.problem.c_str());
        return anyFailed ? 1 : 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace kestro::cli
