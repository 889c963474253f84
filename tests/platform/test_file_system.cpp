/*
 * Exercises the file helpers on real files, mostly in a temporary folder: whole-file reads with a
 * size limit, atomic writes of one or several files, removal of leftover temporaries, change
 * stamps and the per-user data folder. Failures come back as false or an empty optional, with the
 * reason in a FileError for reads and in lastWriteError() for writes. The data folder tests change
 * HOME and XDG_DATA_HOME, which the whole process shares.
 */
#include "platform/os/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/temp_dir.h"

using namespace platform::os;

TEST(FileSystem, AtomicWriteReplacesAndLeavesNoTemporary) {
    test_support::TempDir dir;
    const std::string path = dir.file("a.dat");
    const std::vector<uint8_t> first{1, 2, 3};
    const std::vector<uint8_t> second{9};
    ASSERT_TRUE(writeFileAtomic(path, first));
    ASSERT_TRUE(writeFileAtomic(path, second));
    EXPECT_EQ(readFile(path).value(), second);
    // The target must be alone in the folder; a temporary left by either write would be listed
    // beside it.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"a.dat"});
}

TEST(FileSystem, MissingFileAndFolderFailQuietly) {
    test_support::TempDir dir;
    EXPECT_FALSE(readFile(dir.file("none")).has_value());
    // The write does not make missing parent folders, so it fails here.
    EXPECT_FALSE(writeFileAtomic(dir.file("no/such/file"), std::vector<uint8_t>{1}));
    EXPECT_FALSE(fileExists(dir.file("none")));
}

TEST(FileSystem, CreateDirectoriesMakesParents) {
    test_support::TempDir dir;
    EXPECT_TRUE(createDirectories(dir.file("a/b/c")));
    EXPECT_TRUE(isDirectory(dir.file("a/b/c")));
    EXPECT_TRUE(createDirectories(dir.file("a/b/c")));  // already there
}

