#pragma once
// A command's report in the window: its summary as a row of the on-screen log
// and on the status bar. The rows of each store-day that failed are the
// engine's own, written as they happen.
#include <string>

#include "core/app/report.h"
#include "core/app/session.h"

namespace kestro::gui {

void showReport(Session& session, const Report& report, const std::string& gridType, const std::string& summary);

}  // namespace kestro::gui
