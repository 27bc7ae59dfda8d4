#include "core/app/settings.h"

#include <cstdlib>

#include "core/app/env.h"
#include "core/app/password.h"
#include "core/app/session.h"
#include "core/app/system.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace kestro {

namespace {

std::string fixed(const char* v) { return v; }

bool sqlServer(Session& session) { return toUpper(setting(session, "DBProvider")) == "SQL"; }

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
        {"DataSource", [](Session&) { return computerName(); }, nullptr, true},
        {"DBProvider", [](Session&) { return fixed("POSTGRES"); },
         [](const std::string& v) {
             return toUpper(v) == "SQL" || toUpper(v) == "POSTGRES" ? std::string() : std::string("不是SQL或POSTGRES");
         },
         true},
        {"DBPort", [](Session& session) { return fixed(sqlServer(session) ? "1433" : "5432"); },
         [](const std::string& v) { return wholeNumber(v, 1, 65535); }},
        {"DBUser", [](Session&) { return fixed("IDSA"); }, nullptr},
        {"DBPassword", [](Session&) { return fixed("5038"); }, nullptr},
        {"ODBCDriver", [](Session& session) { return fixed(sqlServer(session) ? "FreeTDS" : "PostgreSQL Unicode"); }, nullptr},
        {"LoginUser", [](Session&) { return fixed("IDSA"); }, nullptr, true},
        {"OrderDir", [](Session& session) { return session.env.progDir + "/data"; }, nullptr, true},
        {"DownLoadTime", [](Session&) { return fixed("05:00"); },
         [](const std::string& v) {
             std::string t = replaceAll(v, ":", ""), message;
             return CheckTime(t, message, false) ? std::string() : (message.empty() ? "不是時間" : message);
         },
         true},
        {"POCycleTime", [](Session&) { return fixed("3"); }, nullptr},
        {"BeginDate", [](Session&) { return std::string(); }, nullptr},
        {"HeadOfficeLockWait", [](Session&) { return fixed("60"); }, nullptr},
        {"HideForm", [](Session&) { return fixed("N"); }, nullptr},
        {"LogMaxKB", [](Session&) { return fixed("1000"); }, [](const std::string& v) { return wholeNumber(v, 1, 1000000); }},
        {"FTPRoot", [](Session&) { return std::string(); }, nullptr},
        {"PasswordKey", [](Session&) { return fixed(kDefaultPasswordKey); }, nullptr},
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

std::string settingDefault(Session& session, const std::string& key) { return entryFor(key).fallback(session); }

std::string settingProblem(const std::string& key, const std::string& value) {
    const SettingSpec& s = entryFor(key);
    return s.problem ? s.problem(trim(value)) : std::string();
}

std::string setting(Session& session, const std::string& key) {
    const SettingSpec& s = entryFor(key);
    std::string v = trim(readParam(session, s.key));
    return v.empty() ? s.fallback(session) : v;
}

void writeSetting(Session& session, const std::string& key, const std::string& value) {
    if (std::string why = settingProblem(key, value); !why.empty())
        throw Error(kErrInvalidCall, key + "=" + value + " " + why);
    writeParam(session, entryFor(key).key, value);
}

}  // namespace kestro
