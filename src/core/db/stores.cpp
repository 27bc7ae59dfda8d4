/*
 * Builds the SQL text for the head office's store list and reads that list into zones. StoreDisp
 * reads every store name once, then the zone numbers, then each zone's stores. With storeRight it
 * asks StoreRight once per store and drops stores whose first matching row has CFlag "Y".
 * storeIdClashes groups store IDs by their trimmed, upper-cased form and refuses all but the first
 * ID of each group. A failure inside StoreDisp is shown and marks the listing incomplete, keeping
 * whatever zones were already read.
 */
#include "core/app/session.h"
#include "core/db/stores.h"

#include <algorithm>
#include <exception>
#include <map>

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

std::string storeNamesSql() { return "select StoreID, StoreName from store"; }

// This query runs once per listed store when rights are checked, so a zone of n stores costs n
// extra round trips.
std::string storeRightSql(const std::string& storeId, const std::string& apid, const std::string& grpID) {
    return std::string("select * from StoreRight ") + " where storeid = " + QuotStr(storeId) +
           "   and apid = " + QuotStr(apid) + "   and GrpID = " + QuotStr(grpID);
}

std::string storeCatalogSql(const std::string& storeId) {
    return "select compno from store " + std::string(" where storeid = ") + QuotStr(storeId);
}

std::string storeIdsSql() { return "select StoreID from store where StoreID is not null"; }

std::string storeIdClashMessage(const std::string& storeId, const std::string& owner) {
    return "分店「" + storeId + "」與分店「" + owner + "」的代號只差在空白或大小寫,記錄與檔名無法分辨,分店「" +
           storeId + "」的資料不轉出,請修正分店資料(store)";
}

std::map<std::string, std::string> storeIdClashes(Connection& main) {
    std::map<std::string, std::vector<std::string>> alike;  // the ID as the ERP tells it → as the table holds it
    // The key is what the ERP sees; for example, "A001", "A001 " and "a001" all fall under key
    // "A001".
    for (const Row& r : main.query(storeIdsSql())) alike[toUpper(trim(r.text("StoreID")))].push_back(r.text("StoreID"));
    std::map<std::string, std::string> refused;
    for (auto& [key, ids] : alike) {
        // Sorting and unique drop exact repeats first, so an ID is never refused against itself;
        // in byte order "A001" < "A001 " < "a001".
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // Index 0 keeps its data, and every later spelling maps to a message naming ids[0]: in the
        // example above, "A001 " and "a001" are refused.
        for (size_t i = 1; i < ids.size(); ++i) refused[ids[i]] = storeIdClashMessage(ids[i], ids[0]);
    }
    return refused;
}

bool storeRightPresent(Session& session) { return DBTableExists(session.mainConn, "StoreRight"); }

StoreListing StoreDisp(Session& session, bool storeRight, const std::string& apid, const std::string& grpID) {
    StoreListing out;
    try {
        const ConnPtr main = headOffice(session);
        // The names are a help to the eye: a table without them lists codes alone.
        std::map<std::string, std::string> names;
        // Only DbError is swallowed here; any other exception reaches the outer catch and ends the
        // listing.
        try {
            // Keys are trimmed, and the lookup below trims too, so a store whose code carries
            // blanks still finds its name.
            for (const Row& r : main->query(storeNamesSql())) names[trim(r.text(0))] = trim(r.text(1));
        } catch (const DbError&) {
        }
        Rowset zones = main->query(zonesSql());
        for (const Row& z : zones) {
            // The zone is added before its stores are queried, so a failure there leaves the zone
            // listed with the stores read so far.
            out.zones.push_back({z.text(0), {}, {}});
            StoreZone& zone = out.zones.back();
            Rowset stores = main->query(zoneStoresSql(zone.zoneNo));
            for (const Row& s : stores) {
                std::string id = s.text(0);
                if (storeRight) {
                    Rowset right = main->query(storeRightSql(id, apid, grpID));
                    // Neither a missing row nor a CFlag other than "Y" hides the store; only the
                    // first returned row is looked at.
                    if (!right.empty() && right[0].text("CFlag") == "Y") continue;
                }
                zone.storeIds.push_back(id);
                auto name = names.find(trim(id));
                // An empty name is still pushed so that storeNames stays index-aligned with
                // storeIds.
                zone.storeNames.push_back(name == names.end() ? std::string() : name->second);
            }
        }
    } catch (const std::exception& e) {
        ShowError(session, "StoreDisp", e);
        out.complete = false;
    }
    return out;
}

}  // namespace kestro
