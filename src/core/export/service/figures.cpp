/*
 * Gathers the head office's export figures into StatusFigures and writes them out in two forms.
 * statusJson gives the JSON object of status --json. statusPrometheus gives gauge text in the
 * Prometheus exposition format, which writeMetricsFile puts in the file named by the MetricsFile
 * setting. The last pass's start, end and result are kept in a three-line file beside the program:
 * savePassRecord writes it, and lastPassRecord reads it back for the pass gauges. jsonString and
 * jsonStringOrNull are shared with the alert's JSON.
 */
#include "core/export/service/figures.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/settings.h"
#include "core/export/staging/staging.h"
#include "core/util/datetime.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

bool StatusFigures::troubled() const { return failed > 0 || !waiting.empty() || !unreadable.empty(); }

StatusFigures readStatusFigures(Session& session) {
    StatusFigures f;
    // The waiting batches are read first because storeStatus and storeDays both take them.
    f.waiting = waitingBatches(session, &f.unreadable);
    f.stores = storeStatus(session, f.waiting);
    f.days = storeDays(session, f.waiting);
    f.leftovers = leftoverTemps(session);
    f.dataFolderNote = chooseDataFolder(session, setting(session, "OrderDir")).note;
    // The totals are sums over the stores, so they always agree with the per-store figures.
    for (const StoreStatus& s : f.stores) {
        f.due += s.due;
        f.failed += s.failed;
        f.done += s.done;
        f.waitingDays += s.waiting;
    }
    return f;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // Bytes are read unsigned so that bytes above 0x7F, such as UTF-8 or CP950 text, pass
    // unchanged instead of reading as negative and falling under the 0x20 test.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string jsonStringOrNull(const std::string& s) { return s.empty() ? "null" : jsonString(s); }

namespace {

std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + jsonString(items[i]);
    return out + "]";
}

std::string jsonWaiting(const WaitingBatch& b) {
    std::string out = "{\"kind\": " + jsonString(b.kind);
    // The store and date are written only for a "day" batch and the account only for a "payments"
    // batch, while files and why are written for every kind.
    if (b.kind == "day") out += ", \"store\": " + jsonString(b.storeId) + ", \"date\": " + jsonString(b.day);
    if (b.kind == "payments") out += ", \"account\": " + jsonString(b.account);
    out += ", \"files\": " + jsonList(b.files) + ", \"why\": " + jsonStringOrNull(b.why) + "}";
    return out;
}

std::string jsonStore(const StoreStatus& s, const StoreDays& sd) {
    // A NULL store ID is written as null, apart from an empty ID. The oldest due day is cut to its
    // first 10 characters and the last attempt to 19.
    return "{\"store\": " + (s.nullId ? std::string("null") : jsonString(s.storeId)) +
           ", \"due\": " + std::to_string(s.due) + ", \"failed\": " + std::to_string(s.failed) +
           ", \"done\": " + std::to_string(s.done) + ", \"waiting\": " + std::to_string(s.waiting) +
           ", \"oldest_due\": " + jsonStringOrNull(leftChars(s.firstDue, 10)) +
           ", \"last_export_attempt\": " + jsonStringOrNull(leftChars(s.lastDate, 19)) +
           ", \"due_days\": " + jsonList(sd.due) + ", \"failed_days\": " + jsonList(sd.failed) +
           ", \"waiting_days\": " + jsonList(sd.waiting) + ", \"undated_rows\": " + std::to_string(s.undated) +
           ", \"problem\": " + jsonStringOrNull(s.problem) + "}";
}

}  // namespace

