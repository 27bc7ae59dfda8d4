// payments: the deposit payment file, as the operator's button runs it.
#include <cstdio>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/payments.h"

namespace kestro::cli {

namespace {

class PaymentsCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "payments"; }
    std::string description() const override {
        return "deposit payment file: payments not yet sent, one file per bank account and store";
    }

protected:
    int run(Session& session, const Args&) override {
        // No service timer runs in this process.
        PayCommandResult r = genPayFileCommand(session, false);
        std::printf("payments: %d payment(s) in %d file(s) for %d account(s)\n", r.stats.payments, r.stats.files,
                    r.stats.accounts);
        if (r.stats.refused > 0) {
            fail(std::to_string(r.stats.refused) +
                 " account(s) or store(s) refused: their name cannot be part of a folder or file name (see "
                 "Kestro.LOG); their payments stay unsent");
            return 1;
        }
        if (r.outcome != PayCommandResult::Outcome::Done) {
            fail("the payment run ended before stamping (see Kestro.LOG and Kestro.ERR); payments it had claimed "
                 "stay marked 'XX' and go out with the next run");
            return 1;
        }
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makePaymentsCommand() { return std::make_unique<PaymentsCommand>(); }

}  // namespace kestro::cli
