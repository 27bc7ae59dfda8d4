// Temporary files beside the files they replace: created exclusively under
// names nobody can guess, and swept when a killed run left them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <functional>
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
    const std::set<std::string> planted{"range.01.tmp", "range.01.tmpXXXXXX", ".kestro-tmp-range.01.",
                                        ".kestro-tmp-range.01.000000", ".kestro-tmp-range.01.XXXXXX"};
    for (const std::string& name : planted) fs::create_symlink(outside.file("victim"), dir.file(name));

    replaceFileAtomically(target, "new bytes\r\n");

    EXPECT_EQ(readBytes(target), "new bytes\r\n");
    EXPECT_EQ(readBytes(outside.file("victim")), "keep me");
    std::set<std::string> expected = planted;
    expected.insert("range.01");
    EXPECT_EQ(namesIn(dir.path()), expected);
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

// Only our names, only older than the run, a link neither followed nor removed.
TEST(RemoveStaleTemps, DeletesOnlyOurOldTemporaryFiles) {
    TempDir dir, outside;
    writeBytes(outside.file("victim"), "keep me");
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {".kestro-tmp-20260410.xls.Ab12Cd", true, true},
        {".kestro-tmp-11503_12345678pos2.01.ZZZZZZ", true, true},
        {".kestro-tmp-Kestro.INI.9x9x9x", false, false},  // written during this run
        // Another program's temporary names, and what only looks like ours.
        {"20260410.xls.tmpAb12Cd", true, false},
        {"report.tmpAbC123", true, false},
        {"notes.tmp", true, false},
        {".kestro-tmp-data.AB12C", true, false},
        {".kestro-tmp-data.AB-12C", true, false},
        {".kestro-tmp-", true, false},
        {"20260410.xls", true, false},
    };
    // Within one second: a run started 20 ms after a killed one still finds
    // its temporaries older; one a writer changes 1 ms after the start stays.
    const long long second = 2'000'000'000, runStart = second * 1'000'000'000LL + 500'000'000;
    struct Close {
        const char* name;
        long nsec;  // of the same second as the start
        bool removed;
    } close[] = {{".kestro-tmp-killed.Aaaaaa", 480'000'000, true}, {".kestro-tmp-live.Bbbbbb", 501'000'000, false}};
    for (const auto& c : cases) {
        writeBytes(dir.file(c.name), "x");
        const struct utimbuf t { second - (c.old ? 60 : -60), second - (c.old ? 60 : -60) };
        ASSERT_EQ(::utime(dir.file(c.name).c_str(), &t), 0);
    }
    for (const auto& c : close) {
        writeBytes(dir.file(c.name), "x");
        const struct timespec t[2] = {{second, c.nsec}, {second, c.nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(c.name).c_str(), t, 0), 0);
    }
    fs::create_symlink(outside.file("victim"), dir.file(".kestro-tmp-link.LiNkEd"));
    const struct timespec linkTime[2] = {{second - 60, 0}, {second - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(".kestro-tmp-link.LiNkEd").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);

    std::vector<std::string> removed = removeStaleTemps(dir.path(), runStart);

    // A link of such a name is not ours: it stays, and what it names too.
    std::set<std::string> expectRemoved, expectLeft{".kestro-tmp-link.LiNkEd"};
    for (const auto& c : cases) (c.removed ? expectRemoved : expectLeft).insert(c.name);
    for (const auto& c : close) (c.removed ? expectRemoved : expectLeft).insert(c.name);
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), expectRemoved);
    EXPECT_EQ(namesIn(dir.path()), expectLeft);
    EXPECT_EQ(readBytes(outside.file("victim")), "keep me");

    // Where a folder is ours alone, the names earlier versions gave count too.
    removed = removeStaleTemps(dir.path(), runStart, [](std::string_view n) { return isOldTempName(n); });
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"20260410.xls.tmpAb12Cd", "report.tmpAbC123"}));
}

// What can be put where a file or a folder of ours should be.
enum class Plant { LinkToFile, DanglingLink, Fifo, Folder, File };

const char* nameOf(Plant p) {
    switch (p) {
        case Plant::LinkToFile: return "a link to a file outside";
        case Plant::DanglingLink: return "a dangling link";
        case Plant::Fifo: return "a pipe";
        case Plant::Folder: return "a folder";
        case Plant::File: return "a file";
    }
    return "?";
}

// The word the refusal uses for it.
const char* wordOf(Plant p) {
    switch (p) {
        case Plant::LinkToFile:
        case Plant::DanglingLink: return "symbolic link";
        case Plant::Fifo: return "pipe";
        case Plant::Folder: return "folder";
        case Plant::File: return "file";
    }
    return "?";
}

void plant(Plant p, const std::string& at, const std::string& outside) {
    switch (p) {
        case Plant::LinkToFile: fs::create_symlink(outside, at); break;
        case Plant::DanglingLink: fs::create_symlink(outside + ".gone", at); break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
        case Plant::Folder: fs::create_directory(at); break;
        case Plant::File: writeBytes(at, "a file\r\n"); break;
    }
}

