#pragma once
// Small pieces shared by the subcommands.
#include <string>
#include <vector>

namespace kestro::cli {

// DATE as YYYY-MM-DD or YYYY/MM/DD, returned as YYYY/MM/DD; a UsageError otherwise.
std::string parseDateArg(const std::string& text);

// Opens MainConn on HQX; prints why not and returns false when it fails.
bool connectHeadOffice();

// Prints a failure to standard error.
void fail(const std::string& message);

}  // namespace kestro::cli
