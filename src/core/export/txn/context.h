#pragma once
// What the sections of one GenTxnFile call share.
#include <string>

#include "core/db/connection.h"
#include "core/util/datetime.h"

namespace kestro::txn {

struct Context {
    Context(ConnPtr mainConn, ConnPtr storeConn)
        : mainOwner(std::move(mainConn)), storeOwner(std::move(storeConn)), main(*mainOwner), store(*storeOwner) {}
    // Held for the whole generation: a reconnect during a yield closes these
    // instead of freeing them, and the next statement takes the error path.
    ConnPtr mainOwner;
    ConnPtr storeOwner;
    Connection& main;
    Connection& store;
    std::string storeId;
    std::string opDate;   // the business date as the caller gave it
    std::string storeNo;
    bool servicePass = false;
    std::string folder;   // the data folder, with its trailing separator
    DateTime bizFull;     // the business date as given, with any time of day
    DateTime biz;         // the business date
    std::string ymd;      // business date as YYYYMMDD
    std::string qDate;    // business date as an SQL literal
    std::string lastSql;  // the statement built last, for the error path
    long docCounter = 0;  // document numbers of POXC, then POIO, PORT and POKW

    std::string path(const std::string& prefix) const;
    // Runs a query, remembering its text for the error path.
    Rowset query(Connection& conn, const std::string& sql);
    // The main query of a section: also written to the operation log.
    Rowset sectionQuery(Connection& conn, const std::string& sql);
    void write(const std::string& prefix, const std::string& record) const;
    void removeOld(const std::string& prefix) const;
};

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
