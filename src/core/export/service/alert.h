#pragma once
// The alert: when a run leaves something undone, AlertCommand (a program,
// run once without a shell) is told, so that a night that failed reaches
// someone without anyone watching the window or the status.
#include <string>
#include <vector>

#include "core/app/report.h"
#include "core/app/session.h"

namespace kestro {

// How long the alert command may run before it is stopped.
constexpr double kAlertTimeLimitSeconds = 60;

// Failed or unreachable store-days, refused items, files left in the
// journal, or a run stopped before its end (the head office out of reach).
// A run the operator cancelled alone is no alert.
bool needsAlert(const Report& r);

// One line: the installation, the command and what it left undone.
std::string alertSummary(Session& session, const Report& r);

// What the command reads on its standard input: status --json's object,
// when the head office can be read, with this run's outcome as "run".
std::string alertInput(Session& session, const Report& r);

// The alert command's whole environment: PATH (kDefaultPath when we have
// none), LANG, HOME and TZ when we have them, KESTRO_DIR (the program
// folder) and KESTRO_COMMAND (the run's command). Nothing else of ours, the
// database password and the credentials folder least of all.
std::vector<std::string> alertEnvironment(Session& session, const Report& r);

// Runs AlertCommand when it is set and the report calls for it: its
// arguments split as written, each "%s" in them replaced by the summary.
// How it ended goes to the operation log; nothing of it reaches the caller.
void alertIfNeeded(Session& session, const Report& r);

}  // namespace kestro