// The steps a writer takes on a file of ours.
const std::pair<const char*, std::function<void(const std::string&, const std::string&)>> kFileSteps[] = {
    {"append", [](const std::string& p, const std::string&) { appendBytes(p, "x\r\n"); }},
    {"create anew", [](const std::string& p, const std::string&) { ::close(openAppend(p, true)); }},
    {"read", [](const std::string& p, const std::string&) { readFile(p, 1 << 20); }},
    {"delete", [](const std::string& p, const std::string&) { removeFile(p); }},
    {"replace", [](const std::string& p, const std::string&) { replaceFileAtomically(p, "new\r\n"); }},
    {"flush", [](const std::string& p, const std::string&) { syncFile(p); }},
    {"rename away", [](const std::string& p, const std::string& root) { renameFile(p, root + "/other.txt"); }},
    {"rename onto",
     [](const std::string& p, const std::string& root) {
         writeBytes(root + "/source.txt", "s");
         renameFile(root + "/source.txt", p);
     }},
};

// A link, a dangling link, a pipe or a folder where a file of ours should
// be, or in place of the folder on its way: every step refuses it, naming
// it, never hangs, and leaves both it and what it points at as they were.
TEST(OwnedFolder, LinksAndPipesAreRefusedAndLeftAsTheyWere) {
    for (bool openat2 : {true, false}) {
        SCOPED_TRACE(openat2 ? "openat2" : "one name at a time");
        resolveWithoutOpenat2(!openat2);
        for (bool inFolder : {false, true}) {
            for (Plant p : {Plant::LinkToFile, Plant::DanglingLink, Plant::Fifo, Plant::Folder, Plant::File}) {
                // A file where the file goes, or a folder where its folder goes, is no fault.
                if ((!inFolder && p == Plant::File) || (inFolder && p == Plant::Folder)) continue;
                for (const auto& [step, run] : kFileSteps) {
                    SCOPED_TRACE(std::string(step) + " with " + nameOf(p) +
                                 (inFolder ? " as its folder" : " as the file"));
                    TempDir root, outside;
                    ownFolder(root.path());
                    writeBytes(outside.file("victim"), "keep me");
                    fs::create_directory(outside.file("dir"));
                    const std::string planted = root.file(inFolder ? "sub" : "f.txt");
                    plant(p, planted,
                          p == Plant::LinkToFile && inFolder ? outside.file("dir") : outside.file("victim"));
                    const std::string target = inFolder ? root.file("sub/f.txt") : root.file("f.txt");
                    try {
                        run(target, root.path());
                        ADD_FAILURE() << "not refused";
                    } catch (const Error& e) {
                        EXPECT_NE(e.description().find(planted), std::string::npos) << e.description();
                        EXPECT_NE(e.description().find(wordOf(p)), std::string::npos) << e.description();
                    }
                    EXPECT_EQ(readBytes(outside.file("victim")), "keep me");
                    EXPECT_TRUE(fs::is_empty(outside.file("dir")));
                    EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << "the planted thing went";
                    EXPECT_EQ(fs::symlink_status(planted).type(), p == Plant::LinkToFile || p == Plant::DanglingLink
                                                                      ? fs::file_type::symlink
                                                                  : p == Plant::Fifo   ? fs::file_type::fifo
                                                                  : p == Plant::Folder ? fs::file_type::directory
                                                                                       : fs::file_type::regular);
                }
            }
        }
    }
    resolveWithoutOpenat2(false);
}

TEST(OwnedFolder, FilesAndFoldersOfOursWorkAsBefore) {
    TempDir root;
    ownFolder(root.path());
    makeFolder(root.file("SA"));
    makeFolder(root.file("SA"));  // already there: no fault
    appendBytes(root.file("SA/a.txt"), "one\r\n");
    appendBytes(root.file("SA/a.txt"), "two\r\n");
    EXPECT_EQ(readFile(root.file("SA/a.txt"), 100), "one\r\ntwo\r\n");
    EXPECT_THROW(readFile(root.file("SA/a.txt"), 5), Error);                // past its bound
    EXPECT_THROW(::close(openAppend(root.file("SA/a.txt"), true)), Error);  // there already
    renameFile(root.file("SA/a.txt"), root.file("SA/b.txt"));
    EXPECT_TRUE(FileExists(root.file("SA/b.txt")));
    EXPECT_FALSE(FileExists(root.file("SA/a.txt")));
    EXPECT_TRUE(DirExists(root.file("SA")));
    EXPECT_EQ(listFolder(root.file("SA")), std::vector<std::string>{"b.txt"});
    removeFile(root.file("SA/b.txt"));
    removeFile(root.file("SA/b.txt"));  // gone already: no fault
    EXPECT_TRUE(removeEmptyFolder(root.file("SA")));
    EXPECT_THROW(readFile(root.file("none"), 100), Error);
}

// A file the operator names outside the program's folders may be a link.
TEST(OwnedFolder, APathOutsideTheOwnedFoldersFollowsItsLinks) {
    TempDir here, outside;
    writeBytes(outside.file("list.csv"), "品名,代碼\r\n");
    fs::create_symlink(outside.file("list.csv"), here.file("list.csv"));
    EXPECT_FALSE(isOwnedPath(here.file("list.csv")));
    EXPECT_EQ(readFile(here.file("list.csv"), 100), "品名,代碼\r\n");
    // But a pipe is no file to read, wherever it is.
    ASSERT_EQ(::mkfifo(here.file("pipe").c_str(), 0644), 0);
    EXPECT_THROW(readFile(here.file("pipe"), 100), Error);
}

}  // namespace
}  // namespace kestro::test
