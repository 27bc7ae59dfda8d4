#include "cli/command.h"

namespace kestro::cli {

std::unique_ptr<Command> makeStartCommand();

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> list;
    list.push_back(makeStartCommand());
    return list;
}

}  // namespace kestro::cli
