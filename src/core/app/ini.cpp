#include "core/app/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/util/codec.h"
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

bool readLines(const std::string& file, std::vector<std::string>& lines, bool& endsWithNewline) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = fromAnsi(ss.str());
    endsWithNewline = text.empty() || text.back() == '\n';
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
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

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key) {
    std::vector<std::string> lines;
    bool nl = true;
    if (!readLines(file, lines, nl)) return {};
    bool inSection = false;
    for (const auto& line : lines) {
        std::string name, k, v;
        if (sectionName(line, name)) {
            inSection = IEquals(name, section);
            continue;
        }
        if (inSection && keyOf(line, k, v) && IEquals(k, key)) return LeftChars(v, kMaxValueChars);
    }
    return {};
}

bool WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
    std::vector<std::string> lines;
    bool endsWithNewline = true;
    bool existed = readLines(file, lines, endsWithNewline);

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
            inSection = IEquals(name, section);
            if (inSection) sectionEnd = static_cast<long>(i) + 1;
            continue;
        }
        if (!inSection) continue;
        if (keyOf(lines[i], k, v) && IEquals(k, key)) {
            lines[i] = entry;
            done = true;
        } else if (!trimWs(lines[i]).empty()) {
            sectionEnd = static_cast<long>(i) + 1;
        }
    }
    if (!done) {
        if (sectionEnd >= 0) {
            lines.insert(lines.begin() + sectionEnd, entry);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        }
    }

    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    std::string bytes = toAnsi(text);

    // Write beside the file and rename, so a crash never leaves half an INI.
    std::string tmp = file + ".tmp";
    mode_t mode = 0600;
    struct stat st {};
    if (existed && ::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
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
    if (::close(fd) != 0 || std::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace kestro
