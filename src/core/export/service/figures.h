#pragma once
// The bookkeeping's figures for whoever watches from outside: status --json,
// the alert's input, status --prometheus and the metrics file all print the
// same reading.
#include <map>
#include <string>
#include <vector>

#include "core/app/report.h"
#include "core/app/session.h"
#include "core/export/service/status.h"

namespace kestro {

// One reading of ERPLog and the journal.
struct StatusFigures {
    std::vector<StoreStatus> stores;
    std::map<std::string, StoreDays> days;  // storeKey → dates
    std::vector<WaitingBatch> waiting;
    std::vector<std::string> unreadable;  // journal entries that cannot be read
    std::vector<std::string> leftovers;   // temporary files of ours no sweep has cleared
    std::string dataFolderNote;           // the data folder is not OrderDir as written: why
    long due = 0, failed = 0, done = 0, waitingDays = 0;
    // A day failed or anything waits: status ends with 1.
    bool troubled() const;
};

// Throws on a database error or an unreadable journal folder.
StatusFigures readStatusFigures(Session& session);

// status --json's object; run, when given, is added as its member "run".
std::string statusJson(const StatusFigures& f, const std::string& run = "");

// JSON text helpers, for whoever adds to that object.
std::string jsonString(const std::string& s);
std::string jsonStringOrNull(const std::string& s);

// The last pass as the program folder keeps it (Kestro.RESULT): its start
// and end as "YYYY/MM/DD HH:mm:SS" and its result, "ok" or "failed".
struct PassRecord {
    std::string start, end, result;
};
PassRecord lastPassRecord(Session& session);
void savePassRecord(Session& session, const PassRecord& record);
// The record of a pass that began at start and just ended with r.
PassRecord passRecord(Session& session, const std::string& start, const Report& r);

// The Prometheus text format: per store and in total, and the last pass.
// Without figures (the head office out of reach) kestro_up is 0.
std::string statusPrometheus(const StatusFigures* f, const PassRecord& pass);

// Writes the metrics to MetricsFile, when it is set, atomically; a failure
// goes to the error log, never further.
void writeMetricsFile(Session& session);

}  // namespace kestro
