/*
 * Collects counts, item lists and the first stop reason, and merges a part's report into the
 * whole.
 */
#include "core/app/report.h"

#include <set>

namespace kestro {

void Report::stopAt(Stop why, const std::string& text) {
    // The first stop wins. Later calls change neither the reason nor the text.
    if (stop != Stop::None) return;
    // None is never stored as a stop; it becomes Error.
    stop = why == Stop::None ? Stop::Error : why;
    stopped = text;
}

// A linear search keeps the kinds in the order they were first counted.
void Report::add(const std::string& kind, long n) {
    for (auto& [k, v] : counts)
        if (k == kind) {
            v += n;
            return;
        }
    counts.emplace_back(kind, n);
}

long Report::count(const std::string& kind) const {
    for (const auto& [k, v] : counts)
        if (k == kind) return v;
    return 0;
}

long Report::failedDays() const {
    long n = 0;
    // Items without a date are not counted.
    for (const auto& f : failed) n += !f.date.empty();
    return n;
}

long Report::unreachableDays() const {
    long n = 0;
    for (const auto& u : unreachable) n += !u.date.empty();
    return n;
}

long Report::unreachableStores() const {
    std::set<std::string> stores;
    // The set counts each store ID once, however many of its days failed.
    for (const auto& u : unreachable) stores.insert(u.store);
    return static_cast<long>(stores.size());
}

bool Report::ok() const {
    return failed.empty() && unreachable.empty() && waiting.empty() && refused.empty() && stop == Stop::None &&
           !cancelled;
}

void Report::merge(const Report& part) {
    for (const auto& [k, v] : part.counts) add(k, v);
    failed.insert(failed.end(), part.failed.begin(), part.failed.end());
    unreachable.insert(unreachable.end(), part.unreachable.begin(), part.unreachable.end());
    waiting.insert(waiting.end(), part.waiting.begin(), part.waiting.end());
    refused.insert(refused.end(), part.refused.begin(), part.refused.end());
    // The part's stop is taken only when no stop is set yet. The part's cancelled flag, files,
    // unmatched names and notes are not copied.
    if (part.stop != Stop::None) stopAt(part.stop, part.stopped);
}

}  // namespace kestro