TEST(FileSystem, ApplicationDataFolderFollowsXdg) {
    const std::string saved = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test/", 1);
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(applicationDataDirectory(), "/tmp/xdg-test");
    ::setenv("XDG_DATA_HOME", "", 1);
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(applicationDataDirectory(), "/home/player/.local/share");
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(FileSystem, SeveralFilesAreReplacedOnlyWhenAllAreWritten) {
    test_support::TempDir dir;
    const std::vector<uint8_t> oldBytes{1};
    const std::vector<uint8_t> newBytes{2, 2};
    ASSERT_TRUE(writeFileAtomic(dir.file("arc.dat"), oldBytes));
    // The second file cannot be written: the first keeps its old content.
    const FileContent failing[] = {{dir.file("arc.dat"), newBytes}, {dir.file("no/idx.dat"), newBytes}};
    EXPECT_FALSE(writeFilesAtomic(failing));
    EXPECT_EQ(readFile(dir.file("arc.dat")).value(), oldBytes);
    // Neither the failed file nor the temporary prepared for the good one may remain.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"arc.dat"});

    const FileContent both[] = {{dir.file("arc.dat"), newBytes}, {dir.file("idx.dat"), newBytes}};
    EXPECT_TRUE(writeFilesAtomic(both));
    EXPECT_EQ(readFile(dir.file("arc.dat")).value(), newBytes);
    EXPECT_EQ(readFile(dir.file("idx.dat")).value(), newBytes);
}

TEST(FileSystem, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
    test_support::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(writeFileAtomic(dir.file("big"), std::vector<uint8_t>(100, 7)));
    struct Case {
        const char* name;
        uint64_t maxBytes;
        FileError::Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        {"folder", kDefaultMaxFileBytes, FileError::Kind::NotRegular, "Is a directory"},
        {"fifo", kDefaultMaxFileBytes, FileError::Kind::NotRegular, "Is a FIFO"},
        {"none", kDefaultMaxFileBytes, FileError::Kind::Missing, "No such file or directory"},
        {"big", 99, FileError::Kind::TooLarge, "File too large (100 bytes, at most 99)"},
    };
    for (const Case& c : cases) {
        FileError error;
        EXPECT_FALSE(readFile(dir.file(c.name), c.maxBytes, &error).has_value()) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.reason, c.reason) << c.name;
        EXPECT_EQ(openRegularFile(dir.file(c.name), &error) != nullptr, c.kind == FileError::Kind::TooLarge)
            << c.name;
    }
    // The limit is inclusive: 100 bytes pass a limit of 100, where 99 refused them.
    EXPECT_EQ(readFile(dir.file("big"), 100).value().size(), 100u);
    // Opening takes no size limit, and the caller has to close the stream it gets.
    std::FILE* file = openRegularFile(dir.file("big"));
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

TEST(FileSystem, ApplicationDataFolderIgnoresARelativeXdgAndNeedsAHome) {
    const std::string savedXdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("HOME", "/home/player/", 1);
    // The relative XDG_DATA_HOME is passed over, so HOME decides, and its trailing slash does not
    // double the separator.
    EXPECT_EQ(applicationDataDirectory(), "/home/player/.local/share");
    ::unsetenv("HOME");
    EXPECT_EQ(applicationDataDirectory(), "");
    ::setenv("HOME", "not/absolute", 1);
    EXPECT_EQ(applicationDataDirectory(), "");
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

TEST(FileSystem, StaleTemporariesOfDeadProcessesAreRemoved) {
    test_support::TempDir dir;
    // A child that has ended gives a pid that no process holds.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    // The parent of the test is still running, so a temporary that carries its pid must be kept.
    const std::string alive = std::to_string(::getppid());
    const std::vector<uint8_t> bytes{1};
    // Seven files, of which two are stale: a dead pid, an underscore and then digits to the end.
    // The rest stay: a live pid, a plain name, a name without a pid, a missing counter and a
    // counter with a letter in it.
    for (const std::string& name :
         {"score.dat.tmp" + dead + "_0", "gameconfig.dat.tmp" + dead + "_17", "score.dat.tmp" + alive + "_0",
          std::string("score.dat"), std::string("notes.tmp_1"), "x.tmp" + dead + "_", "x.tmp" + dead + "_1a"}) {
        ASSERT_TRUE(writeFileAtomic(dir.file(name), bytes));
    }
    // The removed names come back sorted, though score.dat's temporary was made first.
    EXPECT_EQ(removeStaleTemporaries(dir.path()),
              (std::vector<std::string>{"gameconfig.dat.tmp" + dead + "_17", "score.dat.tmp" + dead + "_0"}));
    EXPECT_EQ(listDirectory(dir.path()).size(), 5u);
}

TEST(FileSystem, FailedWritesSayWhy) {
    test_support::TempDir dir;
    EXPECT_FALSE(writeFileAtomic(dir.file("no/such/file"), std::vector<uint8_t>{1}));
    EXPECT_NE(lastWriteError().find("No such file or directory"), std::string::npos) << lastWriteError();
    ASSERT_EQ(::mkdir(dir.file("taken").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("taken/inside").c_str(), 0755), 0);
    // A file cannot be renamed over a folder, so this write has to fail, and the listing below
    // must show no temporary beside the folder.
    EXPECT_FALSE(writeFileAtomic(dir.file("taken"), std::vector<uint8_t>{1}));
    EXPECT_NE(lastWriteError().find(dir.file("taken")), std::string::npos) << lastWriteError();
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"taken"});
}

TEST(FileSystem, StampTellsVersionsOfARegularFileApart) {
    test_support::TempDir dir;
    const std::string path = dir.file("slot.dat");
    EXPECT_FALSE(platform::os::regularFileStamp(path));
    // A folder gives no stamp, just like the missing file before it.
    EXPECT_FALSE(platform::os::regularFileStamp(dir.path()));
    const std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(platform::os::writeFileAtomic(path, bytes));
    const auto first = platform::os::regularFileStamp(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(platform::os::regularFileStamp(path), first);
    // The same bytes written again: a new file by rename, a new stamp.
    ASSERT_TRUE(platform::os::writeFileAtomic(path, bytes));
    // Size and bytes are equal both times, so the stamp must hold something that a rewrite changes
    // as well.
    EXPECT_NE(platform::os::regularFileStamp(path), first);
}
