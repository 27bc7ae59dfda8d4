#pragma once
// What the hand-off tests look at: a kestro-cli run with a test fault, the
// entries of every archive below a data folder, the records in them, and a
// chain with customer orders and deposit payments to send.
#include <map>
#include <string>
#include <vector>

#include "support/clirun.h"
#include "support/pgdb.h"

namespace kestro::test {

// A run of the CLI with KESTRO_TEST_FAULT set to the point; a killed run's
// status reads 137.
CliRun runWithFault(const std::string& dir, const std::vector<std::string>& args, const std::string& fault,
                    int timeoutSeconds = 0);

// Every entry of every archive below the folder: "kind/name" → how many
// times, and the bytes of the last one seen.
struct Archived {
    std::map<std::string, int> count;
    std::map<std::string, std::string> bytes;
};
Archived archivedBelow(const std::string& folder);

// How many times each record line is in the archives whose key starts with kindPrefix.
std::map<std::string, int> recordsIn(const Archived& a, const std::string& kindPrefix);

// Nothing loose: only kind folders in the data folder, no journal left,
// nothing but finished archives in the kind folders (no temporary one).
void expectNothingLoose(const std::string& data);

// The payment fixture (three accounts) and, for the automatic order export,
// orders shipping after today in two stores, in a program folder with a
// data folder; `start` has run.
struct OrdersAndPayments {
    OrdersAndPayments();
    ProgramFolder pf;
    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::string data;
    bool started = false;
};

}  // namespace kestro::test
