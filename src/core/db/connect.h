#pragma once
// Connecting to a catalog, and the session's head-office connection.
#include <string>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

// The head-office connection, held by the caller for the whole of its work:
// a reconnect during a yield then closes it (the next statement fails
// through the caller's error path) instead of freeing it. No connection at
// all is error 91.
ConnPtr headOffice(Session& session);

// Connection settings, read from the INI file at every connect.
struct DbSettings {
    std::string server;    // DataSource, upper-cased
    std::string provider;  // DBProvider: "SQL" or "POSTGRES"
    std::string user;      // DBUser, default IDSA
    // The credential db-password, else KESTRO_DB_PASSWORD, else DBPassword, default 5038.
    std::string password;
    std::string port;    // DBPort, default 5432 / 1433
    std::string driver;  // ODBCDriver, default "PostgreSQL Unicode" / "FreeTDS"
};
DbSettings readDbSettings(Session& session);
// The password systemd hands the service as a credential
// ($CREDENTIALS_DIRECTORY/db-password), or empty.
std::string credentialPassword();
// Why the catalog cannot be connected to with these settings, or empty. No
// name at all would connect to the login's default database. The PostgreSQL
// driver takes a braced value literally, braces and all, so a name that
// needs braces (one holding ';' or starting with '{') cannot reach it; SQL
// Server drivers take the ODBC quoting.
std::string catalogProblem(const DbSettings& s, const std::string& catalog);
// Why the ODBC driver setting cannot be used, or empty: a name the driver
// manager has registered, or the path of a driver library file.
std::string driverProblem(const std::string& driver);
// Either problem, the driver's first: a connection is not even tried.
std::string connectProblem(const DbSettings& s, const std::string& catalog);
// The connection string for a catalog; empty when the provider is unknown or
// the catalog has a problem.
std::string connectionStringFor(const DbSettings& s, const std::string& catalog);

// (Re)opens conn on the catalog and sets the dialect. A connection for
// DBProvider SQL reports the provider "SQLOLEDB", which makes it SQL Server
// whatever the driver's name. On failure: one error entry under
// fmKestro_ConnectServer, the "連線" row, false; a catalog with a problem is
// such a failure without an attempt. A DBProvider other than SQL and
// POSTGRES: false, nothing logged. why, when given, receives the error's
// own words.
bool ConnectServer(Session& session, const std::string& catalog, ConnPtr& conn, std::string* why = nullptr);
// The text of that "連線" row, naming the catalog.
std::string connectFailureText(const std::string& catalog);
// Options our connections give the driver besides the connection string:
// for PostgreSQL its own logs off, so that none of them (with the password
// and the statements) lands in /tmp.
std::string driverOptionsFor(const DbSettings& s);

// A new connection object in conn, opened with one retry after a second.
// Throws the second failure.
void ConnectADO(Session& session, const std::string& connectionString, ConnPtr& conn,
                const std::string& provider = "MSDASQL", const std::string& driverOptions = "");

// The probe: no rows, but an error when the table is not there.
std::string tableProbeSql(const std::string& table);
// Whether the table answers a probe; false at once on an absent or closed connection.
bool DBTableExists(const ConnPtr& conn, const std::string& table);

}  // namespace kestro
