/*
 * Declares the factory of each subcommand and gathers them into the list that --help and the
 * dispatcher walk.
 */
#include "cli/command.h"

namespace kestro::cli {

std::unique_ptr<Command> makeStartCommand();
std::unique_ptr<Command> makeExportDayCommand();
std::unique_ptr<Command> makePassCommand();
std::unique_ptr<Command> makeServiceCommand();
std::unique_ptr<Command> makeStatusCommand();
std::unique_ptr<Command> makeOrdersCommand();
std::unique_ptr<Command> makePaymentsCommand();
std::unique_ptr<Command> makeInvoicesCommand();
std::unique_ptr<Command> makeImportItemsCommand();
std::unique_ptr<Command> makeItemCodeCommand();

// The order here is the --help order and differs from the declaration order above; a new command
// needs both a declaration and a push_back.
std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> list;
    list.push_back(makeStartCommand());
    list.push_back(makePassCommand());
    list.push_back(makeServiceCommand());
    list.push_back(makeExportDayCommand());
    list.push_back(makeOrdersCommand());
    list.push_back(makePaymentsCommand());
    list.push_back(makeInvoicesCommand());
    list.push_back(makeImportItemsCommand());
    list.push_back(makeItemCodeCommand());
    list.push_back(makeStatusCommand());
    return list;
}

}  // namespace kestro::cli
