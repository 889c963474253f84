/*
 * Checks how user files are read and saved, and above all what happens to a file that cannot be
 * used. A read or an explicit mark records the trouble by path, and the next save acts on that
 * record by keeping the old file as ".bad" before it writes the new one. These records, the
 * failure flag and the list of failed saves are shared by the whole process, so the fixture resets
 * them around every test. Messages go through the global debugInfo to a log in a temporary folder,
 * which the tests read back.
 */
#include "shared/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

namespace {

class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUserFileRecords();
        // Made before the log is opened, because the log file lies in this folder.
        std::filesystem::create_directories(dir_.file("UserData"));
        log_ = std::make_unique<DebugInfo>(dir_.path() + "/", "debug.txt");
        debugInfo = log_.get();
    }
    void TearDown() override {
        // The fixture destroys log_ only after this, so the global is cleared while it is still
        // valid.
        debugInfo = nullptr;
        resetUserFileRecords();
    }
    // Reads the file from disk while log_ is still open, so the checks count on each line having
    // been written out by then.
    std::string log() const { return test_support::fileText(dir_.file("UserData/debug.txt")); }
    static std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

    // Declared before log_ and therefore destroyed after it, so the log is gone before its folder
    // object is.
    test_support::TempDir dir_;
    std::unique_ptr<DebugInfo> log_;
};

}  // namespace

TEST_F(UserFileTest, MissingFileIsQuietAndSavesNormally) {
    const std::string path = dir_.file("textread.dat");
    EXPECT_FALSE(readUserFile(path, 100).has_value());
    EXPECT_TRUE(saveUserFile(path, bytes("new")));
    EXPECT_EQ(platform::os::readFile(path).value(), bytes("new"));
    EXPECT_FALSE(platform::os::pathExists(path + ".bad"));
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(userFileFailed());
}

TEST_F(UserFileTest, ADamagedFileIsKeptOnceAsBadBeforeTheFirstSave) {
    const std::string path = dir_.file("textread.dat");
    ASSERT_TRUE(platform::os::writeFileAtomic(path, bytes("damaged")));
    // An older ".bad" is already in the way; the newer damage has to replace it.
    ASSERT_TRUE(platform::os::writeFileAtomic(path + ".bad", bytes("older damage")));
    // The read itself succeeds, since the bytes are readable. Only the caller can see that the
    // content is wrong, and tells it with markUserFileDamaged.
    ASSERT_TRUE(readUserFile(path, 100).has_value());
    markUserFileDamaged(path);
    EXPECT_TRUE(saveUserFile(path, bytes("first")));
    EXPECT_TRUE(saveUserFile(path, bytes("second")));  // the .bad copy stays the damaged one
    EXPECT_EQ(platform::os::readFile(path + ".bad").value(), bytes("damaged"));
    EXPECT_EQ(platform::os::readFile(path).value(), bytes("second"));
    // The whole log is compared, so the second save must not report or move anything again.
    EXPECT_EQ(log(), path + kUserFileKeptAs + path + ".bad\n");
    EXPECT_FALSE(userFileFailed());  // damaged content is not a failure of the run
}

TEST_F(UserFileTest, SpecialFilesAreReportedKeptAsideAndFailTheRun) {
    struct Case {
        const char* name;
        bool fifo;
    };
    for (const Case c : {Case{"gameconfig.dat", false}, Case{"score.dat", true}}) {
        // Without the reset, the failure flag set by the folder would satisfy the check for the
        // FIFO. The log is not reset, which is why the search below includes the path.
        resetUserFileRecords();
        const std::string path = dir_.file(c.name);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
        // Opening a FIFO that has no writer normally blocks, so it is part of the check that the
        // read returns at all.
        EXPECT_FALSE(readUserFile(path, 100).has_value()) << c.name;
        EXPECT_NE(log().find(path + kUserFileReadFailed + (c.fifo ? "Is a FIFO" : "Is a directory")),
                  std::string::npos)
            << log();
        EXPECT_TRUE(userFileFailed()) << c.name;
        EXPECT_TRUE(saveUserFile(path, bytes("fresh"))) << c.name;
        EXPECT_EQ(platform::os::readFile(path).value(), bytes("fresh"));
        EXPECT_FALSE(platform::os::fileExists(path + ".bad"));  // the folder or FIFO, moved aside
        EXPECT_TRUE(platform::os::pathExists(path + ".bad"));
    }
}

