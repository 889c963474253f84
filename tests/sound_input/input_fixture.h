/*
 * Creates the global managers before each test and deletes them afterwards, so the code under test
 * finds its globals set and no key file of an earlier test. SetUp does not create inputManager: a
 * test first prepares input_ and its files, then calls start(), which initialises the manager from
 * them. The file helpers ask systemInfo for the folder, so they work only between SetUp and
 * TearDown.
 */
#pragma once
// The input manager over a fake backend, with the game state, the replay
// manager and this test process's own user-data root.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/runtime/game_info.h"
#include "Src/sound_input/input_manager.h"
#include "Src/sound_input/replay_manager.h"
#include "platform/os/file_system.h"
#include "shared/system_info.h"
#include "shared/user_file.h"
#include "tests/sound_input/fake_input_backend.h"

class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        systemInfo = new SystemInfo();
        systemInfo->resolveUserDataRoot();
        // Needs the root resolved above. remove_all also takes folders, which some tests put in
        // place of these files.
        for (const char* name : {"keyconfig.dat", "keyboardconfig.dat", "keyboardcustom.dat"}) {
            std::filesystem::remove_all(dataFile(name));
            std::filesystem::remove_all(dataFile(name) + ".bad");
        }
        resetUserFileRecords();
        platform::input::setInputBackend(&input_);
        gameInfo = new GameInfo();
        replayManager = new NewReplayManager();
    }

    void TearDown() override {
        // Deleting null does nothing, so a test may skip start(), or delete the manager itself if
        // it also nulls the pointer.
        delete inputManager;
        inputManager = nullptr;
        delete replayManager;
        replayManager = nullptr;
        delete gameInfo;
        gameInfo = nullptr;
        platform::input::setInputBackend(nullptr);
        delete systemInfo;
        systemInfo = nullptr;
    }

    DInputManager& start() {
        inputManager = new DInputManager();
        inputManager->init();
        return *inputManager;
    }

    std::string dataFile(const std::string& name) const {
        return systemInfo->getBaseDir() + "UserData/data/" + name;
    }
    void writeData(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::os::writeFileAtomic(dataFile(name), bytes));
    }
    std::vector<uint8_t> readData(const std::string& name) const {
        return platform::os::readFile(dataFile(name)).value_or(std::vector<uint8_t>{});
    }

    // A keyconfig.dat image: the name, the 16 codes, the value.
    static std::vector<uint8_t> keyConfigFile(const std::string& name,
                                              const std::vector<uint8_t>& codes, uint32_t value) {
        // The name must fit in 260 bytes and the codes in 16; whatever they leave free stays 0.
        std::vector<uint8_t> bytes(280, 0);
        std::copy(name.begin(), name.end(), bytes.begin());
        std::copy(codes.begin(), codes.end(), bytes.begin() + 260);
        for (size_t i = 0; i < 4; ++i) {
            // Lowest byte first: 500 is 0x01F4, stored as F4 01 00 00.
            bytes[276 + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return bytes;
    }

    FakeInputBackend input_;
};
