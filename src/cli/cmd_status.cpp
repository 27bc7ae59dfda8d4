// status: per store, the business dates due, failed and done, from ERPLog.
#include <cstdio>

#include "cli/command.h"
#include "cli/common.h"
#include "core/db/connection.h"
#include "core/app/env.h"
#include "core/util/datetime.h"
#include "core/util/text.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"

namespace kestro::cli {

namespace {

class StatusCommand : public Command {
public:
    std::string name() const override { return "status"; }
    std::string usage() const override { return ""; }
    std::string description() const override { return "per store: days due, failed, done, last export attempt"; }
    bool exclusive() const override { return false; }

    int execute(const std::vector<std::string>& args) override {
        if (!args.empty()) throw UsageError{"takes no arguments"};
        if (!checkProvider() || !connectHeadOffice()) return 1;
        if (!DBTableExists(MainConn(), "ERPLog")) {
            fail("table ERPLog does not exist yet: run kestro-cli start first");
            return 1;
        }
        // Due as the pass sees it: not 'OK' (a NULL remark never matches), and
        // not before BeginDate when that is a date.
        std::string due = "Remark <> 'OK'";
        std::string begin = readParam("BeginDate");
        if (parseDate(begin)) due += " and OPDate >= " + QuotDate(begin);
        Rowset rs = MainConn()->query(
            "select StoreID, "
            "sum(case when " + due + " then 1 else 0 end) as due, "
            "sum(case when Remark = '轉檔錯誤' then 1 else 0 end) as failed, "
            "sum(case when Remark = 'OK' then 1 else 0 end) as done, "
            "min(case when " + due + " then OPDate end) as firstdue, "
            "max(LastDate) as lastdate "
            "from ERPLog group by StoreID order by StoreID");
        std::printf("%-12s %5s %7s %6s  %-10s  %s\n", "store", "due", "failed", "done", "oldest due",
                    "last export attempt");
        for (const Row& r : rs) {
            std::string last = r.text("lastdate");
            std::printf("%-12s %5s %7s %6s  %-10s  %s\n", r.text("StoreID").c_str(), r.text("due").c_str(),
                        r.text("failed").c_str(), r.text("done").c_str(), leftChars(r.text("firstdue"), 10).c_str(),
                        last.empty() ? "never" : leftChars(last, 19).c_str());
        }
        if (rs.empty()) std::printf("(no business dates recorded yet)\n");
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace kestro::cli
