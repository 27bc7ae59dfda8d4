// kestro-cli start: the start command's database steps, without the timer.
#include <cstdio>

#include "cli/command.h"
#include "core/db/connection.h"
#include "core/export/service/start.h"

namespace kestro::cli {

namespace {

class StartCommand : public Command {
public:
    std::string name() const override { return "start"; }
    std::string usage() const override { return ""; }
    std::string description() const override {
        return "the start command: connect to HQX, create ERPLog/ERP_Item when missing, upgrade xxCODE and PO_H";
    }

    int execute(const std::vector<std::string>& args) override {
        if (!args.empty()) throw UsageError{"takes no arguments"};
        DbSettings s = ReadDbSettings();
        // ConnectServer fails quietly here; the terminal must say why.
        if (s.provider != "SQL" && s.provider != "POSTGRES") {
            std::fprintf(stderr,
                         "kestro-cli start: DBProvider '%s' in Kestro.INI is neither SQL nor POSTGRES; "
                         "nothing was done\n",
                         s.provider.c_str());
            return 1;
        }
        std::string where = s.server + ":" + s.port;
        StartResult r = StartDatabase();
        switch (r.outcome) {
            case StartResult::NotConnected:
                std::fprintf(stderr,
                             "kestro-cli start: cannot connect to the head-office database HQX on %s "
                             "(the reason is in Kestro.ERR)\n",
                             where.c_str());
                return 1;
            case StartResult::NoERPLog:
                std::fprintf(stderr, "kestro-cli start: table ERPLog is missing and could not be created\n");
                return 1;
            case StartResult::NoERPItem:
                std::fprintf(stderr, "kestro-cli start: table ERP_Item is missing and could not be created\n");
                return 1;
            case StartResult::Ready:
                break;
        }
        std::printf("Connected to HQX on %s (%s)\n", where.c_str(), dialect().DBType.c_str());
        std::printf("ERPLog: %s\n", r.createdERPLog ? "created" : "present");
        std::printf("ERP_Item: %s\n", r.createdERPItem ? "created" : "present");
        std::printf("Upgrades run: xxCODE.code width, PO_H.SendFlag/SendTime\n");
        return 0;
    }
};

}  // namespace

std::unique_ptr<Command> makeStartCommand() { return std::make_unique<StartCommand>(); }

}  // namespace kestro::cli
