#pragma once
// What one engine command did, in one shape for whoever shows it: the
// command line's lines and exit status, the window's rows, status bar and
// box, the alert and the metrics all read the same report.
#include <string>
#include <utility>
#include <vector>

namespace kestro {

struct Report {
    // Why a command ended before its end, as the faces (exit status,
    // Kestro.RESULT, metrics, alert) must tell it apart.
    enum class Stop {
        None,
        HeadOfficeBusy,         // another installation holds the head office: nothing was done
        HeadOfficeUnreachable,  // no link to the head office, or it was lost for good
        LockRefused,            // the server refused the head-office lock's statement
        Error,                  // any other failure that ended the command
    };

    // A store-day, a store, an account or a file the command could not finish.
    struct Item {
        std::string store;  // a store ID, or an account for payments
        std::string date;   // a business date, YYYY/MM/DD; empty for none
        std::string why;
    };

    std::string command;  // "pass", "export-day", "orders", "payments", "invoices", "import-items", "item-code"
    // What was done, by kind, in the order first counted (kinds are the
    // CLI's words: "store-days", "orders", "payments", "files", ...).
    std::vector<std::pair<std::string, long>> counts;
    std::vector<Item> failed;            // did not go out; due again at the next run
    std::vector<Item> unreachable;       // their database could not be reached
    std::vector<Item> waiting;           // marked sent (or in doubt), their files still in the journal
    std::vector<Item> refused;           // what the program would not act on
    Stop stop = Stop::None;              // set with stopAt, where it happens
    std::string stopped;                 // why it ended before its end, in words; empty when it ran through
    bool cancelled = false;              // stopped by the operator or on request
    std::vector<std::string> files;      // what it wrote, in order, when it names them
    std::vector<std::string> unmatched;  // names the database does not hold (an import's)
    std::vector<std::string> notes;      // lines said after the outcome

    // The first stop counts: later ones follow from it.
    void stopAt(Stop why, const std::string& text);
    void add(const std::string& kind, long n = 1);
    long count(const std::string& kind) const;
    // Store-days whose export was tried and failed. Those of stores that could
    // not be reached are counted apart: they were not tried, and stay due.
    long failedDays() const;
    long unreachableDays() const;
    // The stores that could not be reached.
    long unreachableStores() const;
    // Nothing failed, waits, was refused or left undone.
    bool ok() const;
    // The items and counts of a part of the command (the pass's payments).
    void merge(const Report& part);
};

}  // namespace kestro
