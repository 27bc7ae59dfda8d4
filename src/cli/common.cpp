/*
 * Implements the shared command-line parser and the head-office entry path. parse walks the
 * arguments once: a leading dash means an option, looked up among options() and filled from
 * "=value" or the next argument, and anything else fills the next operand in declared order.
 * Required operands and options are checked only after the last argument. usage() builds the
 * --help synopsis from the same declarations. HeadOfficeCommand::execute checks the provider and
 * connects HQX before handing over to run.
 */
#include "cli/common.h"

#include <cstdio>

#include "cli/command.h"
#include "core/app/env.h"
#include "core/db/connection.h"
#include "core/util/datetime.h"
#include "core/util/text.h"

namespace kestro::cli {

std::string parseDateArg(const std::string& text) {
    auto d = parseDate(text);
    // Only 8 to 10 characters with no space pass; this refuses text that parseDate accepts but
    // carries a time or extra characters.
    bool plain = text.size() >= 8 && text.size() <= 10 && text.find(' ') == std::string::npos;
    if (!d || !plain) throw UsageError{"'" + text + "' is not a date (YYYY-MM-DD or YYYY/MM/DD)"};
    return formatDate(*d, "YYYY/MM/DD");
}

// The provider check runs before any connect, so a wrong DBProvider never reaches the server.
bool connectHeadOffice() {
    DbSettings s = ReadDbSettings();
    if (s.provider != "SQL" && s.provider != "POSTGRES") {
        fail("DBProvider '" + s.provider + "' in " + env().IniFile + " is neither SQL nor POSTGRES");
        return false;
    }
    if (!ConnectServer("HQX", MainConn())) {
        fail("cannot connect to the head-office database HQX on " + s.server + " (see " + env().ErrFile + ")");
        return false;
    }
    return true;
}

void fail(const std::string& message) {
    std::fprintf(stderr, "kestro-cli: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace kestro::cli
