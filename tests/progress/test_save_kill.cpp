// A child process saving over and over is killed at random moments: the slot
// always reads back as the old save or the new one, never anything else.

#include <gtest/gtest.h>
#include <poll.h>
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

// The value every magic entry holds in the save of money m: a save mixed
// from two writes shows entries of two different m.
int32_t magicValue(uint32_t money, int32_t c, int32_t kind, int32_t id) {
    return static_cast<int32_t>(money * 7919u) + c * 1000 + kind * 100 + id;
}

// Saves m = 1, 2, 3, ... over the same slot until killed. Every save has the
// same length, and nearly every word differs from the save before.
// After its first save the child writes one byte to `ready`.
[[noreturn]] void saveForever(const std::string& folder, int ready) {
    RPGCharacterInfoManager characters;
    RPGGameInfo progress;
    RPGSaveManager saves(characters, progress, folder, std::make_unique<FixedEnvironment>());
    RPGPartyCommonInfo& party = characters.getPartyCommonInfo();
    for (uint32_t money = 1;; ++money) {
        party.setMoney(static_cast<int32_t>(money));
        for (int32_t c = 0; c < kRpgCharacters; ++c) {
            for (int32_t kind = 0; kind < kMagicKinds; ++kind) {
                for (int32_t id = 0; id < 100; ++id) {
                    party.setMagicAvailable(c, kind, id, magicValue(money, c, kind, id));
                }
            }
        }
        if (saves.saveData("zadazeradir_01.dat") != 0) {
            _exit(3);
        }
        if (money == 1) {
            const char byte = 1;
            if (::write(ready, &byte, 1) != 1) {
                _exit(4);
            }
        }
    }
}

}  // namespace

TEST(SaveKillTest, AKilledSaveLeavesTheOldOrTheNewFile) {
    test_support::TempDir dir;
    const std::string folder = dir.path() + "/";
    // The loads print their flag lines; nobody reads them here.
    std::stringstream sink;
    std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            saveForever(folder, ready[1]);
        }
        ::close(ready[1]);
        // Once the first save is down, the kill lands anywhere in the saves
        // that follow.
        pollfd wait{ready[0], POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "round " << round;
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "round " << round;
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        ASSERT_EQ(WTERMSIG(status), SIGKILL) << "round " << round;

        RPGCharacterInfoManager characters;
        RPGGameInfo progress;
        RPGSaveManager saves(characters, progress, folder, std::make_unique<FixedEnvironment>());
        ASSERT_EQ(saves.getSaveDataInfo(1)->getEnabled(), 1) << "round " << round;
        ASSERT_EQ(saves.loadData("zadazeradir_01.dat"), 0) << "round " << round;
        RPGPartyCommonInfo& party = characters.getPartyCommonInfo();
        const uint32_t money = party.getMoney();
        // Every entry belongs to the save of this money: one whole save.
        int32_t mixed = 0;
        for (int32_t c = 0; c < kRpgCharacters; ++c) {
            for (int32_t kind = 0; kind < kMagicKinds; ++kind) {
                for (int32_t id = 0; id < 100; ++id) {
                    mixed += party.getMagicAvailable(c, kind, id) != magicValue(money, c, kind, id);
                }
            }
        }
        EXPECT_EQ(mixed, 0) << "round " << round << ", money " << money;
        EXPECT_GE(money, 1u);
        platform::os::removeStaleTemporaries(dir.path());
        sink.str({});
    }
    std::cout.rdbuf(previous);
}
