#include "core/util/text.h"

#include <algorithm>
#include <cctype>

#include "core/util/codec.h"

namespace kestro {

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string toUpper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string toLower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool iequals(std::string_view a, std::string_view b) { return toUpper(a) == toUpper(b); }

std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (true) {
        size_t f = s.find(sep, pos);
        if (f == std::string_view::npos) {
            parts.emplace_back(s.substr(pos));
            return parts;
        }
        parts.emplace_back(s.substr(pos, f - pos));
        pos = f + sep.size();
    }
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t f = s.find(from, pos);
        if (f == std::string_view::npos) break;
        out.append(s.substr(pos, f - pos));
        out.append(to);
        pos = f + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

bool csvFields(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    size_t i = 0;
    while (true) {
        field.clear();
        // Blanks before an opening quote are no part of the field.
        size_t lead = i;
        while (lead < line.size() && line[lead] == ' ') ++lead;
        if (lead < line.size() && line[lead] == '"') {
            i = lead + 1;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (!closed) return false;
            // Anything between the closing quote and the comma stays, as spreadsheets keep it.
            while (i < line.size() && line[i] != ',') field += line[i++];
        } else {
            while (i < line.size() && line[i] != ',') field += line[i++];
        }
        fields.push_back(field);
        if (i >= line.size()) return true;
        ++i;  // the comma
    }
}

std::string QuotStr(std::string_view value) { return "'" + replaceAll(trim(value), "'", "''") + "'"; }
std::string QuotExact(std::string_view value) { return "'" + replaceAll(value, "'", "''") + "'"; }

size_t charCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += utf8SeqLen(static_cast<unsigned char>(s[i]))) ++n;
    return n;
}

std::string leftChars(std::string_view s, size_t n) {
    size_t i = 0;
    while (i < s.size() && n > 0) {
        i += utf8SeqLen(static_cast<unsigned char>(s[i]));
        --n;
    }
    return std::string(s.substr(0, std::min(i, s.size())));
}

std::string rightChars(std::string_view s, size_t n) {
    size_t count = charCount(s);
    if (n >= count) return std::string(s);
    size_t skip = count - n, i = 0;
    while (skip-- > 0) i += utf8SeqLen(static_cast<unsigned char>(s[i]));
    return std::string(s.substr(i));
}

std::string printable(std::string_view bytes, size_t limit) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n = std::min(utf8SeqLen(c), bytes.size() - i);
        std::string piece;
        if (c == '\n') {
            piece = "\\n";
        } else if (c == '\\') {
            piece = "\\\\";
        } else if (c >= 0x20 && c != 0x7F && (c < 0x80 || (n > 1 && isUtf8(bytes.substr(i, n))))) {
            // U+0080 to U+009F are controls too (a terminal takes U+009B as an escape).
            if (c != 0xC2 || static_cast<unsigned char>(bytes[i + 1]) >= 0xA0) piece = bytes.substr(i, n);
        }
        if (piece.empty()) {
            static const char hex[] = "0123456789abcdef";
            n = 1;
            piece = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
        }
        if (out.size() + piece.size() > limit) return out + "...";
        out += piece;
        i += n;
    }
    return out;
}

std::string GetFileName(std::string_view path) {
    size_t p = path.find_last_of("/\\");
    if (p == std::string_view::npos || p == 0) return std::string(path);
    return std::string(path.substr(p + 1));
}

std::string GetPath(std::string_view path) {
    size_t p = path.find_last_of("/\\");
    if (p == std::string_view::npos) return {};
    return std::string(path.substr(0, p));
}

std::string GetFileNameNoExt(std::string_view path) {
    size_t p = path.rfind('.');
    if (path.empty() || p == std::string_view::npos) return std::string(path);
    return std::string(path.substr(0, p));
}

namespace {

// The first `width` bytes of the CP950 form, never ending inside a character.
std::string cutAnsi(std::string_view value, size_t width) {
    std::string ansi = toAnsi(value);
    if (ansi.size() <= width) return ansi;
    size_t i = 0;
    while (i < ansi.size()) {
        size_t len = static_cast<unsigned char>(ansi[i]) >= 0x81 ? 2 : 1;
        if (i + len > width) break;
        i += len;
    }
    return ansi.substr(0, i);
}

}  // namespace

std::string PadRight(std::string_view value, size_t width) {
    std::string ansi = cutAnsi(value, width);
    return fromAnsi(ansi) + std::string(width - ansi.size(), ' ');
}

std::string PadLeft(std::string_view value, size_t width) {
    std::string ansi = cutAnsi(value, width);
    return std::string(width - ansi.size(), ' ') + fromAnsi(ansi);
}

std::string StripQuotes(std::string_view f) {
    if (charCount(f) < 2) return std::string(f);
    if (f == "''") return {};
    std::string_view r = f;
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    if (isQuote(r.front())) r.remove_prefix(1);
    if (!r.empty() && isQuote(r.back())) r.remove_suffix(1);
    if (r.empty()) return std::string(f);
    return std::string(r);
}

}  // namespace kestro
