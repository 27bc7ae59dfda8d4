#pragma once
// The head office's store list as the store selection dialog shows it: the
// sales zones in order, each with its stores in list order, without the
// stores that the user-rights table hides.
#include <map>
#include <string>
#include <vector>

#include "core/app/session.h"
#include "core/db/connection.h"

namespace kestro {

struct StoreZone {
    std::string zoneNo;
    std::vector<std::string> storeIds;
    std::vector<std::string> storeNames;  // beside storeIds; empty when the table has none
};

struct StoreListing {
    std::vector<StoreZone> zones;
    bool complete = true;  // false: a query failed (shown), the list holds what was read before
};

// The statements of the listing, and a store's catalog (compno).
std::string zonesSql();
std::string zoneStoresSql(const std::string& zoneNo);
std::string storeRightSql(const std::string& storeId, const std::string& apid, const std::string& grpID);
std::string storeCatalogSql(const std::string& storeId);
// Every store's name, for the dialog to show beside its code.
std::string storeNamesSql();

// Store IDs that the statements and the ERP's names cannot tell apart: they
// differ only in blanks around them or in letter case ("A001", "A001 ",
// "a001"). The first in byte order keeps its days; each other is refused,
// never merged into it: refused store ID (as the table holds it) → why.
std::map<std::string, std::string> storeIdClashes(Connection& main);
std::string storeIdsSql();
std::string storeIdClashMessage(const std::string& storeId, const std::string& owner);

// Whether table StoreRight answers on MainConn; a failing probe means absent.
bool storeRightPresent(Session& session);

// Zones of table store other than XXX (NULL zones are not listed), each with
// its stores in listno, storeid order. With storeRight, a store whose
// StoreRight row for the application apid and the user group grpID has CFlag
// "Y" is left out. A failure is shown under "StoreDisp" and ends the listing.
StoreListing StoreDisp(Session& session, bool storeRight, const std::string& apid = "", const std::string& grpID = "");

}  // namespace kestro
