#include "cli/command.h"

namespace kestro::cli {

std::unique_ptr<Command> makeStartCommand();
std::unique_ptr<Command> makeExportDay();

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> list;
    list.push_back(makeStartCommand());
    list.push_back(makeExportDay());
    return list;
}

}  // namespace kestro::cli
