/*
 * Turns a Report into what the command line prints. summaryLine builds one line from the figures
 * the caller asks for, with figure resolving the three special kinds, and adds waiting and refused
 * counts that were not asked for. printReport writes that line to standard output, then each
 * failed, unreachable, waiting and refused item to standard error through fail, and raises the
 * alert. The exit status comes from r.ok().
 */
#include "cli/report.h"

#include <cstdio>
#include <set>

#include "cli/head_office.h"
#include "core/export/service/alert.h"

namespace kestro::cli {

namespace {

// kFailed counts store-days, kWaiting counts waiting items, and kUnreachable counts distinct
// stores: two unreachable items for store A and one for B give 2. Any other kind goes to r.count.
long figure(const Report& r, const std::string& kind) {
    if (kind == kFailed) return r.failedDays();
    if (kind == kWaiting) return static_cast<long>(r.waiting.size());
    if (kind == kUnreachable) {
        std::set<std::string> stores;
        for (const auto& u : r.unreachable) stores.insert(u.store);
        return static_cast<long>(stores.size());
    }
    return r.count(kind);
}

void sayItems(const char* what, const std::vector<Report::Item>& items) {
    for (const auto& i : items) {
        std::string where = i.store;
        // Store and date are joined by a space only when both are there. An item with neither gets
        // no prefix, e.g. "failed: reason".
        if (!i.date.empty()) where += (where.empty() ? "" : " ") + i.date;
        fail(std::string(what) + ": " + (where.empty() ? "" : where + ": ") + i.why);
    }
}

}  // namespace

std::string summaryLine(const Report& r, const std::string& heading, const std::vector<Figure>& figures) {
    std::string line = heading + ":";
    bool first = true;
    std::set<std::string> asked;
    for (const auto& [kind, words] : figures) {
        line += std::string(first ? " " : ", ") + std::to_string(figure(r, kind)) + " " + words;
        first = false;
        asked.insert(kind);
    }
    // Waiting is added only when it is not already a figure, so it is never counted twice. Refused
    // is always added when it is not empty.
    if (!asked.count(kWaiting) && !r.waiting.empty())
        line += ", " + std::to_string(r.waiting.size()) + " waiting in the journal";
    if (!r.refused.empty()) line += ", " + std::to_string(r.refused.size()) + " refused";
    return line;
}

int printReport(Session& session, const Report& r, const std::string& heading, const std::vector<Figure>& figures) {
    std::printf("%s\n", summaryLine(r, heading, figures).c_str());
    // The flush makes the summary come before the standard error lines when both go to one
    // terminal.
    std::fflush(stdout);
    sayItems("failed", r.failed);
    sayItems("unreachable", r.unreachable);
    sayItems("waiting (marked sent, the files go out with the next run)", r.waiting);
    sayItems("refused", r.refused);
    if (r.stop != Report::Stop::None) fail(heading + " stopped early: " + r.stopped);
    if (r.cancelled) fail("cancelled");
    alertIfNeeded(session, r);
    return r.ok() ? 0 : 1;
}

}  // namespace kestro::cli