std::string statusJson(const StatusFigures& f, const std::string& run) {
    std::string list;
    const StoreDays none;
    for (const StoreStatus& s : f.stores) {
        // A store with no entry in days gets the empty StoreDays, so its three day lists come out
        // as [].
        auto d = f.days.find(storeKey(s.storeId, s.nullId));
        list += std::string(list.empty() ? "\n    " : ",\n    ") + jsonStore(s, d == f.days.end() ? none : d->second);
    }
    std::string batches;
    for (const WaitingBatch& b : f.waiting)
        batches += std::string(batches.empty() ? "\n    " : ",\n    ") + jsonWaiting(b);
    // An empty list stays on one line as "[]", and a full one puts each element on its own
    // indented line.
    std::string out = "{\n  \"due\": " + std::to_string(f.due) + ",\n  \"failed\": " + std::to_string(f.failed) +
                      ",\n  \"done\": " + std::to_string(f.done) +
                      ",\n  \"waiting\": " + std::to_string(f.waitingDays) + ",\n  \"waiting_batches\": [" + batches +
                      (batches.empty() ? "" : "\n  ") + "],\n  \"stores\": [" + list + (list.empty() ? "" : "\n  ") +
                      "],\n  \"leftover_temp_files\": " + std::to_string(f.leftovers.size()) +
                      ",\n  \"data_folder_note\": " + jsonStringOrNull(f.dataFolderNote);
    // run is inserted as it stands, so it must already be a JSON value; an empty run leaves the
    // key out.
    if (!run.empty()) out += ",\n  \"run\": " + run;
    return out + "\n}\n";
}

