#pragma once
// Code descriptions of xxCODE on the head office.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// Looks a code up in xxCODE on MainConn; false when there is none or on a
// failure (shown under getCodeDscp). The out-values change only on a find.
bool getCodeDscp(const std::string& codeType, const std::string& code, std::string& dscp,
                 std::string* remark = nullptr);
std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg);

// Code descriptions of one generation, asked in batches and kept; a code not
// asked beforehand goes to getCodeDscp alone.
class CodeCache {
public:
    // A batch that fails is logged and leaves its codes to getCodeDscp.
    void prefetch(const std::string& codeType, const std::vector<std::string>& codes);
    // As getCodeDscp.
    bool get(const std::string& codeType, const std::string& code, std::string& dscp);

private:
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> dscp_;
};

}  // namespace kestro
