/*
 * Holds the steps that head-office commands share. These cover date arguments, the daily time
 * setting and the DBProvider check, together with the start and connect paths that report a
 * failure. A failure on those paths is printed, and when an alert name is given it is also sent as
 * a stopped Report through alertIfNeeded. startHeadOffice runs the provider check and
 * startDatabase, while connectHeadOffice only opens HQX on session.mainConn.
 */
#include "cli/head_office.h"

#include "core/app/session.h"
#include "core/app/settings.h"

#include <cstdio>

#include "cli/command.h"
#include "core/app/env.h"
#include "core/app/system.h"
#include "core/export/service/alert.h"
#include "core/export/service/start.h"
#include "core/db/connection.h"
#include "core/util/datetime.h"
#include "core/util/text.h"
#include "core/db/connect.h"

namespace kestro::cli {

std::string parseDateArg(const std::string& text) {
    auto d = parseDate(text);
    bool plain = text.size() >= 8 && text.size() <= 10 && text.find(' ') == std::string::npos;
    if (!d || !plain) throw UsageError{"'" + text + "' is not a date (YYYY-MM-DD or YYYY/MM/DD)"};
    return formatDate(*d, "YYYY/MM/DD");
}

// Colons are removed before CheckTime, so an invalid value, such as one that is not a time, falls
// back to the setting's default and is not refused.
std::string dailyTimeSetting(Session& session) {
    std::string digits = replaceAll(setting(session, "DownLoadTime"), ":", "");
    std::string msg;
    if (!CheckTime(digits, msg, false)) return settingDefault(session, "DownLoadTime");
    return digits;  // "0530" and "05:30" both become 05:30
}

// This accepts the same two providers as the check in connectHeadOffice and adds "nothing was
// done" to the message.
bool checkProvider(Session& session) {
    DbSettings s = readDbSettings(session);
    if (s.provider == "SQL" || s.provider == "POSTGRES") return true;
    fail("DBProvider '" + s.provider + "' in " + session.env.IniFile +
         " is neither SQL nor POSTGRES; nothing was done");
    return false;
}

// Ready falls through to the general message, so a caller should use this only when start did not
// succeed.
std::string startFailure(Session& session, const StartResult& r) {
    DbSettings s = readDbSettings(session);
    switch (r.outcome) {
        case StartResult::NotConnected:
            return "cannot connect to the head-office database HQX on " + s.server + ":" + s.port +
                   " (the reason is in " + session.env.ErrFile + ")";
        case StartResult::NoERPLog: return "table ERPLog is missing and could not be created";
        case StartResult::NoERPItem: return "table ERP_Item is missing and could not be created";
        case StartResult::Ready: break;
    }
    return "the service did not start";
}

namespace {

// A run that could not begin is one that stopped: whoever watches hears of it.
void stoppedBeforeItBegan(Session& session, const std::string& alertAs, Report::Stop stop, const std::string& why) {
    // The failure is always printed; the alert goes out only when a caller named the run.
    fail(why);
    if (alertAs.empty()) return;
    Report r;
    r.command = alertAs;
    r.stopAt(stop, why);
    alertIfNeeded(session, r);
}

}  // namespace

bool startHeadOffice(Session& session, StartResult* result, const std::string& alertAs) {
    if (!checkProvider(session)) return false;
    StartResult r = startDatabase(session);
    // The outcome is copied out before it is checked, so a caller sees the result even after a
    // failure.
    if (result) *result = r;
    if (r.outcome == StartResult::Ready) return true;
    // Only NotConnected counts as the head office being unreachable; a missing table that could
    // not be created is a plain error.
    stoppedBeforeItBegan(
        session, alertAs,
        r.outcome == StartResult::NotConnected ? Report::Stop::HeadOfficeUnreachable : Report::Stop::Error,
        startFailure(session, r));
    return false;
}

// The settings are read only to name the server in the message; the connect itself uses the "HQX"
// entry.
bool connectHeadOffice(Session& session, const std::string& alertAs) {
    DbSettings s = readDbSettings(session);
    if (!ConnectServer(session, "HQX", session.mainConn)) {
        stoppedBeforeItBegan(
            session, alertAs, Report::Stop::HeadOfficeUnreachable,
            "cannot connect to the head-office database HQX on " + s.server + " (see " + session.env.ErrFile + ")");
        return false;
    }
    return true;
}

void fail(const std::string& message) {
    std::fprintf(stderr, "kestro-cli: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace kestro::cli
