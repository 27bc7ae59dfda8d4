/*
 * Shared test scaffolding. It builds dates for the injectable clock and writes INI keys directly.
 * ProgramTest points a Session at a throwaway folder and puts the working directory back
 * afterwards. The error-log helpers check the six-line entry layout, or produce it. errEntryBytes
 * uses the same stamp as fixedMoment, so its output compares byte for byte with what is logged
 * under the fixed clock.
 */
#include "support/fixtures.h"

#include "core/app/ini.h"
#include "core/app/settings.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "core/util/codec.h"
#include "core/app/session.h"

namespace kestro::test {

DateTime at(int year, int month, int day, int hour, int minute, int second) {
    DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

DateTime fixedMoment() { return at(2024, 1, 31, 23, 59, 58); }

// Reloading is required, because without it the session keeps serving the values it read before
// the write.
void writeIniKey(Session& session, const std::string& key, const std::string& value) {
    WriteIni(session.env.IniFile, "PARAM", key, value);
    reloadSettings(session);
}

// The working directory is saved first, because start-up changes it and TearDown must return to
// it.
void ProgramTest::SetUp() {
    savedCwd_ = std::filesystem::current_path().string();
    Env& fresh = session.env;
    fresh.progDir = dir.path();
    fresh.IniFile = dir.file("Kestro.INI");
    fresh.LogFile = dir.file("Kestro.LOG");
    fresh.ErrFile = dir.file("Kestro.ERR");
    session.setClock([] { return fixedMoment(); });
    session.setOperator(&rec);
}

void ProgramTest::TearDown() {
    // A failed return is recorded as a test failure and not thrown, so later tests still run.
    if (::chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
}

std::vector<ErrEntry> errEntries(const std::string& bytes) {
    static const std::string kStamp = "**記錄時間 - ", kTag = "處理程序: (",
                             kCode = "執行錯誤, 代碼: ", kMsg = "訊息: ", kIndent = "     ";
    // The bytes are converted from the ANSI code page first, so the Chinese prefixes below can be
    // matched as text.
    std::string text = fromAnsi(bytes);
    std::vector<ErrEntry> entries;
    size_t pos = 0;
    // Returns one line without its CRLF. It returns false when no CRLF remains, which marks a torn
    // last entry.
    auto line = [&](std::string& out) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) return false;
        out = text.substr(pos, end - pos);
        pos = end + 2;
        return true;
    };
    auto starts = [](const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; };
    while (pos < text.size()) {
        std::string l[6];
        for (auto& x : l)
            if (!line(x)) {
                ADD_FAILURE() << "torn error-log entry at byte " << pos << ":\n" << text;
                return entries;
            }
        bool ok = starts(l[0], kStamp) && l[0].back() == ' ' && starts(l[1], kTag) && l[1].back() == ')' &&
                  starts(l[2], kCode) && l[3] == kMsg && starts(l[4], kIndent) && l[5].empty();
        if (!ok) {
            ADD_FAILURE() << "error-log entry out of layout:\n" << text;
            return entries;
        }
        // The stamp drops its trailing blank and the tag drops its closing parenthesis. The code
        // keeps its leading blank.
        entries.push_back({l[0].substr(kStamp.size(), l[0].size() - kStamp.size() - 1),
                           l[1].substr(kTag.size(), l[1].size() - kTag.size() - 1), l[2].substr(kCode.size()),
                           l[4].substr(kIndent.size())});
    }
    return entries;
}

std::string errEntryBytes(const std::string& tag, long number, const std::string& description) {
    // Non-negative numbers get a leading blank: 5 becomes " 5" and -5 stays "-5".
    std::string code = (number >= 0 ? " " : "") + std::to_string(number);
    return big5(
        "**記錄時間 - 24/01/31, 23:59:58 \r\n"
        "處理程序: (" +
        tag +
        ")\r\n"
        "執行錯誤, 代碼: " +
        code +
        "\r\n"
        "訊息: \r\n"
        "     " +
        description +
        "\r\n"
        "\r\n");
}

}  // namespace kestro::test
