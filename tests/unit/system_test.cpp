// Platform helpers: the daily-time check, the password cipher, the
// single-instance lock and the per-user settings store.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "core/app/system.h"
#include "core/util/error.h"
#include "support/fixtures.h"

namespace kestro::test {
namespace {

struct CheckTimeCase {
    std::string in;
    bool emptyAllowed;
    bool ok;
    std::string out;      // the time afterwards
    std::string message;  // "" = left as it was
};

class CheckTimeTable : public ::testing::TestWithParam<CheckTimeCase> {};

TEST_P(CheckTimeTable, Checks) {
    const auto& c = GetParam();
    std::string time = c.in, message;
    // A good four-digit time is rewritten in place as HH:MM, and a refused one is left as given,
    // even one already holding a colon. message is set on each refusal except the empty input that
    // is not allowed, which fails with no message.
    EXPECT_EQ(CheckTime(time, message, c.emptyAllowed), c.ok);
    EXPECT_EQ(time, c.out);
    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Times, CheckTimeTable,
                         ::testing::Values(CheckTimeCase{"0930", false, true, "09:30", ""},
                                           CheckTimeCase{"0000", false, true, "00:00", ""},
                                           CheckTimeCase{"2359", false, true, "23:59", ""},
                                           CheckTimeCase{"2360", false, false, "2360", "分鐘要在0-59之間"},
                                           CheckTimeCase{"2400", false, false, "2400", "小時要在0-23之間"},
                                           CheckTimeCase{"12a4", false, false, "12a4", "請輸入四碼數字"},
                                           CheckTimeCase{"930", false, false, "930", "請輸入四碼數字"},
                                           CheckTimeCase{"09300", false, false, "09300", "請輸入四碼數字"},
                                           CheckTimeCase{"05:00", false, false, "05:00", "請輸入四碼數字"},
                                           CheckTimeCase{"", true, true, "", ""},
                                           CheckTimeCase{"", false, false, "", ""}));

// Enciphering twice with one key gives the text back, so the same call deciphers; any non-empty
// text comes out changed.
TEST(Encrypt, TwiceWithTheSameKeyGivesTheTextBack) {
    for (std::string text : {"", "IDSA", "p@ss w0rd", "密碼123"}) {
        std::string once = Encrypt(text, "K3stro");
        if (!text.empty()) {
            EXPECT_NE(once, text);
        }
        EXPECT_EQ(Encrypt(once, "K3stro"), text);
    }
}

TEST(Encrypt, KeyRepeatsOverTheText) {
    // Equal characters at positions one key length apart encipher alike.
    std::string once = Encrypt("aaaaaaa", "abc");
    EXPECT_EQ(once.substr(0, 3), once.substr(3, 3));
    EXPECT_EQ(once[0], '\0');  // 'a' ^ 'a'
}

// The lock belongs to a folder and lasts as long as the returned handle; reset ends the first
// holder, so a new acquire succeeds.
TEST(InstanceLock, SecondAcquireFailsWhileTheFirstLives) {
    TempDir dir;
    auto first = InstanceLock::acquire(dir.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceLock::acquire(dir.path()));

    TempDir other;
    EXPECT_TRUE(InstanceLock::acquire(other.path()));  // another folder is another program

    first.reset();
    EXPECT_TRUE(InstanceLock::acquire(dir.path()));
}

// No lock, and the reason: not "another one runs".
TEST(InstanceLock, AMissingFolderOrALinkAtTheLockIsRefused) {
    TempDir dir, outside;
    EXPECT_THROW(InstanceLock::acquire(dir.file("gone")), Error);
    // A symlink at Kestro.lock is refused and not followed, so its target outside the folder is
    // never created.
    std::filesystem::create_symlink(outside.file("x"), dir.file("Kestro.lock"));
    EXPECT_THROW(InstanceLock::acquire(dir.path()), Error);
    EXPECT_FALSE(std::filesystem::exists(outside.file("x")));
}

class UserSettings : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME points at a temporary folder, and TearDown restores or clears it, so the
    // tests never touch the real user's settings.
    void SetUp() override {
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) saved_ = x;
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    TempDir dir;

private:
    std::optional<std::string> saved_;
};

TEST_F(UserSettings, RoundTripUnderTheConfigurationFolder) {
    // A missing key reads as the given default, or as empty when none is given.
    EXPECT_EQ(getSetting("HQX", "Auto", "chkUseInvE"), "");
    EXPECT_EQ(getSetting("HQX", "Auto", "chkUseInvE", "N"), "N");

    saveSetting("HQX", "Auto", "chkUseInvE", "Y");
    saveSetting("Quorbel", "Kestro", "LastCheckTime", "2024/01/31 05:00:12");

    EXPECT_EQ(userSettingsFile("HQX"), dir.path() + "/kestro/HQX.ini");
    EXPECT_EQ(readBytes(dir.file("kestro/HQX.ini")), "[Auto]\r\nchkUseInvE=Y\r\n");
    // Section and key names match regardless of case.
    EXPECT_EQ(getSetting("HQX", "auto", "CHKUSEINVE"), "Y");
    EXPECT_EQ(getSetting("Quorbel", "Kestro", "LastCheckTime"), "2024/01/31 05:00:12");
    EXPECT_EQ(getSetting("Quorbel", "Other", "LastCheckTime"), "");
}

TEST_F(UserSettings, WithoutXdgTheHomeConfigurationFolderServes) {
    ::unsetenv("XDG_CONFIG_HOME");
    // HOME is saved and restored by hand, because the fixture restores only XDG_CONFIG_HOME.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir.path().c_str(), 1);

    EXPECT_EQ(userSettingsFile("HQX"), dir.path() + "/.config/kestro/HQX.ini");

    if (home.empty())
        ::unsetenv("HOME");
    else
        ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace kestro::test
