#pragma once
// The world of the invoice tests: a head office whose store table lists
// store databases made per test, a data folder, the clock at 2026-04-10.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/export/invoice/invoice.h"
#include "core/db/connect.h"
#include "core/util/text.h"
#include "support/fixtures.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace kestro::test {

using Files = std::map<std::string, std::string>;

// Every file of a folder of tests/fixtures, name → CP950 bytes.
// The command's request as the invoice page makes it.
inline InvoiceRequest invoices(const std::string& from, const std::string& to, std::vector<std::string> stores,
                               bool workbook) {
    return {from, to, std::move(stores), workbook ? InvoiceRequest::Form::Workbook : InvoiceRequest::Form::RangeFiles};
}

inline Files goldenFolder(const std::string& name) {
    Files files;
    for (const auto& e : std::filesystem::directory_iterator(fixture(name)))
        files[e.path().filename().string()] = crlfBig5(readBytes(e.path().string()));
    return files;
}

// A head office with an empty store table, a data folder, the clock at 2026-04-10.
class InvoiceWorld {
public:
    InvoiceWorld() {
        session.setClock([] { return at(2026, 4, 10, 9, 30, 0); });
        hqx.load("hqx_schema.sql");
        data = pf.makeDataFolder();
        connected = ConnectServer(session, "HQX", session.mainConn);
    }

    // A store database with the store schema and the fixture, listed in table store.
    const PgDatabase& addStore(const std::string& id, const std::string& fixtureName = "") {
        stores.push_back(std::make_unique<PgDatabase>(PgDatabase::uniqueName("inv")));
        const PgDatabase& db = *stores.back();
        db.load("store_schema.sql");
        if (!fixtureName.empty()) db.load(fixtureName);
        hqx.exec("INSERT INTO store (StoreID, compno) VALUES (" + QuotStr(id) + ", '" + db.name() + "');");
        return db;
    }

    Files files() const {
        Files found;
        for (const auto& e : std::filesystem::directory_iterator(data))
            found[e.path().filename().string()] = readBytes(e.path().string());
        return found;
    }
    void clearData() const {
        for (const auto& e : std::filesystem::directory_iterator(data)) std::filesystem::remove_all(e.path());
    }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::vector<std::unique_ptr<PgDatabase>> stores;
    std::string data;
    bool connected = false;
};

}  // namespace kestro::test
