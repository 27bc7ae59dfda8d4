#include "core/app/settings.h"

#include <cstdlib>

#include "core/app/env.h"
#include "core/app/system.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace kestro {

namespace {

std::string fixed(const char* v) { return v; }

bool sqlServer() { return toUpper(setting("DBProvider")) == "SQL"; }

std::string wholeNumber(const std::string& v, long low, long high) {
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        return "不是整數";
    long n = std::stol(v);
    if (n < low || n > high) return "要在" + std::to_string(low) + "-" + std::to_string(high) + "之間";
    return {};
}

}  // namespace

const std::vector<SettingSpec>& settingTable() {
    static const std::vector<SettingSpec> table = {
        {"DataSource", [] { return computerName(); }, nullptr, true},
        {"DBProvider", [] { return fixed("POSTGRES"); },
         [](const std::string& v) {
             return toUpper(v) == "SQL" || toUpper(v) == "POSTGRES" ? std::string() : std::string("不是SQL或POSTGRES");
         },
         true},
        {"DBPort", [] { return fixed(sqlServer() ? "1433" : "5432"); },
         [](const std::string& v) { return wholeNumber(v, 1, 65535); }},
        {"DBUser", [] { return fixed("IDSA"); }, nullptr},
        {"DBPassword", [] { return fixed("5038"); }, nullptr},
        {"ODBCDriver", [] { return fixed(sqlServer() ? "FreeTDS" : "PostgreSQL Unicode"); }, nullptr},
        {"LoginUser", [] { return fixed("IDSA"); }, nullptr, true},
        {"OrderDir", [] { return env().progDir + "/data"; }, nullptr, true},
        {"DownLoadTime", [] { return fixed("05:00"); },
         [](const std::string& v) {
             std::string t = replaceAll(v, ":", ""), message;
             return CheckTime(t, message, false) ? std::string() : (message.empty() ? "不是時間" : message);
         },
         true},
        {"POCycleTime", [] { return fixed("3"); }, nullptr},
        {"BeginDate", [] { return std::string(); }, nullptr},
        {"HeadOfficeLockWait", [] { return fixed("60"); }, nullptr},
        {"HideForm", [] { return fixed("N"); }, nullptr},
        {"LogMaxKB", [] { return fixed("1000"); }, [](const std::string& v) { return wholeNumber(v, 1, 1000000); }},
        {"FTPRoot", [] { return std::string(); }, nullptr},
    };
    return table;
}

namespace {

const SettingSpec& entryFor(const std::string& key) {
    for (const SettingSpec& s : settingTable())
        if (toUpper(s.key) == toUpper(key)) return s;
    throw Error(kErrInvalidCall, "No setting " + key);
}

}  // namespace

std::string settingDefault(const std::string& key) { return entryFor(key).fallback(); }

std::string settingProblem(const std::string& key, const std::string& value) {
    const SettingSpec& s = entryFor(key);
    return s.problem ? s.problem(trim(value)) : std::string();
}

std::string setting(const std::string& key) {
    const SettingSpec& s = entryFor(key);
    std::string v = trim(readParam(s.key));
    return v.empty() ? s.fallback() : v;
}

void writeSetting(const std::string& key, const std::string& value) {
    if (std::string why = settingProblem(key, value); !why.empty())
        throw Error(kErrInvalidCall, key + "=" + value + " " + why);
    writeParam(entryFor(key).key, value);
}

}  // namespace kestro
