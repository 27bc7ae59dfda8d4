// The settings page's kept password: hex in the INI file, under a key that
// is a setting of its own.
#include <gtest/gtest.h>

#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/password.h"
#include "core/app/system.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

class Password : public ProgramTest {};

TEST_F(Password, ReadsBackWhatWasStoredEvenWhereACharacterEqualsTheKeys) {
    // Position 1 holds the key's own first character: enciphered, a NUL.
    const std::string key = kDefaultPasswordKey;
    for (std::string text :
         {std::string(""), key.substr(0, 1) + "x", key, std::string("p@ss\nw0rd"), std::string("密碼123")}) {
        std::string stored = storedPassword(session, text);
        EXPECT_EQ(stored.find('\0'), std::string::npos);
        WriteIni(session.env.IniFile, "PARAM", "LoginPWD", stored);
        EXPECT_EQ(readStoredPassword(session, ReadIni(session.env.IniFile, "PARAM", "LoginPWD")), text) << text;
    }
}

TEST_F(Password, StoredFormIsHexOfTheCipherUnderTheDefaultKey) {
    EXPECT_EQ(passwordKey(session), "Qb7#Kx");
    // 'Q' ^ 'Q' = 00, 'A' ^ 'b' = 23.
    EXPECT_EQ(storedPassword(session, "QA"), "0023");
}

TEST_F(Password, KeyIsASetting) {
    writeIniKey(session, "PasswordKey", "Other1");
    EXPECT_EQ(passwordKey(session), "Other1");
    EXPECT_EQ(storedPassword(session, "O"), "00");
    EXPECT_EQ(readStoredPassword(session, "00"), "O");
}

TEST_F(Password, RawEncipheredValueIsStillRead) {
    std::string raw = Encrypt("xyz", kDefaultPasswordKey);  // no NUL, not hex
    EXPECT_EQ(readStoredPassword(session, raw), "xyz");
}

}  // namespace
}  // namespace kestro::test