TEST_F(UserFileTest, AFailedSaveIsLoggedWithPathAndReason) {
    // A folder that cannot be moved aside stands in the way of the save.
    const std::string path = dir_.file("score.dat");
    // No readUserFile comes before this save, unlike in the test above, so there is no record that
    // would have the folder moved aside.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_FALSE(saveUserFile(path, bytes("x")));
    EXPECT_NE(log().find(path + kUserFileSaveFailed + path + ": Is a directory"), std::string::npos) << log();
    EXPECT_TRUE(userFileFailed());

    // Clears the flag and the list, so that the single entry expected below is the second failure
    // and not the first.
    resetUserFileRecords();
    const std::string nowhere = dir_.file("missing/gameconfig.dat");
    EXPECT_FALSE(saveUserFile(nowhere, bytes("x")));
    EXPECT_NE(log().find(nowhere + kUserFileSaveFailed), std::string::npos) << log();
    EXPECT_NE(log().find("No such file or directory"), std::string::npos) << log();
    EXPECT_TRUE(userFileFailed());
    // Kept for the end of the run, which tells them on standard error and
    // in a box.
    ASSERT_EQ(failedUserFileSaves().size(), 1u);
    // rfind with position 0 matches only at the start, so the kept message has to begin with the
    // path. The log has to contain the same message.
    EXPECT_EQ(failedUserFileSaves().front().rfind(nowhere + kUserFileSaveFailed, 0), 0u);
    EXPECT_NE(log().find(failedUserFileSaves().front()), std::string::npos);
}

// An optional file (the key configuration) that cannot be used is logged
// once however often it is read, never fails the run, and a regular one is
// kept as "<file>.bad" at once.
TEST_F(UserFileTest, AnUnusableOptionalFileIsLoggedOnceAndDoesNotFailTheRun) {
    const std::string shortFile = dir_.file("short.dat");
    ASSERT_TRUE(platform::os::writeFileAtomic(shortFile, bytes("abc")));
    const std::string folder = dir_.file("folder.dat");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Two rounds of reads, so that a message repeated on the second one would be found.
    for (int read = 0; read < 2; ++read) {
        EXPECT_FALSE(readOptionalUserFile(shortFile, 100, 16).has_value());
        EXPECT_FALSE(readOptionalUserFile(folder, 100).has_value());
    }
    const std::string text = log();
    const std::string shortLine = shortFile + kUserFileReadFailed + "3 bytes, not the 16 of its layout";
    const std::string folderLine = folder + kUserFileReadFailed + "Is a directory";
    EXPECT_NE(text.find(shortLine), std::string::npos) << text;
    // The first and the last match are at the same place, so the line occurs exactly once.
    EXPECT_EQ(text.find(shortLine), text.rfind(shortLine)) << text;
    EXPECT_NE(text.find(folderLine), std::string::npos) << text;
    EXPECT_EQ(text.find(folderLine), text.rfind(folderLine)) << text;
    EXPECT_EQ(platform::os::readFile(shortFile + ".bad").value(), bytes("abc"));
    EXPECT_FALSE(platform::os::pathExists(folder + ".bad"));
    EXPECT_FALSE(userFileFailed());
    // A missing optional file is simply absent. The ".bad" copy reads normally because no layout
    // size is passed this time, so its 3 bytes are accepted.
    EXPECT_FALSE(readOptionalUserFile(dir_.file("missing.dat"), 100).has_value());
    EXPECT_EQ(readOptionalUserFile(dir_.file("short.dat.bad"), 100).value(), bytes("abc"));
}

TEST_F(UserFileTest, TooLargeCountsAsDamagedContent) {
    const std::string path = dir_.file("gameconfig.dat");
    ASSERT_TRUE(platform::os::writeFileAtomic(path, std::vector<uint8_t>(200, 1)));
    // 200 bytes exceed the limit of 108. The read records the damage itself, so the save below
    // keeps the old file as ".bad" without a call to markUserFileDamaged.
    EXPECT_FALSE(readUserFile(path, 108).has_value());
    EXPECT_NE(log().find("File too large (200 bytes, at most 108)"), std::string::npos) << log();
    EXPECT_FALSE(userFileFailed());
    EXPECT_TRUE(saveUserFile(path, bytes("ok")));
    EXPECT_EQ(platform::os::readFile(path + ".bad").value().size(), 200u);
}
