/*
 * Reads section PARAM of the INI file once into a Settings snapshot held by the session. Every
 * lookup first finds the key in a fixed table, which gives each setting its default (computed from
 * the snapshot, so one default can depend on another setting) and an optional check. Writes
 * validate every value, write all the keys to the file in one go, and only then update the
 * snapshot in memory.
 */
#include "core/app/settings.h"

#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/password.h"
#include "core/app/session.h"
#include "core/app/system.h"
#include "core/util/error.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

namespace {

std::string fixed(const char* v) { return v; }

// Returns an empty text when the value is valid, and the reason otherwise. The limit of nine
// digits keeps std::stol within range. A sign is refused, so "-1" fails as not a whole number.
// With the range 1-65535, "65536" gets the range message.
std::string wholeNumber(const std::string& v, long low, long high) {
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return "不是整數";
    long n = std::stol(v);
    if (n < low || n > high) return "要在" + std::to_string(low) + "-" + std::to_string(high) + "之間";
    return {};
}

}  // namespace

const std::vector<SettingSpec>& settingTable() {
    static const std::vector<SettingSpec> table = {
        {"DataSource", [](const Settings&) { return computerName(); }, nullptr, true},
        {"DBProvider", [](const Settings&) { return fixed("POSTGRES"); },
         [](const std::string& v) {
             // The provider is compared in upper case, so "sql" and "Postgres" are accepted.
             return toUpper(v) == "SQL" || toUpper(v) == "POSTGRES" ? std::string() : std::string("不是SQL或POSTGRES");
         },
         true},
        {"DBPort", [](const Settings& s) { return fixed(s.sqlServer() ? "1433" : "5432"); },
         [](const std::string& v) { return wholeNumber(v, 1, 65535); }},
        {"DBUser", [](const Settings&) { return fixed("IDSA"); }, nullptr},
        {"DBPassword", [](const Settings&) { return fixed("5038"); }, nullptr},
        {"ODBCDriver", [](const Settings& s) { return fixed(s.sqlServer() ? "FreeTDS" : "PostgreSQL Unicode"); },
         nullptr},
        {"LoginUser", [](const Settings&) { return fixed("IDSA"); }, nullptr, true},
        {"LoginPWD", [](const Settings&) { return std::string(); }, nullptr},
        {"OrderDir", [](const Settings& s) { return s.progDir() + "/data"; }, nullptr, true},
        {"DownLoadTime", [](const Settings&) { return fixed("05:00"); },
         [](const std::string& v) {
             // The colon is removed before CheckTime, so "05:00" is checked as "0500".
             std::string t = replaceAll(v, ":", ""), message;
             return CheckTime(t, message, false) ? std::string() : (message.empty() ? "不是時間" : message);
         },
         true},
        {"POCycleTime", [](const Settings&) { return fixed("3"); }, nullptr},
        {"BeginDate", [](const Settings&) { return std::string(); }, nullptr},
        {"HeadOfficeLockWait", [](const Settings&) { return fixed("60"); }, nullptr},
        {"HideForm", [](const Settings&) { return fixed("N"); }, nullptr},
        {"LogMaxKB", [](const Settings&) { return fixed("1000"); },
         [](const std::string& v) { return wholeNumber(v, 1, 1000000); }},
        {"FTPRoot", [](const Settings&) { return std::string(); }, nullptr},
        {"PasswordKey", [](const Settings&) { return fixed(kDefaultPasswordKey); }, nullptr},
        {"CustName", [](const Settings&) { return std::string(); }, nullptr},
        {"Calendar", [](const Settings&) { return fixed("YYYY/MM/DD"); }, nullptr},
        {"DateSep", [](const Settings&) { return fixed("/"); }, nullptr},
        {"AlertCommand", [](const Settings&) { return std::string(); }, nullptr},
        {"MetricsFile", [](const Settings&) { return std::string(); }, nullptr},
        {"PassWorkers", [](const Settings&) { return fixed("1"); },
         [](const std::string& v) { return wholeNumber(v, 1, 32); }},
    };
    return table;
}

namespace {

// Keys match without regard to case. A key that is not in the table throws, so raw, line, text and
// set refuse it too.
const SettingSpec& entryFor(const std::string& key) {
    for (const SettingSpec& s : settingTable())
        if (iequals(s.key, key)) return s;
    throw Error(kErrInvalidCall, "No setting " + key);
}

}  // namespace

Settings Settings::read(const std::string& iniFile, const std::string& progDir) {
    Settings s;
    s.file_ = iniFile;
    s.progDir_ = progDir;
    // Whether the file exists is recorded on its own, because readIniSection reports a missing
    // file as no problem.
    IniSection section = readIniSection(iniFile, "PARAM");
    s.values_ = std::move(section.values);
    s.problem_ = std::move(section.problem);
    s.exists_ = FileExists(iniFile);
    return s;
}

