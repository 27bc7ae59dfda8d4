// kestro-cli start: the start command's database steps, without the timer.
#include <cstdio>

#include "cli/command.h"
#include "cli/head_office.h"
#include "core/db/connection.h"
#include "core/export/service/start.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"

namespace kestro::cli {

namespace {

// A plain Command because startHeadOffice does its own provider check and database steps in place
// of connectHeadOffice.
class StartCommand : public Command {
public:
    std::string name() const override { return "start"; }
    std::string description() const override {
        return "the start command: connect to HQX, create ERPLog/ERP_Item when missing, upgrade xxCODE and PO_H";
    }

    int execute(Session& session, const Args&) override {
        StartResult r;
        // On failure startHeadOffice has already printed the reason, so this only returns 1.
        if (!startHeadOffice(session, &r)) return 1;
        DbSettings s = readDbSettings(session);
        // Settings are read again only to show where HQX was reached.
        std::string where = s.server + ":" + s.port;
        std::printf("Connected to HQX on %s (%s)\n", where.c_str(), dialect(session).DBType.c_str());
        std::printf("ERPLog: %s\n", r.createdERPLog ? "created" : "present");
        std::printf("ERP_Item: %s\n", r.createdERPItem ? "created" : "present");
        // Printed on every successful start; whether either upgrade changed anything is not
        // reported.
        std::printf("Upgrades run: xxCODE.code width, PO_H.SendFlag/SendTime\n");
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStartCommand() { return std::make_unique<StartCommand>(); }

}  // namespace kestro::cli
