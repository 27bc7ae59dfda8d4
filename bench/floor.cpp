// The driver's floor under a store-day's big read: the statement export-day
// sends for the day's checks and items, over a connection made as export-day
// makes it, inside a transaction as export-day reads it, every row fetched
// and not one value read. What is left between this and export-day is ours;
// what is between this and the raw dump is the driver's and the statement's.
//
//     kestro-bench-floor SERVER PORT CATALOG DATE
//
// The login is IDSA, its password KESTRO_DB_PASSWORD, else 5038, as
// kestro-cli takes them without settings of their own.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/app/session.h"
#include "core/db/connect.h"
#include "core/db/connection.h"
#include "core/db/dialect.h"
#include "core/export/txn/txn_sql.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage: kestro-bench-floor SERVER PORT CATALOG DATE\n");
        return 2;
    }
    using namespace kestro;
    const char* pw = std::getenv("KESTRO_DB_PASSWORD");
    DbSettings s{argv[1], "POSTGRES", "IDSA", pw != nullptr ? pw : "5038", argv[2], "PostgreSQL Unicode"};
    try {
        Session session;
        Connection conn;
        conn.open(connectionStringFor(s, argv[3]), 9, "POSTGRES", driverOptionsFor(s));
        const std::string sql = txn::checksAndItemsSql(QuotDate(session, argv[4]));
        long rows = 0;
        Transaction reading(conn);
        auto cursor = conn.stream(sql);
        while (cursor->advance()) ++rows;
        cursor.reset();
        reading.commit();
        std::printf("%ld rows\n", rows);
        return rows > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestro-bench-floor: %s\n", e.what());
        return 1;
    }
}
