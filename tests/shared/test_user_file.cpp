#include "shared/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

namespace {

class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUserFileRecords();
        std::filesystem::create_directories(dir_.file("UserData"));
        log_ = std::make_unique<DebugInfo>(dir_.path() + "/", "debug.txt");
        debugInfo = log_.get();
    }
    void TearDown() override {
        debugInfo = nullptr;
        resetUserFileRecords();
    }
    std::string log() const {
        std::ifstream in(dir_.file("UserData/debug.txt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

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
    ASSERT_TRUE(platform::os::writeFileAtomic(path + ".bad", bytes("older damage")));
    ASSERT_TRUE(readUserFile(path, 100).has_value());
    markUserFileDamaged(path);
    EXPECT_TRUE(saveUserFile(path, bytes("first")));
    EXPECT_TRUE(saveUserFile(path, bytes("second")));  // the .bad copy stays the damaged one
    EXPECT_EQ(platform::os::readFile(path + ".bad").value(), bytes("damaged"));
    EXPECT_EQ(platform::os::readFile(path).value(), bytes("second"));
    EXPECT_EQ(log(), path + kUserFileKeptAs + path + ".bad\n");
    EXPECT_FALSE(userFileFailed());  // damaged content is not a failure of the run
}

TEST_F(UserFileTest, SpecialFilesAreReportedKeptAsideAndFailTheRun) {
    struct Case {
        const char* name;
        bool fifo;
    };
    for (const Case c : {Case{"gameconfig.dat", false}, Case{"score.dat", true}}) {
        resetUserFileRecords();
        const std::string path = dir_.file(c.name);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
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
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_FALSE(saveUserFile(path, bytes("x")));
    EXPECT_NE(log().find(path + kUserFileSaveFailed + path + ": Is a directory"), std::string::npos) << log();
    EXPECT_TRUE(userFileFailed());

    resetUserFileRecords();
    const std::string nowhere = dir_.file("missing/gameconfig.dat");
    EXPECT_FALSE(saveUserFile(nowhere, bytes("x")));
    EXPECT_NE(log().find(nowhere + kUserFileSaveFailed), std::string::npos) << log();
    EXPECT_NE(log().find("No such file or directory"), std::string::npos) << log();
    EXPECT_TRUE(userFileFailed());
}

TEST_F(UserFileTest, TooLargeCountsAsDamagedContent) {
    const std::string path = dir_.file("gameconfig.dat");
    ASSERT_TRUE(platform::os::writeFileAtomic(path, std::vector<uint8_t>(200, 1)));
    EXPECT_FALSE(readUserFile(path, 108).has_value());
    EXPECT_NE(log().find("File too large (200 bytes, at most 108)"), std::string::npos) << log();
    EXPECT_FALSE(userFileFailed());
    EXPECT_TRUE(saveUserFile(path, bytes("ok")));
    EXPECT_EQ(platform::os::readFile(path + ".bad").value().size(), 200u);
}
