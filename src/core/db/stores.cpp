#include "core/app/session.h"
#include "core/db/stores.h"

#include <exception>

#include "core/app/log.h"
#include "core/db/connect.h"
#include "core/util/text.h"

namespace kestro {

bool storeRightPresent(Session& session) { return DBTableExists(session.mainConn, "StoreRight"); }

StoreListing StoreDisp(Session& session, bool storeRight, const std::string& apid, const std::string& grpID) {
    StoreListing out;
    try {
        const ConnPtr main = headOffice(session);
        Rowset zones = main->query(std::string("SELECT distinct ZoneNo ") + " From Store " + "  where zoneno <> 'XXX' " +
                                   "   ORDER BY ZoneNo");
        for (const Row& z : zones) {
            out.zones.push_back({z.text(0), {}});
            StoreZone& zone = out.zones.back();
            Rowset stores = main->query(std::string("SELECT StoreID  From store") + "  WHERE ZoneNo = " +
                                        QuotStr(zone.zoneNo) + "    ORDER BY ZoneNo, listno , storeid ");
            for (const Row& s : stores) {
                std::string id = s.text(0);
                if (storeRight) {
                    Rowset right = main->query(std::string("select * from StoreRight ") +
                                               " where storeid = " + QuotStr(id) + "   and apid = " + QuotStr(apid) +
                                               "   and GrpID = " + QuotStr(grpID));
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
