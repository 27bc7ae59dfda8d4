// pass: the start command, then one service pass now.
#include <cstdio>

#include "cli/command.h"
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
        if (!startHeadOffice(session)) return 1;
        PassResult r = ServiceWorking(session);
        if (!r.headOffice) {
            fail("the head-office database HQX could not be reached again for the pass");
            return 1;
        }
        if (r.headOfficeBusy) {
            fail(kHeadOfficeBusy);
            return 1;
        }
        std::printf("pass: %d store(s), %d store-day(s) exported, %d failed, %d store(s) unreachable\n", r.stores,
                    r.exported, r.failed, r.unreachable);
        if (r.skipped > 0) std::printf("pass: %d store(s) skipped: their days could not be read\n", r.skipped);
        // Days missing from ERPLog are never exported, so a failed seeding is no success.
        if (!r.seedRead) {
            fail("the business dates of m_check could not be read to add them to ERPLog (see Kestro.ERR)");
            return 1;
        }
        if (r.seedFailures > 0) {
            fail(std::to_string(r.seedFailures) +
                 " business date(s) of m_check could not be added to ERPLog and will not be exported (see Kestro.ERR)");
            return 1;
        }
        if (!r.storeListRead) {
            fail("the store list could not be read from HQX; nothing was exported");
            return 1;
        }
        if (r.failed > 0 || r.unreachable > 0 || r.skipped > 0) {
            fail("not every due store-day was exported: days not marked 'OK' stay due for the next pass, files "
                 "that could not be archived go with the next run (see Kestro.LOG and Kestro.ERR)");
            return 1;
        }
        if (!r.swept) {
            fail("files an interrupted run left in the journal could not be finished: " +
                 (r.sweepProblem.empty() ? std::string("see Kestro.ERR") : r.sweepProblem));
            return 1;
        }
        if (!r.payments) {
            fail("the deposit payment file did not finish; its payments go out with the next run (see the logs)");
            return 1;
        }
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makePassCommand() { return std::make_unique<PassCommand>(); }

}  // namespace kestro::cli