namespace {

std::string recordFile(Session& session) { return session.env.progDir + "/" + session.env.baseName + ".RESULT"; }

// Seconds since 1970 (UTC) of a local date or time as the program writes
// them; 0 when it reads as neither.
long long epochSeconds(const std::string& text) {
    std::optional<DateTime> t = parseDate(text);
    if (!t) return 0;
    std::tm tm{};
    tm.tm_year = t->year - 1900;
    tm.tm_mon = t->month - 1;
    tm.tm_mday = t->day;
    tm.tm_hour = t->hour;
    tm.tm_min = t->minute;
    tm.tm_sec = t->second;
    tm.tm_isdst = -1;
    // tm_isdst -1 leaves daylight saving to mktime. A time mktime cannot represent gives 0, the
    // same as unreadable text, and the callers skip 0.
    const std::time_t s = std::mktime(&tm);
    return s == static_cast<std::time_t>(-1) ? 0 : static_cast<long long>(s);
}

// A label value: backslash, double quote and line feed escaped.
std::string label(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// family writes the HELP and TYPE lines and makes its name current, and each later sample writes
// one line under that name, so a sample always belongs to the last family called.
class Exposition {
public:
    void family(const std::string& name, const std::string& help) {
        text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
        name_ = name;
    }
    void sample(long long value, const std::string& store = "", bool perStore = false) {
        // With perStore the store becomes a label, as in kestro_store_due{store="S1"} 3; without
        // it the bare name is used, as in kestro_due 3.
        text_ += name_ + (perStore ? "{store=\"" + label(store) + "\"}" : "") + " " + std::to_string(value) + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string text_, name_;
};

// A store as a label: a NULL ID apart from an empty one.
std::string storeLabel(const StoreStatus& s) { return s.nullId ? "(NULL)" : s.storeId; }

// field points to the StoreStatus member to sample, so one loop serves due, failed, done and
// waiting.
void perStore(Exposition& e, const StatusFigures& f, const std::string& name, const std::string& help,
              long StoreStatus::*field) {
    e.family(name, help);
    for (const StoreStatus& s : f.stores) e.sample(s.*field, storeLabel(s), true);
}

}  // namespace

PassRecord lastPassRecord(Session& session) {
    PassRecord r;
    std::string bytes;
    // When readFileIfPresent returns false, the record stays empty and its times later read as 0.
    if (!readFileIfPresent(recordFile(session), 1024, bytes)) return r;
    std::string* fields[] = {&r.start, &r.end, &r.result};
    size_t from = 0;
    // Lines are taken in order into start, end and result. A file with fewer lines leaves the
    // later fields empty, and the CR of the CRLF lines that savePassRecord writes is removed.
    for (std::string* field : fields) {
        const size_t to = bytes.find('\n', from);
        *field =
            trim(replaceAll(bytes.substr(from, to == std::string::npos ? std::string::npos : to - from), "\r", ""));
        if (to == std::string::npos) break;
        from = to + 1;
    }
    return r;
}

void savePassRecord(Session& session, const PassRecord& record) {
    // Three CRLF lines, in the order lastPassRecord reads them.
    replaceFileAtomically(recordFile(session), record.start + "\r\n" + record.end + "\r\n" + record.result + "\r\n");
}

PassRecord passRecord(Session& session, const std::string& start, const Report& r) {
    // The end is the time of this call, and the result is "ok" only when the report's ok() holds.
    return {start, formatDate(session.now(), "YYYY/MM/DD HH:mm:SS"), r.ok() ? "ok" : "failed"};
}

std::string statusPrometheus(const StatusFigures* f, const PassRecord& pass) {
    Exposition e;
    e.family("kestro_up", "Whether the head office's bookkeeping could be read.");
    // kestro_up is 0 when the figures could not be read, and then no figure gauge follows it.
    e.sample(f ? 1 : 0);
    if (f) {
        e.family("kestro_due", "Business days due over all stores, failed ones included.");
        e.sample(f->due);
        e.family("kestro_failed", "Business days whose last export failed, over all stores.");
        e.sample(f->failed);
        e.family("kestro_done", "Business days exported and archived, over all stores.");
        e.sample(f->done);
        e.family("kestro_waiting", "Business days marked sent whose files wait in the journal.");
        e.sample(f->waitingDays);
        e.family("kestro_waiting_batches", "Batches of files waiting in the journal for their archive.");
        e.sample(static_cast<long long>(f->waiting.size()));
        e.family("kestro_leftover_temp_files", "Temporary files of an interrupted run that no sweep has cleared.");
        e.sample(static_cast<long long>(f->leftovers.size()));
        perStore(e, *f, "kestro_store_due", "Business days due, failed ones included.", &StoreStatus::due);
        perStore(e, *f, "kestro_store_failed", "Business days whose last export failed.", &StoreStatus::failed);
        perStore(e, *f, "kestro_store_done", "Business days exported and archived.", &StoreStatus::done);
        perStore(e, *f, "kestro_store_waiting", "Business days whose files wait in the journal.",
                 &StoreStatus::waiting);
        e.family("kestro_store_oldest_due_timestamp_seconds", "The oldest due business day (local midnight).");
        // A store whose first due text does not read as a date gets no sample, but the family's
        // header is written all the same.
        for (const StoreStatus& s : f->stores)
            if (const long long t = epochSeconds(leftChars(s.firstDue, 10)); t != 0) e.sample(t, storeLabel(s), true);
    }
    if (const long long t = epochSeconds(pass.start); t != 0) {
        e.family("kestro_last_pass_start_timestamp_seconds", "When the last pass began.");
        e.sample(t);
    }
    // The success gauge is written only with the end time, so a pass with no readable end reports
    // no result.
    if (const long long t = epochSeconds(pass.end); t != 0) {
        e.family("kestro_last_pass_end_timestamp_seconds", "When the last pass ended.");
        e.sample(t);
        e.family("kestro_last_pass_success", "Whether the last pass delivered everything it was due.");
        e.sample(pass.result == "ok" ? 1 : 0);
    }
    return e.text();
}

void writeMetricsFile(Session& session) {
    const std::string file = setting(session, "MetricsFile");
    if (file.empty()) return;
    try {
        std::unique_ptr<StatusFigures> f;
        // A failed read leaves f null, and the pass gauges are still written from the record file.
        try {
            f = std::make_unique<StatusFigures>(readStatusFigures(session));
        } catch (const std::exception&) {
            // Out of reach: the file says so rather than keep old figures.
        }
        replaceFileAtomically(file, statusPrometheus(f.get(), lastPassRecord(session)));
    } catch (const std::exception& e) {
        // A failure to write the file is logged together with the file's name and is not thrown.
        LogError(session, "writeMetricsFile", e, file);
    }
}

}  // namespace kestro
