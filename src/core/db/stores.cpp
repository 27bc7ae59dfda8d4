#include "core/app/session.h"
#include "core/db/stores.h"

#include <exception>

#include "core/app/log.h"
#include "core/db/connect.h"
#include "core/util/text.h"

namespace kestro {

std::string zonesSql() {
    return std::string("SELECT distinct ZoneNo ") + " From Store " + "  where zoneno <> 'XXX' " + "   ORDER BY ZoneNo";
}

std::string zoneStoresSql(const std::string& zoneNo) {
    return std::string("SELECT StoreID  From store") + "  WHERE ZoneNo = " + QuotStr(zoneNo) +
           "    ORDER BY ZoneNo, listno , storeid ";
}

std::string storeRightSql(const std::string& storeId, const std::string& apid, const std::string& grpID) {
    return std::string("select * from StoreRight ") + " where storeid = " + QuotStr(storeId) + "   and apid = " +
           QuotStr(apid) + "   and GrpID = " + QuotStr(grpID);
}

std::string storeCatalogSql(const std::string& storeId) {
    return "select compno from store " + std::string(" where storeid = ") + QuotStr(storeId);
}

bool storeRightPresent(Session& session) { return DBTableExists(session.mainConn, "StoreRight"); }

StoreListing StoreDisp(Session& session, bool storeRight, const std::string& apid, const std::string& grpID) {
    StoreListing out;
    try {
        const ConnPtr main = headOffice(session);
        Rowset zones = main->query(zonesSql());
        for (const Row& z : zones) {
            out.zones.push_back({z.text(0), {}});
            StoreZone& zone = out.zones.back();
            Rowset stores = main->query(zoneStoresSql(zone.zoneNo));
            for (const Row& s : stores) {
                std::string id = s.text(0);
                if (storeRight) {
                    Rowset right = main->query(storeRightSql(id, apid, grpID));
                    if (!right.empty() && right[0].text("CFlag") == "Y") continue;
                }
                zone.storeIds.push_back(id);
            }
        }
    } catch (const std::exception& e) {
        ShowError(session, "StoreDisp", asError(e));
        out.complete = false;
    }
    return out;
}

}  // namespace kestro
