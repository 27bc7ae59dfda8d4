#pragma once
// Every key of Kestro.INI's [PARAM] section in one table: its default and
// its check. The window's first start writes these defaults, and every reader
// of either program takes a missing or empty key through them, so the window
// and kestro-cli cannot disagree on one.
#include <functional>
#include <string>
#include <vector>

namespace kestro {

class Session;

struct SettingSpec {
    const char* key;
    // The value a missing or empty key stands for (may depend on others,
    // as the port on the provider).
    std::function<std::string(Session&)> fallback;
    // Why a value cannot be used, or empty; null when any value goes.
    std::function<std::string(const std::string&)> problem;
    // The window writes the default into a new Kestro.INI.
    bool writtenAtFirstStart = false;
};

const std::vector<SettingSpec>& settingTable();

// The key's value, blanks trimmed; its default when missing or empty. A
// value its check would refuse comes back as it is: its reader says why
// and what it uses instead. Unknown keys throw error 5.
std::string setting(Session& session, const std::string& key);
// The default alone.
std::string settingDefault(Session& session, const std::string& key);
// Why the value cannot be kept under the key, or empty.
std::string settingProblem(const std::string& key, const std::string& value);
// Writes the value after its check; throws error 5 with the problem.
void writeSetting(Session& session, const std::string& key, const std::string& value);

}  // namespace kestro
