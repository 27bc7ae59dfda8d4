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

// The store that the code table gives the store number `number` first (in
// code order), when it is another than storeId: two stores writing files
// of one name, a configuration fault in which the later store stands back.
// Empty when storeId is the number's store or no other store has it.
// Throws on a failure.
std::string storeNumberOwner(Session& session, Connection& main, const std::string& storeId, const std::string& number);
std::string storeNumberOwnerSql(const std::string& number, bool pg);
// What the store that stands back says, in the logs and the grid.
std::string storeNumberClashMessage(const std::string& storeId, const std::string& owner, const std::string& number);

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

private:
    Session& session_;
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> dscp_;
};

}  // namespace kestro
