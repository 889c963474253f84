// A child process saving over and over is killed at random moments: the slot
// always reads back as the old save or the new one, never anything else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "Src/progress/rpg_save_manager.h"
#include "tests/support/temp_dir.h"

namespace {

struct FixedEnvironment final : SaveEnvironment {
    int32_t dateCount() const override { return 0; }
    void setDateCount(int32_t) override {}
    int32_t difficulty() const override { return 0; }
    void setDifficulty(int32_t) override {}
    int32_t playSeconds() const override { return 0; }
    void restartPlayClock(int32_t) override {}
    int32_t date() const override { return 20261214; }
    int32_t time() const override { return 0; }
};

// Saves with money m give the record of m; the child saves m = 1, 2, 3, ...
[[noreturn]] void saveForever(const std::string& folder) {
    RPGCharacterInfoManager characters;
    RPGGameInfo progress;
    RPGSaveManager saves(characters, progress, folder, std::make_unique<FixedEnvironment>());
    for (int32_t money = 1;; ++money) {
        characters.getPartyCommonInfo().setMoney(money);
        // Large enough that a write takes a while: many flags.
        progress.setChapterFlag(money % 7, money, money);
        if (saves.saveData("zadazeradir_01.dat") != 0) {
            _exit(3);
        }
    }
}

}  // namespace

TEST(SaveKillTest, AKilledSaveLeavesTheOldOrTheNewFile) {
    test_support::TempDir dir;
    const std::string folder = dir.path() + "/";
    // The loads print every flag; nobody reads them here.
    std::stringstream sink;
    std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
    std::mt19937 random(12345);
    uint32_t lastMoney = 0;
    for (int round = 0; round < 50; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            saveForever(folder);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        RPGCharacterInfoManager characters;
        RPGGameInfo progress;
        RPGSaveManager saves(characters, progress, folder, std::make_unique<FixedEnvironment>());
        if (!platform::os::fileExists(folder + "zadazeradir_01.dat")) {
            EXPECT_EQ(lastMoney, 0u) << "the file vanished in round " << round;
            continue;
        }
        ASSERT_EQ(saves.getSaveDataInfo(1)->getEnabled(), 1) << "round " << round;
        ASSERT_EQ(saves.loadData("zadazeradir_01.dat"), 0) << "round " << round;
        const uint32_t money = characters.getPartyCommonInfo().getMoney();
        // Every flag of the record agrees with its money: one whole save.
        for (uint32_t m = 1; m <= money; ++m) {
            ASSERT_EQ(progress.getChapterFlag(static_cast<int32_t>(m % 7), static_cast<int32_t>(m)),
                      static_cast<int32_t>(m));
        }
        EXPECT_EQ(progress.totalFlagCount(), static_cast<int32_t>(money));
        lastMoney = money;
        platform::os::removeStaleTemporaries(dir.path());
        sink.str({});
    }
    std::cout.rdbuf(previous);
}
