#include "core/app/ini.h"

#include "core/util/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/util/codec.h"
#include "core/util/error.h"
#include "core/util/fileio.h"
#include "core/util/text.h"

namespace kestro {

namespace {

constexpr size_t kMaxValueChars = 255;

std::string trimWs(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Splits the file into lines, decoded for matching; `raw` gets each line's
// bytes as read, line end included, so that lines left alone are written
// back unchanged even when they are not CP950. ("\n" is never a trail byte.)
void splitLines(const std::string& bytes, std::vector<std::string>& lines, std::vector<std::string>* raw) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
        std::string line = fromAnsi(std::string_view(bytes).substr(pos, end - pos));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
        if (raw) raw->push_back(bytes.substr(pos, end - pos));
        pos = end;
    }
}

// Throws when the file is there but cannot serve (no regular file, too big).
bool readLines(const std::string& file, std::vector<std::string>& lines, std::vector<std::string>* raw) {
    std::string bytes;
    if (!readFileIfPresent(file, kMaxIniBytes, bytes)) return false;
    splitLines(bytes, lines, raw);
    return true;
}

// "[name]" → name; anything else → no section header.
bool sectionName(const std::string& line, std::string& name) {
    std::string t = trimWs(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trimWs(std::string_view(t).substr(1, close - 1));
    return true;
}

// asWritten keeps the value's blanks: what follows "=" to the line's end.
bool keyOf(const std::string& line, std::string& key, std::string& value, bool asWritten = false) {
    std::string t = trimWs(line);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trimWs(std::string_view(line).substr(0, eq));
    value = asWritten ? line.substr(eq + 1) : trimWs(std::string_view(line).substr(eq + 1));
    return true;
}

std::string sectionProblem(const std::string& bytes, const std::vector<std::string>& lines, const std::string& section);

}  // namespace

IniSection readIniSection(const std::string& file, const std::string& section) {
    IniSection out;
    std::string bytes;
    try {
        if (!readFileIfPresent(file, kMaxIniBytes, bytes)) return out;
    } catch (const Error& e) {
        out.problem = "cannot be read: " + e.description();
        return out;
    }
    std::vector<std::string> lines;
    splitLines(bytes, lines, nullptr);
    out.problem = sectionProblem(bytes, lines, section);
    bool inSection = false;
    for (const auto& line : lines) {
        std::string name, k, v;
        if (sectionName(line, name)) {
            inSection = iequals(name, section);
            continue;
        }
        // The first of a key counts, as ReadIni reads it.
        if (inSection && keyOf(line, k, v, true)) out.values.emplace(toUpper(k), leftChars(v, kMaxValueChars));
    }
    return out;
}

std::string iniProblem(const std::string& file, const std::string& section) {
    std::vector<std::string> lines;
    std::string bytes;
    try {
        if (!readFileIfPresent(file, kMaxIniBytes, bytes)) return {};
    } catch (const Error& e) {
        return "cannot be read: " + e.description();
    }
    splitLines(bytes, lines, nullptr);
    return sectionProblem(bytes, lines, section);
}

namespace {

std::string sectionProblem(const std::string& bytes, const std::vector<std::string>& lines,
                           const std::string& section) {
    // The mark would stick to the first line, and its section would not be found.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return "starts with a UTF-8 byte-order mark; it is read as Big5 (CP950) text without one";
    for (const auto& line : lines) {
        std::string name;
        if (sectionName(line, name) && iequals(name, section)) return {};
    }
    return "has no [" + section + "] section";
}

}  // namespace

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key) {
    std::vector<std::string> lines;
    try {
        if (!readLines(file, lines, nullptr)) return {};
    } catch (const Error&) {
        return {};  // iniProblem says why
    }
    bool inSection = false;
    for (const auto& line : lines) {
        std::string name, k, v;
        if (sectionName(line, name)) {
            inSection = iequals(name, section);
            continue;
        }
        if (inSection && keyOf(line, k, v) && iequals(k, key)) return leftChars(v, kMaxValueChars);
    }
    return {};
}

namespace {

// Puts key=value into the lines: over the key's line, else at the end of
// the section, else in a new section at the end.
void setKey(std::vector<std::string>& lines, std::vector<std::string>& raw, const std::string& section,
            const std::string& key, const std::string& value) {
    // A value is one line: line ends inside it would make new keys.
    std::string clean;
    for (char c : value) clean += (c == '\r' || c == '\n') ? ' ' : c;
    std::string entry = key + "=" + clean;

    bool inSection = false, done = false;
    long sectionEnd = -1;  // index after the last line of the wanted section
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string name, k, v;
        if (sectionName(lines[i], name)) {
            if (inSection) break;
            inSection = iequals(name, section);
            if (inSection) sectionEnd = static_cast<long>(i) + 1;
            continue;
        }
        if (!inSection) continue;
        if (keyOf(lines[i], k, v) && iequals(k, key)) {
            lines[i] = entry;
            raw[i].clear();
            done = true;
        } else if (!trimWs(lines[i]).empty()) {
            sectionEnd = static_cast<long>(i) + 1;
        }
    }
    if (done) return;
    if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, entry);
        raw.insert(raw.begin() + sectionEnd, std::string());
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
        raw.resize(lines.size());
    }
}

}  // namespace

bool WriteIni(const std::string& file, const std::string& section, const std::string& key, const std::string& value) {
    return WriteIniKeys(file, section, {{key, value}});
}

bool WriteIniKeys(const std::string& file, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> lines, raw;  // raw is empty for lines written here
    bool existed = false;
    try {
        existed = readLines(file, lines, &raw);
    } catch (const Error&) {
        // There but unreadable: writing now would replace it with these keys alone.
        return false;
    }
    for (const auto& [key, value] : values) setKey(lines, raw, section, key, value);

    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (raw[i].empty()) {
            bytes += toAnsi(lines[i] + "\r\n");
        } else {
            bytes += raw[i];
            if (raw[i].back() != '\n' && i + 1 < lines.size()) bytes += "\r\n";
        }
    }

    // Written beside the file and renamed, so a crash never leaves half an
    // INI; a file made here is its owner's alone (it may hold the password).
    mode_t mode = 0600;
    struct stat st {};
    if (existed && ::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
    try {
        replaceFileAtomically(file, bytes, mode);
    } catch (const Error&) {
        return false;
    }
    return true;
}

}  // namespace kestro
