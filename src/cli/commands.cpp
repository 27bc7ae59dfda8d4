#include "cli/command.h"

namespace kestro::cli {

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> list;
    return list;
}

}  // namespace kestro::cli
