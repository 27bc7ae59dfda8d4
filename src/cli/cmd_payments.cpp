// payments: the deposit payment file, as the operator's button runs it.
#include <cstdio>

#include "cli/command.h"
#include "cli/report.h"
#include "cli/head_office.h"
#include "core/export/orders/orders.h"
#include "core/export/orders/payments.h"

namespace kestro::cli {

namespace {

// This command declares no operands or options, so parse refuses any argument with "takes no
// arguments". HQX is connected first.
class PaymentsCommand : public HeadOfficeCommand {
public:
    std::string name() const override { return "payments"; }
    std::string description() const override {
        return "deposit payment file: payments not yet sent, one file per bank account and store";
    }

protected:
    // The counts keyed "payments", "files" and "accounts" in the report are shown under these
    // labels.
    int run(Session& session, const Args&) override {
        return printReport(session, genPayFileCommand(session), "payments",
                           {{"payments", "payment(s)"}, {"files", "file(s)"}, {"accounts", "account(s)"}});
    }
};

}  // namespace

std::unique_ptr<Command> makePaymentsCommand() { return std::make_unique<PaymentsCommand>(); }

}  // namespace kestro::cli