std::string Settings::raw(const std::string& key) const {
    // Called only to refuse unknown keys.
    entryFor(key);
    auto it = values_.find(toUpper(key));
    if (it == values_.end()) return {};
    std::string v = it->second;
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
    // Quotes keep what they hold, blanks and all.
    const std::string t = trim(v);
    // A value wrapped in quotes after trimming loses only the quotes. Any other value is returned
    // with only its trailing CR and LF removed.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return v;
}

std::string Settings::line(const std::string& key) const {
    entryFor(key);
    auto it = values_.find(toUpper(key));
    if (it == values_.end()) return {};
    std::string v = it->second;
    // Tabs and line ends become blanks before trimming, so the value fits on one line.
    for (char& c : v)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return trim(v);
}

std::string Settings::fallback(const std::string& key) const { return entryFor(key).fallback(*this); }

std::string Settings::text(const std::string& key) const {
    const SettingSpec& s = entryFor(key);
    std::string v = trim(raw(s.key));
    // A tab is a blank too in a hand-edited file.
    while (!v.empty() && (v.back() == '\t' || v.back() == ' ')) v.pop_back();
    while (!v.empty() && (v.front() == '\t' || v.front() == ' ')) v.erase(v.begin());
    // A value that is blank after trimming takes the table's default, so a DBPort of "   " gives
    // 1433 or 5432 depending on DBProvider.
    return v.empty() ? s.fallback(*this) : v;
}

long Settings::number(const std::string& key, long low, long high, std::string* problem) const {
    const std::string v = text(key);
    // An invalid value fills *problem and returns the default. For example, a LogMaxKB of "0"
    // checked against 1-1000000 returns 1000.
    if (const std::string why = wholeNumber(v, low, high); !why.empty()) {
        if (problem) *problem = why;
        return std::stol(fallback(key));
    }
    return std::stol(v);
}

bool Settings::sqlServer() const { return toUpper(text("DBProvider")) == "SQL"; }

void Settings::set(const std::string& key, const std::string& value) {
    // Stored under the table's spelling, upper-cased, the same way read() keys the values.
    values_[toUpper(entryFor(key).key)] = value;
    exists_ = true;
}

const Settings& settings(Session& session) {
    // Read on first use. Later calls return the same snapshot until reloadSettings replaces it.
    if (!session.settingsSlot) return reloadSettings(session);
    return *session.settingsSlot;
}

const Settings& reloadSettings(Session& session) {
    // The slot takes a new object. Sessions that share the old pointer, such as a pass's workers,
    // keep reading the old snapshot.
    session.settingsSlot = std::make_shared<Settings>(Settings::read(session.env.IniFile, session.env.progDir));
    return *session.settingsSlot;
}

std::string setting(Session& session, const std::string& key) { return settings(session).text(key); }

std::string settingDefault(Session& session, const std::string& key) { return settings(session).fallback(key); }

std::string settingProblem(const std::string& key, const std::string& value) {
    const SettingSpec& s = entryFor(key);
    // Empty stands for the default.
    if (trim(value).empty()) return {};
    return s.problem ? s.problem(trim(value)) : std::string();
}

namespace {
std::vector<std::pair<std::string, std::string>> writeToFile(
    Session& session, const std::vector<std::pair<std::string, std::string>>& values) {
    // Every value is checked before anything is written, so one bad value leaves the file
    // untouched.
    for (const auto& [key, value] : values)
        if (std::string why = settingProblem(key, value); !why.empty())
            throw Error(kErrInvalidCall, key + "=" + value + " " + why);
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& [key, value] : values) named.emplace_back(entryFor(key).key, value);
    // WriteIniKeys writes all the keys or none of them, so a failure here throws with nothing
    // changed.
    if (!WriteIniKeys(session.env.IniFile, "PARAM", named))
        throw Error(kErrPathFileAccess, "Cannot write the settings into " + session.env.IniFile);
    return named;
}
}  // namespace

void writeSettings(Session& session, const std::vector<std::pair<std::string, std::string>>& values) {
    // Makes sure the slot exists before set() is called on it. The snapshot changes only after the
    // file write succeeded.
    settings(session);
    for (const auto& [key, value] : writeToFile(session, values)) session.settingsSlot->set(key, value);
}

void writeSettingsToFile(Session& session, const std::vector<std::pair<std::string, std::string>>& values) {
    // The snapshot in memory stays as it is until settings are reloaded.
    writeToFile(session, values);
}

void writeSetting(Session& session, const std::string& key, const std::string& value) {
    writeSettings(session, {{key, value}});
}

}  // namespace kestro
