#include "platform/os/file_system.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"a.dat"});
}

TEST(FileSystem, MissingFileAndFolderFailQuietly) {
    test_support::TempDir dir;
    EXPECT_FALSE(readFile(dir.file("none")).has_value());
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
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"arc.dat"});

    const FileContent both[] = {{dir.file("arc.dat"), newBytes}, {dir.file("idx.dat"), newBytes}};
    EXPECT_TRUE(writeFilesAtomic(both));
    EXPECT_EQ(readFile(dir.file("arc.dat")).value(), newBytes);
    EXPECT_EQ(readFile(dir.file("idx.dat")).value(), newBytes);
}
