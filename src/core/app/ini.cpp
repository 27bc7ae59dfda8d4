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
bool readLines(const std::string& file, std::vector<std::string>& lines, std::vector<std::string>* raw) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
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

bool keyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = trimWs(line);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trimWs(std::string_view(line).substr(0, eq));
    value = trimWs(std::string_view(line).substr(eq + 1));
    return true;
}

}  // namespace

std::string iniProblem(const std::string& file, const std::string& section) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return "cannot be read: " + std::string(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return "cannot be read: it is not a file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot be read: " + std::string(std::strerror(errno));
    char head[3] = {};
    in.read(head, sizeof head);
    // The mark would stick to the first line, and its section would not be found.
    if (in.gcount() == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0)
        return "starts with a UTF-8 byte-order mark; it is read as Big5 (CP950) text without one";
    std::vector<std::string> lines;
    readLines(file, lines, nullptr);
    for (const auto& line : lines) {
        std::string name;
        if (sectionName(line, name) && iequals(name, section)) return {};
    }
    return "has no [" + section + "] section";
}

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key) {
    std::vector<std::string> lines;
    if (!readLines(file, lines, nullptr)) return {};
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

bool WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
    std::vector<std::string> lines, raw;  // raw is empty for lines written here
    bool existed = readLines(file, lines, &raw);
    // There but unreadable: writing now would replace it with this key alone.
    if (!existed && ::access(file.c_str(), F_OK) == 0) return false;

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
    if (!done) {
        if (sectionEnd >= 0) {
            lines.insert(lines.begin() + sectionEnd, entry);
            raw.insert(raw.begin() + sectionEnd, std::string());
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
            raw.resize(lines.size());
        }
    }

    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (raw[i].empty()) {
            bytes += toAnsi(lines[i] + "\r\n");
        } else {
            bytes += raw[i];
            if (raw[i].back() != '\n' && i + 1 < lines.size()) bytes += "\r\n";
        }
    }

    // Write beside the file and rename, so a crash never leaves half an INI.
    mode_t mode = 0600;
    struct stat st {};
    if (existed && ::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::string tmp;
    int fd = -1;
    try {
        fd = createTempBeside(file, tmp, 0600);
    } catch (const Error&) {
        return false;
    }
    ::fchmod(fd, mode);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        off += static_cast<size_t>(w);
    }
    // Flushed before the rename and the folder after it, as every other
    // file: a power cut must not leave an empty INI behind the new name.
    if (::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::close(fd) != 0 || std::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    try {
        syncFolder(GetPath(file).empty() ? std::string(".") : GetPath(file));
    } catch (...) {
        // The rename stands; only its durability is unconfirmed.
    }
    return true;
}

}  // namespace kestro
