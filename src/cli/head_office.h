#pragma once
// Small pieces shared by the subcommands.
#include <string>
#include <vector>

namespace kestro {
class Session;
struct StartResult;
}  // namespace kestro

namespace kestro::cli {

using kestro::Session;
using kestro::StartResult;

// DATE as YYYY-MM-DD or YYYY/MM/DD, returned as YYYY/MM/DD; a UsageError otherwise.
std::string parseDateArg(const std::string& text);

// Opens the session's head office on HQX; prints why not and returns false
// when it fails. A command named in alertAs tells the alert that it stopped.
bool connectHeadOffice(Session& session, const std::string& alertAs = "");

// The daily time: DownLoadTime checked as the window does it ("05:00" when
// missing or invalid; 0530 reads as 05:30).
std::string dailyTimeSetting(Session& session);

// DBProvider must be SQL or POSTGRES; prints why not.
bool checkProvider(Session& session);

// The start command's database steps (no service is started): DBProvider
// checked, HQX connected, tables made and upgraded. Prints why not and
// returns false when they did not all succeed.
bool startHeadOffice(Session& session, StartResult* result = nullptr, const std::string& alertAs = "");

// Why the start command left the service stopped.
std::string startFailure(Session& session, const StartResult& r);

// Prints a failure to standard error.
void fail(const std::string& message);

}  // namespace kestro::cli
