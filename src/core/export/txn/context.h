#pragma once
// What the sections of one GenTxnFile call share.
#include <map>
#include <memory>
#include <string>

#include "core/app/session.h"
#include "core/db/codes.h"
#include "core/db/connection.h"
#include "core/export/record.h"
#include "core/export/staging/staging.h"
#include "core/items/lookups.h"
#include "core/util/datetime.h"

namespace kestro::txn {

struct Context {
    Context(Session& session, ConnPtr mainConn, ConnPtr storeConn)
        : session(session),
          mainOwner(std::move(mainConn)),
          storeOwner(std::move(storeConn)),
          main(*mainOwner),
          store(*storeOwner) {}
    Session& session;
    // Held for the whole generation: a reconnect during a yield closes these
    // instead of freeing them, and the next statement takes the error path.
    ConnPtr mainOwner;
    ConnPtr storeOwner;
    Connection& main;
    Connection& store;
    std::string storeId;
    std::string opDate;  // the business date as the caller gave it
    std::string storeNo;
    bool servicePass = false;
    std::string folder;               // the data folder, with its trailing separator
    DateTime bizFull;                 // the business date as given, with any time of day
    DateTime biz;                     // the business date
    std::string ymd;                  // business date as YYYYMMDD
    std::string qDate;                // business date as an SQL literal
    std::string lastSql;              // the statement built last, for the error path
    long docCounter = 0;              // document numbers of POXC, then POIO, PORT and POKW
    ItemLookups look{session, main};  // item codes, remarks and materials, asked in batches
    CodeCache codes{session};         // xxCODE descriptions, asked in batches

    std::string path(const std::string& prefix) const;
    // Asks the statements together, one round trip, where the connection
    // can (Connection::queryAll); query() and sectionQuery() then take each
    // result once instead of asking. A failure leaves each to be asked on its
    // own, where it fails as before; a lost link throws here.
    void prefetch(Connection& conn, const std::vector<std::string>& sqls);
    // Runs a query, remembering its text for the error path.
    Rowset query(Connection& conn, const std::string& sql);
    // The main query of a section: also written to the operation log.
    Rowset sectionQuery(Connection& conn, const std::string& sql);
    // Appends a record to the file of the prefix, opened at its first line
    // (a file with no lines is never made) and held for the generation.
    void write(const std::string& prefix, const Record& record);
    // Writes out and closes every file; before the day is marked.
    void closeFiles();
    void removeOld(const std::string& prefix) const;

private:
    bool takeReady(const Connection& conn, const std::string& sql, Rowset& out);
    std::map<std::string, std::unique_ptr<AppendFile>> files_;
    std::map<std::pair<const Connection*, std::string>, Rowset> ready_;
};

// The order date PORM reads: the pass sends the next day's material orders.
std::string materialOrderDate(const Context& c);

// Sections of the file set, in the order they run.
void writePORQ(Context& c);
void writePORM(Context& c);
void writePOKF(Context& c);
void writePOKM(Context& c);
void writeTX(Context& c);
void writePOIS(Context& c);
void writePOXC(Context& c);
void writePOIO(Context& c);
void writePORT(Context& c);
void writePOKW(Context& c);

}  // namespace kestro::txn
