/*
 * Hex-encodes the enciphered login password, and decodes it back before deciphering with the same
 * key.
 */
#include "core/app/password.h"

#include <cctype>

#include "core/app/env.h"
#include "core/app/session.h"
#include "core/app/settings.h"
#include "core/app/system.h"

namespace kestro {

namespace {

// The empty text passes this test and decodes to no bytes.
bool isHexText(const std::string& s) {
    if (s.size() % 2 != 0) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Called only on characters that isHexText has already accepted.
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

}  // namespace

std::string passwordKey(Session& session) { return setting(session, "PasswordKey"); }

std::string storedPassword(Session& session, const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string bytes = Encrypt(text, passwordKey(session));
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

std::string readStoredPassword(Session& session, const std::string& stored) {
    // A raw value that happens to be of even length and made only of hex digits is read as hex.
    if (!isHexText(stored)) return Encrypt(stored, passwordKey(session));
    std::string bytes;
    bytes.reserve(stored.size() / 2);
    for (size_t i = 0; i < stored.size(); i += 2)
        bytes += static_cast<char>(hexValue(stored[i]) * 16 + hexValue(stored[i + 1]));
    // Encrypt is applied to the decoded bytes under the same key that storedPassword used.
    return Encrypt(bytes, passwordKey(session));
}

}  // namespace kestro
