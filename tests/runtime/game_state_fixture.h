#pragma once
// A game state over this test process's own user-data root, with fakes for
// the services of later subsystems.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_state_lifecycle.h"
#include "Src/runtime/game_state_services.h"
#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "tests/support/temp_dir.h"

class FakeReplay : public ReplayStateView {
public:
    int32_t mode() const override { return mode_; }
    bool isActive() const override { return active_; }
    int32_t mode_ = 0;
    bool active_ = false;
};

class FakeScoreData : public ScoreDataHooks {
public:
    int32_t writeScoreFile() override {
        ++writes_;
        return 0;
    }
    void noteNameChanged() override { ++nameChanges_; }
    int writes_ = 0;
    int nameChanges_ = 0;
};

inline uint32_t& fakeFrameNumber() {
    static uint32_t frame = 0;
    return frame;
}

class GameStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts without the files an earlier test of this
        // process wrote.
        std::error_code ignored;
        std::filesystem::remove_all(test_support::userDataRoot() + "UserData", ignored);
        systemInfo = new SystemInfo();
        systemInfo->resolveUserDataRoot();
        debugInfo = new DebugInfo(systemInfo->getBaseDir(), "debug.txt");
        fakeFrameNumber() = 0;
        gameStateServices.frameNumber = [] { return fakeFrameNumber(); };
    }

    void TearDown() override {
        releaseGameState();
        gameStateServices = GameStateServices{};
        delete debugInfo;
        debugInfo = nullptr;
        delete systemInfo;
        systemInfo = nullptr;
    }

    // The start-up sequence the application shell runs.
    void startUp() {
        createGameState();
        initGameState();
    }

    std::string dataFile(const std::string& name) const {
        return systemInfo->getBaseDir() + "UserData/data/" + name;
    }

    std::string logText() const {
        std::ifstream in(systemInfo->getBaseDir() + "UserData/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Fakes live as long as the fixture: the shutdown in TearDown still asks them.
    FakeReplay replay_;
    FakeScoreData scoreData_;

    std::vector<uint8_t> fileBytes(const std::string& name) const {
        return platform::os::readFile(dataFile(name)).value_or(std::vector<uint8_t>{});
    }

    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        ASSERT_TRUE(platform::os::writeFileAtomic(dataFile(name), bytes));
    }
};
