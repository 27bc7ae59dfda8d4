#pragma once
// A command's report as the command line says it: one summary line on
// standard output, then each store-day, store or account that did not go,
// with its reason, on standard error; the exit status is 0 when the command
// did all its work, else 1.
#include <string>
#include <utility>
#include <vector>

#include "core/app/report.h"
#include "core/app/session.h"

namespace kestro::cli {

// A figure of the summary line: a kind the report counts, or one of
// kFailed (store-days, those of unreachable stores too), kUnreachable
// (stores), kWaiting; and the words after its number.
using Figure = std::pair<std::string, std::string>;
inline const char* const kFailed = "#failed";
inline const char* const kUnreachable = "#unreachable";
inline const char* const kWaiting = "#waiting";

// "heading: 3 store(s), 5 store-day(s) exported, ..."; figures that are not
// asked for but not zero (waiting, refused) are added at its end.
std::string summaryLine(const Report& r, const std::string& heading, const std::vector<Figure>& figures);

// Prints the summary and the items, raises the alert when the report calls
// for one (AlertCommand); returns the exit status.
int printReport(Session& session, const Report& r, const std::string& heading, const std::vector<Figure>& figures);

}  // namespace kestro::cli
