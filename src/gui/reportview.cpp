/*
 * Writes a command's summary as a row of the on-screen log under gridType, and the same summary to
 * the status bar.
 */
#include "gui/reportview.h"

#include "core/app/log.h"
#include "core/app/operator.h"

namespace kestro::gui {

void showReport(Session& session, const Report& report, const std::string& gridType, const std::string& summary) {
    (void)report;
    WriteFGLog(session, gridType, summary);
    session.op().status(summary, false);
}

}  // namespace kestro::gui
