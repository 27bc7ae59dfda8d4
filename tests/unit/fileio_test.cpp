// Temporary files beside the files they replace: created exclusively under
// names nobody can guess, and swept when a killed run left them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <set>

#include "core/util/error.h"
#include "core/util/fileio.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Links planted at the names a writer might pick lead nowhere: the file
// outside stays as it was, and nothing but the new file is left.
TEST(ReplaceFileAtomically, ALinkAtAGuessableNameDoesNotRedirectTheWrite) {
    TempDir dir, outside;
    writeBytes(outside.file("victim"), "keep me");
    const std::string target = dir.file("range.01");
    for (const char* suffix : {".tmp", ".tmp000000", ".tmpXXXXXX"})
        fs::create_symlink(outside.file("victim"), target + suffix);

    replaceFileAtomically(target, "new bytes\r\n");

    EXPECT_EQ(readBytes(target), "new bytes\r\n");
    EXPECT_EQ(readBytes(outside.file("victim")), "keep me");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"range.01", "range.01.tmp", "range.01.tmp000000",
                                                          "range.01.tmpXXXXXX"}));
}

TEST(CreateTempBeside, GivesADifferentNewFileEachTime) {
    TempDir dir;
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        std::string tmp;
        int fd = createTempBeside(dir.file("book.xls"), tmp);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_TRUE(isTempName(fs::path(tmp).filename().string())) << tmp;
        made.insert(tmp);
    }
    EXPECT_EQ(made.size(), 20u);
    std::string tmp;
    EXPECT_THROW(createTempBeside(dir.file("no/such/folder/x"), tmp), Error);
}

// Only our names, only older than the run, a link removed and not followed.
TEST(RemoveStaleTemps, DeletesOnlyOurOldTemporaryFiles) {
    TempDir dir, outside;
    writeBytes(outside.file("victim"), "keep me");
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {"20260410.xls.tmpAb12Cd", true, true},
        {"11503_12345678pos2.01.tmpZZZZZZ", true, true},
        {"Kestro.INI.tmp9x9x9x", false, false},  // written during this run
        {"notes.tmp", true, false},
        {"data.tmpAB12C", true, false},
        {"data.tmpAB-12C", true, false},
        {"20260410.xls", true, false},
    };
    const long long runStart = 2'000'000'000;
    for (const auto& c : cases) {
        writeBytes(dir.file(c.name), "x");
        const struct utimbuf t {
            runStart - (c.old ? 60 : -60), runStart - (c.old ? 60 : -60)
        };
        ASSERT_EQ(::utime(dir.file(c.name).c_str(), &t), 0);
    }
    fs::create_symlink(outside.file("victim"), dir.file("link.tmpLiNkEd"));
    const struct timespec linkTime[2] = {{runStart - 60, 0}, {runStart - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("link.tmpLiNkEd").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);

    std::vector<std::string> removed = removeStaleTemps(dir.path(), runStart);

    std::set<std::string> expectRemoved{"link.tmpLiNkEd"}, expectLeft;
    for (const auto& c : cases) (c.removed ? expectRemoved : expectLeft).insert(c.name);
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), expectRemoved);
    EXPECT_EQ(namesIn(dir.path()), expectLeft);
    EXPECT_EQ(readBytes(outside.file("victim")), "keep me");
}

}  // namespace
}  // namespace kestro::test
