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
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            pos = in.size() - srcLeft;
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL (truncated sequence at the end).
                out.push_back('?');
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

Converter& toCp950() {
    static Converter c("CP950", "UTF-8");
    return c;
}
Converter& fromCp950() {
    static Converter c("UTF-8", "CP950");
    return c;
}

}  // namespace

size_t utf8SeqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

std::string toAnsi(std::string_view utf8) {
    return toCp950().run(utf8, [](std::string_view in, size_t pos) {
        size_t n = utf8SeqLen(static_cast<unsigned char>(in[pos]));
        return n <= in.size() - pos ? n : in.size() - pos;
    });
}

std::string fromAnsi(std::string_view ansi) {
    return fromCp950().run(ansi, [](std::string_view in, size_t pos) {
        // A lead byte with an unusable trail byte: drop both only when the
        // trail is not itself ASCII, so following text survives.
        unsigned char c = static_cast<unsigned char>(in[pos]);
        if (c >= 0x81 && pos + 1 < in.size() && static_cast<unsigned char>(in[pos + 1]) >= 0x40 &&
            static_cast<unsigned char>(in[pos + 1]) >= 0x80)
            return size_t{2};
        return size_t{1};
    });
}

size_t ansiWidth(std::string_view utf8) { return toAnsi(utf8).size(); }

}  // namespace kestro
