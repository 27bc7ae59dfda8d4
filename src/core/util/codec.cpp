/*
 * Converts text between UTF-8 in memory and CP950 bytes through two process-wide iconv converters,
 * and between UTF-8 and UTF-16 by hand. toAnsi, fromAnsi and isAnsi pass pure ASCII through
 * unchanged and otherwise call Converter::run, each with its own rule for how many bytes to skip
 * after a sequence the target cannot take. Each converter is built on its first use and is reset
 * at the start of every run, so no state from one call reaches the next. isUtf8 and utf8SeqLen
 * classify UTF-8 bytes without converting them.
 */
#include "core/util/codec.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace kestro {

namespace {

// One converter per direction, shared by the whole process. The engine is
// single-threaded, but a mutex costs nothing and keeps helpers thread-safe.
class Converter {
public:
    // Throws when iconv has no converter for the pair, so the first toCp950 or fromCp950 call
    // fails with this exception.
    Converter(const char* to, const char* from) {
        cd_ = iconv_open(to, from);
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }

    // Converts; on a sequence the target cannot hold, writes "?" and skips
    // `skip(pos)` input bytes.
    template <typename Skip>
    std::string run(std::string_view in, Skip skip) {
        std::lock_guard<std::mutex> lock(mu_);
        // Returns the converter to its initial state, so an earlier run that stopped mid-sequence
        // cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(in.size() * 2 + 8);
        char buf[1024];
        size_t pos = 0;
        while (pos < in.size()) {
            char* src = const_cast<char*>(in.data()) + pos;
            size_t srcLeft = in.size() - pos;
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            // iconv advances src and dst until the input ends, the 1024-byte buffer fills (E2BIG)
            // or a bad sequence stops it; whatever it wrote is appended before the error is
            // checked.
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            // The new position comes from what iconv left unread: 10 input bytes with srcLeft 4
            // gives pos 6.
            pos = in.size() - srcLeft;
            if (r == static_cast<size_t>(-1)) {
                // A full buffer is not a failure; the loop resumes at pos with an empty buffer.
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL (truncated sequence at the end).
                out.push_back('?');
                // Each skip lambda given here returns at least 1, so the loop always moves past
                // the bad bytes instead of failing on them again.
                pos += skip(in, pos);
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
    std::mutex mu_;
};

// A function-local static, so iconv_open runs, and can throw, only when CP950 is first needed.
Converter& toCp950() {
    static Converter c("CP950", "UTF-8");
    return c;
}
Converter& fromCp950() {
    static Converter c("UTF-8", "CP950");
    return c;
}

}  // namespace

// Reads only the lead byte: 0xE4 gives 3, while a continuation byte or 0xF8 and above gives 1, so
// callers always advance.
size_t utf8SeqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

namespace {
// CP950 keeps ASCII as it is; most of a record is ASCII.
bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
}  // namespace

std::string toAnsi(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return toCp950().run(utf8, [](std::string_view in, size_t pos) {
        // Skips the whole character CP950 lacks, clamped to the bytes left: a 3-byte lead with one
        // byte left skips just 1.
        size_t n = utf8SeqLen(static_cast<unsigned char>(in[pos]));
        return n <= in.size() - pos ? n : in.size() - pos;
    });
}

std::string fromAnsi(std::string_view ansi) {
    if (isAscii(ansi)) return std::string(ansi);
    return fromCp950().run(ansi, [](std::string_view in, size_t pos) {
        // A lead byte with an unusable trail byte: drop both only when the
        // trail is not itself ASCII, so following text survives.
        unsigned char c = static_cast<unsigned char>(in[pos]);
        // 0x81 followed by 0xA0 drops both bytes; 0x81 followed by 'A' drops only 0x81, so 'A' is
        // converted next.
        if (c >= 0x81 && pos + 1 < in.size() && static_cast<unsigned char>(in[pos + 1]) >= 0x40 &&
            static_cast<unsigned char>(in[pos + 1]) >= 0x80)
            return size_t{2};
        return size_t{1};
    });
}

bool isAnsi(std::string_view bytes) {
    if (isAscii(bytes)) return true;
    bool ok = true;
    // Converts only to learn whether the lambda is ever called; the output is discarded.
    fromCp950().run(bytes, [&](std::string_view, size_t) {
        ok = false;
        return size_t{1};
    });
    return ok;
}

size_t ansiWidth(std::string_view utf8) { return toAnsi(utf8).size(); }

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c >> 3) == 0x1E) {
            cp = c & 0x07;
            n = 4;
        } else {
            out.push_back(u'?');
            ++i;
            continue;
        }
        if (i + n > s.size()) {
            out.push_back(u'?');
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // On a bad continuation byte only the lead is dropped and the next byte is tried as a
        // start, so E4 41 gives '?' then 'A'.
        i += ok ? n : 1;
        if (!ok) {
            out.push_back(u'?');
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view w) {
    const size_t len = w.size();
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        char32_t cp = w[i];
        // A high surrogate joins the next unit only when that is a low surrogate; a lone one falls
        // through to the three-byte form.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < len && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Unlike toUtf16, rejects the lead bytes C0, C1 and F5 to FF, and any stray continuation byte.
bool isUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        const unsigned char c = b(0);
        size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
        if (n == 0 || i + n > bytes.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((b(k) & 0xC0) != 0x80) return false;
        // The second byte's range rules out overlong forms, surrogates and
        // code points past U+10FFFF.
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F) || (c == 0xF0 && b(1) < 0x90) ||
            (c == 0xF4 && b(1) > 0x8F))
            return false;
        i += n;
    }
    return true;
}

}  // namespace kestro
