#pragma once
// Code descriptions of xxCODE on the head office.
#include <string>

namespace kestro {

// Looks a code up in xxCODE on MainConn; false when there is none or on a
// failure (shown under getCodeDscp). The out-values change only on a find.
bool getCodeDscp(const std::string& codeType, const std::string& code, std::string& dscp,
                 std::string* remark = nullptr);
std::string codeDscpSql(const std::string& codeType, const std::string& code, bool pg);

}  // namespace kestro
