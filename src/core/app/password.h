#pragma once
// The settings page's kept password (LoginPWD): enciphered with Encrypt under
// a key that is itself a setting, and stored as hex digits, since the
// enciphered bytes may hold a NUL or a line end that an INI line cannot carry.
#include <string>

#include "core/app/session.h"

namespace kestro {

// The key used when the INI file names none (key PasswordKey).
inline constexpr const char* kDefaultPasswordKey = "Qb7#Kx";

// PasswordKey of section PARAM, else kDefaultPasswordKey.
std::string passwordKey(Session& session);

// The form written to LoginPWD: Encrypt(text, passwordKey(session)) as upper-case hex.
std::string storedPassword(Session& session, const std::string& text);

// The text back from LoginPWD. A value that is not hex (written by an
// installation that stored the enciphered bytes raw) is deciphered as it stands.
std::string readStoredPassword(Session& session, const std::string& stored);

}  // namespace kestro
