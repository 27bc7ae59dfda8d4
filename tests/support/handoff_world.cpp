/*
 * Test helpers for the data-folder hand-off. runWithFault sets an environment variable around one
 * CLI run. archivedBelow opens every .zip under a folder and keys each entry by the archive's
 * folder, relative to the root, plus the entry name; recordsIn then splits the stored bytes of
 * matching keys into CRLF lines and counts them. expectNothingLoose checks the folder's layout.
 * OrdersAndPayments loads the head office, runs `start`, then adds payments and orders.
 */
#include "support/handoff_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {

CliRun runWithFault(const std::string& dir, const std::vector<std::string>& args, const std::string& fault,
                    int timeoutSeconds) {
    // Set in this process's environment so the child CLI inherits it; it is unset right after, so
    // later runs see no fault.
    setenv("KESTRO_TEST_FAULT", fault.c_str(), 1);
    CliRun r = runCli(dir, args, timeoutSeconds);
    unsetenv("KESTRO_TEST_FAULT");
    return r;
}

Archived archivedBelow(const std::string& folder) {
    Archived a;
    // A missing folder yields an empty result instead of letting the iterator throw.
    if (!fs::is_directory(folder)) return a;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().extension() != ".zip") continue;
        auto entries = zipEntries(e.path().string());
        // EXPECT, not ASSERT, so one bad archive is reported and the scan goes on.
        EXPECT_FALSE(entries.empty()) << "unreadable or empty archive " << e.path();
        for (const auto& [name, bytes] : entries) {
            // For data/orders/202405061020.zip holding "a.txt" the key is "orders/a.txt"; an
            // archive directly in the root gives "./a.txt".
            std::string key = fs::relative(e.path().parent_path(), folder).string() + "/" + name;
            ++a.count[key];
            // Duplicates raise the count, but only the bytes of the last one in iteration order
            // are kept.
            a.bytes[key] = bytes;
        }
    }
    return a;
}

std::map<std::string, int> recordsIn(const Archived& a, const std::string& kindPrefix) {
    std::map<std::string, int> lines;
    for (const auto& [key, bytes] : a.bytes) {
        // rfind from position 0 is a starts-with test.
        if (key.rfind(kindPrefix, 0) != 0) continue;
        size_t pos = 0;
        // "a\r\nb\r\n" yields "a" and "b" with no trailing empty line, because pos lands exactly
        // on size(); "\r\n\r\n" inside yields an empty line, and a lone "\n" is not a separator.
        while (pos < bytes.size()) {
            size_t end = bytes.find("\r\n", pos);
            if (end == std::string::npos) end = bytes.size();
            ++lines[bytes.substr(pos, end - pos)];
            pos = end + 2;
        }
    }
    return lines;
}

void expectNothingLoose(const std::string& data) {
    // Only finished archives match, named by twelve digits then .zip; any other name in a kind
    // folder fails.
    const std::regex archive("[0-9]{12}\\.zip");
    for (const auto& e : fs::directory_iterator(data)) {
        EXPECT_TRUE(e.is_directory()) << "loose " << e.path();
        if (e.path().filename() == ".handoff") {
            std::string left;
            for (const auto& j : fs::directory_iterator(e.path())) left += " " + j.path().filename().string();
            // The journal's contents go into the message, so the leftover step can be seen.
            ADD_FAILURE() << "journal left behind:" << (left.empty() ? " (an empty folder)" : left);
            continue;
        }
        // A stray file was already reported above; LOG is not a kind folder and is not scanned.
        if (!e.is_directory() || e.path().filename() == "LOG") continue;
        for (const auto& k : fs::recursive_directory_iterator(e.path())) {
            if (k.is_directory()) continue;
            EXPECT_TRUE(std::regex_match(k.path().filename().string(), archive)) << "loose " << k.path();
        }
    }
}

// Schema and codes exist when `start` runs; payments and orders are added only after it.
OrdersAndPayments::OrdersAndPayments() {
    hqx.load("hqx_schema.sql");
    hqx.load("orders/codes.sql");
    data = pf.makeDataFolder();
    // Kept as a flag for tests to check rather than asserted here.
    started = runCli(pf.path(), {"start"}).status == 0;
    hqx.load("orders/payments.sql");
    // Two orders in store B01 and one in B02, each shipping three days out, each with one line
    // whose Amt equals payedamt (100, 200, 300).
    hqx.exec(
        "INSERT INTO po_h (RNo, StoreID, OrderNo, OrderType, PayType, custname, FileDate, OrderDate, ShipDAte, "
        "shiptime, ShipTerm, payedamt, Status) VALUES "
        "(901, 'B01', 'N-1', '2', '1', 'A', now(), current_date, current_date + 3, '10:00', '1', 100, ''),"
        "(902, 'B01', 'N-2', '2', '1', 'B', now(), current_date, current_date + 3, '10:00', '1', 200, ''),"
        "(903, 'B02', 'N-3', '2', '1', 'C', now(), current_date, current_date + 3, '10:00', '1', 300, '');"
        "INSERT INTO po_i (OrderNo, listno, ItemName, Qty, price, Amt) VALUES "
        "('N-1', 1, '奶茶', 1, 100, 100), ('N-2', 1, '奶茶', 2, 100, 200), ('N-3', 1, '奶茶', 3, 100, 300);");
}

}  // namespace kestro::test
