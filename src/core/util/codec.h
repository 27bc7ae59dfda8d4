#pragma once
// The ANSI code page of every file the program reads or writes: CP950 (Big5).
// Text lives in memory as UTF-8.
#include <string>
#include <string_view>

namespace kestro {

// UTF-8 to CP950 bytes; a character CP950 cannot hold becomes "?".
std::string toAnsi(std::string_view utf8);
// CP950 bytes to UTF-8; a byte sequence that is not CP950 becomes "?".
std::string fromAnsi(std::string_view ansi);
// Whether the bytes are CP950 text throughout (no sequence that would
// become "?").
bool isAnsi(std::string_view bytes);
// Width of a text in CP950 bytes (ASCII 1, a Chinese character 2).
size_t ansiWidth(std::string_view utf8);

// UTF-8 to UTF-16 (outside the BMP as surrogate pairs); a malformed
// sequence becomes "?". And back; a lone surrogate is written as it stands.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Whether the bytes are well-formed UTF-8 throughout (no overlong form, no
// surrogate, nothing past U+10FFFF).
bool isUtf8(std::string_view bytes);

// Number of bytes of the UTF-8 sequence that starts with byte c (1 for a stray byte).
size_t utf8SeqLen(unsigned char c);

}  // namespace kestro
