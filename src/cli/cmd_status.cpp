// status: per store, the business dates due, failed and done, from ERPLog.
#include <cstdio>

#include "cli/command.h"
#include "cli/common.h"
#include "core/app/env.h"
#include "core/db/connect.h"
#include "core/export/service/status.h"
#include "core/util/text.h"

namespace kestro::cli {

namespace {

class StatusCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "status"; }
    std::string description() const override { return "per store: days due, failed, done, last export attempt"; }
    bool exclusive() const override { return false; }

protected:
    int run(const Args&) override {
        if (!DBTableExists(MainConn(), "ERPLog")) {
            fail("table ERPLog does not exist yet: run kestro-cli start first");
            return 1;
        }
        std::string notADate;
        beginDateSetting(&notADate);
        if (!notADate.empty())
            fail("BeginDate '" + notADate + "' in " + env().IniFile +
                 " is not a date: it is ignored, and days before it count as due");
        std::vector<StoreStatus> stores = storeStatus();
        std::printf("%-12s %5s %7s %6s  %-10s  %s\n", "store", "due", "failed", "done", "oldest due",
                    "last export attempt");
        for (const StoreStatus& s : stores) {
            std::printf("%-12s %5ld %7ld %6ld  %-10s  %s\n", s.storeId.c_str(), s.due, s.failed, s.done,
                        leftChars(s.firstDue, 10).c_str(), s.lastDate.empty() ? "never" : leftChars(s.lastDate, 19).c_str());
        }
        if (stores.empty()) std::printf("(no business dates recorded yet)\n");
        for (const StoreStatus& s : stores)
            if (!s.problem.empty()) std::printf("%s: %s\n", s.storeId.c_str(), s.problem.c_str());
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace kestro::cli
