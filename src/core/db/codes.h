#pragma once
// Code descriptions of xxCODE on the head office.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/batch.h"
#include "core/db/connection.h"

namespace kestro {

// Looks a code up in xxCODE on the session's head office; false when there is none or on a
// failure (shown under getCodeDscp). The out-values change only on a find.
bool getCodeDscp(Session& session, const std::string& codeType, const std::string& code, std::string& dscp,
                 std::string* remark = nullptr);
std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg);

// The store of table store that the code table gives the store number
// `number` first (in code order), when it is another than storeId: two
// stores writing files of one name, a configuration fault in which the later
// store stands back. Numbers compare as the ERP's file system compares
// names: "S01" and "s01 " are one. Empty when storeId is the number's store
// or no other store has it. Throws on a failure.
std::string storeNumberOwner(Session& session, Connection& main, const std::string& storeId, const std::string& number);
std::string storeNumberOwnerSql(const std::string& number, bool pg);
// Every store that stands back so, with what it says.
std::map<std::string, std::string> storeNumberClashes(Session& session, Connection& main);
std::string storeNumbersSql(bool pg);
// Every store number the code table gives (upper-cased, trailing blanks
// off, as column Num), whether or not its store is in table store.
std::string storeNoDescriptionsSql(bool pg);
// What the store that stands back says, in the logs and the grid.
std::string storeNumberClashMessage(const std::string& storeId, const std::string& owner, const std::string& number);

// The number the order and payment files of stores without one share.
extern const char* const kNoStoreNo;

// Refuses a store whose number cannot be part of a file name, or that
// another store owns: says why, once a day per store and number (a grid row
// under gridType, Kestro.LOG, an entry under tag in Kestro.ERR), and throws
// Refused. A lookup that fails throws its own error.
// firstOwner, when given, is the number's first store as storeNumberOwner
// would find it ("" none), asked beforehand.
void refuseUnusableStoreNumber(Session& session, Connection& main, const std::string& storeId,
                               const std::string& number, const std::string& gridType, const std::string& tag,
                               const std::optional<std::string>& firstOwner = std::nullopt);
// The first store of each number, as storeNumberOwner compares them.
BatchQuery storeNumberOwnerBatch(bool pg);

class CodeCache;
// The number the order and payment files of a store are named by: its
// StoreNo entry, or kNoStoreNo when it has none or an empty one. Refuses as
// refuseUnusableStoreNumber does, and a store whose ID another store's cannot
// be told from (storeIdClashes): its rows are never merged into that store's.
std::string fileStoreNumber(Session& session, Connection& main, CodeCache& codes, const std::string& storeId,
                            const std::string& gridType, const std::string& tag);

// The descriptions of many codes of one type at once.
struct Dialect;
BatchQuery codeDscpBatch(const std::string& codeType, const Dialect& d);

// Code descriptions of one generation, asked in batches and kept; a code not
// asked beforehand goes to getCodeDscp alone.
class CodeCache {
public:
    explicit CodeCache(Session& session) : session_(session) {}
    // A batch that fails is logged and leaves its codes to getCodeDscp.
    void prefetch(const std::string& codeType, const std::vector<std::string>& codes);
    // As getCodeDscp.
    bool get(const std::string& codeType, const std::string& code, std::string& dscp);
    // The first store of each of these stores' numbers, in one batch; a batch
    // that fails leaves them to be asked one by one.
    void prefetchNumberOwners(Connection& main, const std::vector<std::string>& storeIds);
    // The number's first store ("" none) when it was asked beforehand.
    std::optional<std::string> numberOwner(const std::string& number) const;
    // The stores refused for an ID another's cannot be told from
    // (storeIdClashes), asked once per generation.
    const std::map<std::string, std::string>& storeIdClashes(Connection& main);

private:
    std::optional<std::map<std::string, std::string>> idClashes_;
    Session& session_;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> dscp_;
    std::map<std::string, std::string> firstOwner_;  // number → its first store, "" none
};

}  // namespace kestro
