#pragma once
// INI files in CP950: sections and keys are not case-sensitive, values are cut
// at 255 characters, lines the program does not touch are kept as they are.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// An INI file larger than this is refused: settings are a few hundred bytes.
constexpr size_t kMaxIniBytes = 1 << 20;

// A section read once: each key (upper-cased) with its value as written
// after "=" (blanks kept, cut at 255 characters), and what keeps the file
// from serving as the program's settings (see iniProblem).
struct IniSection {
    std::map<std::string, std::string> values;
    std::string problem;
};
IniSection readIniSection(const std::string& file, const std::string& section);

// The key's value, or the empty text when the file, section or key is missing.
std::string ReadIni(const std::string& file, const std::string& section, const std::string& key);

// What keeps the file from being read as the program's settings: empty when
// it reads well or is missing (every setting then takes its default). Tells
// an unreadable file, a UTF-8 byte-order mark, and a file without the section.
std::string iniProblem(const std::string& file, const std::string& section = "PARAM");

// Writes or replaces the key, creating the section or the file as needed.
// A file created here is readable by its owner only. Failures are ignored;
// the result says whether the write happened.
bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value);
// Several keys in one write: all of them or none.
bool WriteIniKeys(const std::string& file, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace kestro
