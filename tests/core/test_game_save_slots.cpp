// The real game with a save folder holding two valid slots and one file of
// random bytes: the bad slot is logged by name and left as it was, and the
// role-playing managers are created and released in their order.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "Src/progress/rpg_save_manager.h"
#include "platform/os/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::fileText;

}  // namespace

// Prepares a user-data folder, runs the built game over it as a separate process, and judges the
// run by its exit code, its log and the files it leaves. The folder is wiped first, so the log
// found afterwards belongs to this run. The position of the rejection line in that log is then the
// starting point for checking the order of the release lines.
TEST(GameSaveSlotsTest, ARandomFileInTheSaveFolderIsRejectedByNameAndLeftAlone) {
    const std::string root = test_support::userDataRoot();
    fs::remove_all(root + "UserData");
    const std::string saves = root + "UserData/savedata/";
    fs::create_directories(root + "UserData/data");
    fs::create_directories(saves);
    platform::os::touchFile(root + "UserData/nodialog.txt");

    // The two good slots go through the game's own packing functions and differ in content: slot 0
    // holds date 20261213 and money 100, slot 1 holds 20261214 and 200.
    for (const int32_t slot : {0, 1}) {
        SaveImage image;
        image.saveDate = 20261213 + slot;
        image.chapter = 2;
        image.money = 100u * static_cast<uint32_t>(slot + 1);
        ASSERT_TRUE(platform::os::writeFileAtomic(saves + RPGSaveManager::slotFileName(slot),
                                                  packSaveWords(saveImageToWords(image))));
    }
    std::vector<uint8_t> noise(4096);
    // A fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
    std::mt19937 random(99);
    for (uint8_t& b : noise) {
        b = static_cast<uint8_t>(random());
    }
    const std::string bad = saves + RPGSaveManager::slotFileName(2);
    ASSERT_TRUE(platform::os::writeFileAtomic(bad, noise));

    test_support::TempDir scratch;
    const std::string rcFile = scratch.file("rc");
    // The shell's last command is the echo, so std::system returns 0 even when the game fails; the
    // game's own exit code has to be read from the rc file. A hang is killed after 240 seconds and
    // leaves a nonzero code there.
    const std::string command = std::string("cd '") + MAROVIN_GAME_DIR +
                                "' && env MAROVIN_FRAMES=20 MAROVIN_NO_DRAW=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy"
                                " timeout -s KILL 240 '" MAROVIN_BINARY "' >/dev/null 2>/dev/null; echo $? > '" +
                                rcFile + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fileText(rcFile), "0\n");

    const std::string log = fileText(root + "UserData/debug.txt");
    const size_t rejected = log.find(bad + kSaveRejected);
    EXPECT_NE(rejected, std::string::npos) << log;
    // If the line was not found at all, npos + 1 wraps to 0 and this search covers the whole log
    // again, so only the check above fails.
    EXPECT_EQ(log.find(bad + kSaveRejected, rejected + 1), std::string::npos) << "logged twice";
    EXPECT_EQ(log.find(saves + RPGSaveManager::slotFileName(0) + kSaveRejected), std::string::npos);
    EXPECT_EQ(log.find(saves + RPGSaveManager::slotFileName(1) + kSaveRejected), std::string::npos);
    EXPECT_EQ(log.find("DBManager: the in-memory database could not be opened"), std::string::npos);

    // Released in their order, after the save scan that needed them all.
    size_t at = rejected;
    // Each search starts where the previous line was found, so a line that appears only earlier in
    // the log counts as missing. After a miss the position stays put and the remaining lines are
    // still checked.
    for (const char* line : {"RPG Save Manager を開放しました", "Magic Manager を開放しました",
                             "Character Info Manager を開放しました", "RPGGameInfo Manager を開放しました"}) {
        const size_t next = log.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << log;
        at = next == std::string::npos ? at : next;
    }
    EXPECT_EQ(platform::os::readFile(bad), noise);
}
