#pragma once
// Every key of Kestro.INI's [PARAM] section in one table: its default and
// its check. The file is read once into a Settings snapshot, per command and
// per scheduler tick that needs it; every reader of either program takes a
// missing or empty key through the table, and every write goes through its
// check and into the snapshot, so the window and kestro-cli cannot disagree.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class Session;
class Settings;

struct SettingSpec {
    const char* key;
    // The value a missing or empty key stands for (may depend on others,
    // as the port on the provider).
    std::function<std::string(const Settings&)> fallback;
    // Why a value cannot be used, or empty; null when any value goes.
    std::function<std::string(const std::string&)> problem;
    // The window writes the default into a new Kestro.INI.
    bool writtenAtFirstStart = false;
};

const std::vector<SettingSpec>& settingTable();

// Kestro.INI as it was read once.
class Settings {
public:
    Settings() = default;
    // The file's [PARAM] section. A file that cannot serve as settings (a
    // link, a pipe, too big, no section) leaves every key at its default
    // and says why in problem().
    static Settings read(const std::string& iniFile, const std::string& progDir);

    // The key's value, blanks trimmed; its default when missing or empty. A
    // value its check would refuse comes back as it is: its reader says why
    // and what it uses instead. Unknown keys throw error 5.
    std::string text(const std::string& key) const;
    // As written after "=", blanks kept (a password may hold them); a value
    // in double quotes without them. Empty when missing.
    std::string raw(const std::string& key) const;
    // As written after "=", blanks around it trimmed, quotes and all: a
    // command line whose quotes are its own. Empty when missing.
    std::string line(const std::string& key) const;
    // The default alone.
    std::string fallback(const std::string& key) const;
    // A whole number between low and high, else the default; why not in problem.
    long number(const std::string& key, long low, long high, std::string* problem = nullptr) const;
    bool sqlServer() const;

    const std::string& file() const { return file_; }
    const std::string& progDir() const { return progDir_; }
    // Why the file cannot serve as settings, or empty.
    const std::string& problem() const { return problem_; }
    bool fileExists() const { return exists_; }

    // The snapshot after a write.
    void set(const std::string& key, const std::string& value);

private:
    std::map<std::string, std::string> values_;  // upper-cased key → as written
    std::string file_, progDir_, problem_;
    bool exists_ = false;
};

// The session's snapshot, read at its first use.
const Settings& settings(Session& session);
// Read anew: at the start of a command, and at a scheduler tick that works.
const Settings& reloadSettings(Session& session);

// settings(session).text(key), settings(session).fallback(key).
std::string setting(Session& session, const std::string& key);
std::string settingDefault(Session& session, const std::string& key);
// Why the value cannot be kept under the key, or empty.
std::string settingProblem(const std::string& key, const std::string& value);
// Writes the value after its check (error 5 with the problem); the snapshot
// follows. A write that fails throws error 75.
void writeSetting(Session& session, const std::string& key, const std::string& value);
// Several values, all checked before any is written: all or nothing.
void writeSettings(Session& session, const std::vector<std::pair<std::string, std::string>>& values);
// The same into Kestro.INI alone, the snapshot left as it is: written while
// another thread reads the snapshot (the window's page while the engine
// works), taken at its next reading.
void writeSettingsToFile(Session& session, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace kestro
