// pass: the start command, then one service pass now.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
#include "cli/head_office.h"
#include "core/export/service/pass.h"
#include "core/export/service/start.h"
#include "core/db/connect.h"
#include "core/db/lock.h"

namespace kestro::cli {

namespace {

class PassCommand : public Command {
public:
    std::string name() const override { return "pass"; }
    std::string description() const override {
        return "start, then one service pass now: every due store-day, then the deposit payment file";
    }

    int execute(Session& session, const Args&) override {
        if (!startHeadOffice(session, nullptr, "pass")) return 1;
        // The due days of a store that cannot be reached are failures too: they did not go.
        return printReport(session, ServiceWorking(session), "pass",
                           {{"stores", "store(s)"},
                            {"store-days", "store-day(s) exported"},
                            {kFailed, "failed"},
                            {kUnreachable, "store(s) unreachable"}});
    }
};

}  // namespace

std::unique_ptr<Command> makePassCommand() { return std::make_unique<PassCommand>(); }

}  // namespace kestro::cli
