// A data folder or a program folder with links and pipes put in it: the
// program refuses them by name, writes nothing outside its folders, never
// hangs, and once they are gone delivers every file of the day once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>

#include "support/clirun.h"
#include "support/handoff_world.h"
#include "support/pgdb.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Every file of the day in its archive once, nothing loose, ERPLog OK.
void expectDayDeliveredOnce(const StoreDayWorld& w) {
    Archived a = archivedBelow(w.data);
    EXPECT_EQ(a.count.size(), 10u);
    for (const auto& [name, n] : a.count) EXPECT_EQ(n, 1) << name;
    EXPECT_EQ(w.hqx.scalar("select remark from erplog where storeid = 'A001' and opdate = '2016-05-06'"), "OK");
    expectNothingLoose(w.data);
}

std::string everythingBelow(const std::string& folder) {
    std::string names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names += e.path().string() + "\n";
    return names;
}

struct Case {
    const char* what;
    // Puts the thing in place; `outside` is a folder the program must not touch.
    std::function<void(StoreDayWorld&, const std::string& outside)> plant;
    // The name of what was planted, relative to the program folder.
    const char* planted;
    // Whether the pass must fail while it is there (a log that cannot be
    // written does not fail the day).
    bool passFails;
};

const Case kCases[] = {
    {"the journal folder is a link to another folder",
     [](StoreDayWorld& w, const std::string& out) {
         writeBytes(out + "/day-1-2-3.txt", "mark=day\r\n");
         writeBytes(out + "/notes.txt", "mine\r\n");
         fs::create_symlink(out, w.data + "/.handoff");
     },
     "data/.handoff", true},
    {"a dangling link at the day's sales file",
     [](StoreDayWorld& w, const std::string& out) {
         fs::create_symlink(out + "/leak.txt", w.data + "/TXS0116050601.txt");
     },
     "data/TXS0116050601.txt", true},
    {"a link at the day's order file to a file outside",
     [](StoreDayWorld& w, const std::string& out) {
         writeBytes(out + "/victim.txt", "keep me\r\n");
         fs::create_symlink(out + "/victim.txt", w.data + "/PORQS0116050601.txt");
     },
     "data/PORQS0116050601.txt", true},
    {"a kind folder that is a link to another folder",
     [](StoreDayWorld& w, const std::string& out) { fs::create_symlink(out, w.data + "/SA"); }, "data/SA", true},
    {"a file where a kind folder goes", [](StoreDayWorld& w, const std::string&) { writeBytes(w.data + "/SA", ""); },
     "data/SA", true},
    {"a pipe in the journal",
     [](StoreDayWorld& w, const std::string&) {
         fs::create_directory(w.data + "/.handoff");
         ASSERT_EQ(::mkfifo((w.data + "/.handoff/x.txt").c_str(), 0644), 0);
     },
     "data/.handoff/x.txt", true},
    {"a pipe at Kestro.LOG",
     [](StoreDayWorld& w, const std::string&) { ASSERT_EQ(::mkfifo(w.pf.file("Kestro.LOG").c_str(), 0644), 0); },
     "Kestro.LOG", false},
    {"Kestro.LOG a link to a file outside",
     [](StoreDayWorld& w, const std::string& out) {
         writeBytes(out + "/victim.txt", "keep me\r\n");
         fs::create_symlink(out + "/victim.txt", w.pf.file("Kestro.LOG"));
     },
     "Kestro.LOG", false},
    {"the LOG folder a link to another folder",
     [](StoreDayWorld& w, const std::string& out) { fs::create_symlink(out, w.pf.file("LOG")); }, "LOG", false},
};

TEST(HostileFolder, ALinkOrAPipeIsRefusedByNameAndNothingOutsideIsTouched) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        StoreDayWorld w("hostile");
        TempDir outside;
        c.plant(w, outside.path());
        const std::string before = everythingBelow(outside.path());
        const std::string victim = readBytes(outside.file("victim.txt"));

        CliRun r = runCli(w.pf.path(), {"pass"}, 60);
        EXPECT_NE(r.status, 124) << "hung";
        if (c.passFails) {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE((w.pf.err() + r.err).find(w.pf.file(c.planted)), std::string::npos)
                << "the refusal does not name it:\n"
                << w.pf.err() << r.err;
        }
        EXPECT_EQ(everythingBelow(outside.path()), before);
        EXPECT_EQ(readBytes(outside.file("victim.txt")), victim);
        EXPECT_TRUE(fs::exists(fs::symlink_status(w.pf.file(c.planted)))) << "the planted thing went";
        EXPECT_FALSE(fs::exists(outside.file("leak.txt")));

        // Gone: the next pass delivers the day, once.
        fs::remove(w.pf.file(c.planted));
        CliRun again = runCli(w.pf.path(), {"pass"}, 60);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        expectDayDeliveredOnce(w);
        EXPECT_EQ(everythingBelow(outside.path()), before);
    }
}

// Settings that cannot be read are refused before anything is done, and
// nothing waits on a pipe or reads without end.
TEST(HostileFolder, ASettingsFileThatIsALinkOrAPipeIsRefused) {
    const std::pair<const char*, std::function<void(const std::string&)>> cases[] = {
        {"a link to /dev/zero", [](const std::string& ini) { fs::create_symlink("/dev/zero", ini); }},
        {"a pipe", [](const std::string& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0); }},
        {"far too big", [](const std::string& ini) { writeBytes(ini, "[PARAM]\r\n" + std::string(2 << 20, ';')); }},
    };
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        ProgramFolder pf;
        fs::remove(pf.file("Kestro.INI"));
        plant(pf.file("Kestro.INI"));
        for (const char* command : {"pass", "status"}) {
            CliRun r = runCli(pf.path(), {command}, 60);
            EXPECT_EQ(r.status, 1) << command << ": " << r.out << r.err;
            EXPECT_NE(r.err.find("Kestro.INI"), std::string::npos) << r.err;
        }
    }
}

// What a run killed while it wrote a journal entry left beside it goes at
// the next start.
TEST(HostileFolder, ATemporaryFileLeftInTheJournalIsRemovedAtStart) {
    StoreDayWorld w("tmpleft");
    fs::create_directory(w.data + "/.handoff");
    const std::string left = w.data + "/.handoff/day-160506-1-1.txt.tmpAbC123";
    writeBytes(left, "mark=da");
    const struct utimbuf old { 1'000'000'000, 1'000'000'000 };
    ASSERT_EQ(::utime(left.c_str(), &old), 0);
    CliRun r = runCli(w.pf.path(), {"pass"}, 60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(left));
    expectDayDeliveredOnce(w);
}

}  // namespace
}  // namespace kestro::test
