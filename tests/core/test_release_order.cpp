/*
 * Runs releaseAll() against a recording implementation of the shell services and compares the log
 * it writes and the calls it makes with what is expected. Release steps are callbacks registered
 * per ReleaseStep, and they are global, as is the installed services pointer, so the fixture
 * clears both around a test. The log does not depend on which steps are registered, which lets the
 * tests share one expected text.
 */
#include "Src/core/release_order.h"

#include <gtest/gtest.h>

#include "Src/core/frame_counter.h"
#include "tests/core/recording_services.h"
#include "tests/core/shell_fixture.h"

namespace {

// The base fixture is set up first and torn down last, so the steps and the services pointer are
// gone before its own clean-up runs.
class ReleaseTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        clearReleaseSteps();
        installShellServices(&services);
    }
    void TearDown() override {
        clearReleaseSteps();
        installShellServices(nullptr);
        ShellFixture::TearDown();
    }

    // Enum order is log order here: the loop walks ReleaseStep from 0 to Count - 1, and a step
    // whose line is empty adds nothing. Inserting or moving an enum value therefore moves the
    // expected line with it.
    std::vector<std::string> expectedLog() const {
        std::vector<std::string> lines = {std::string(kBanner53), std::string(kReleaseStartLine)};
        for (int i = 0; i < static_cast<int>(ReleaseStep::Count); ++i) {
            const auto line = releaseLogLine(static_cast<ReleaseStep>(i));
            if (!line.empty()) {
                lines.emplace_back(line);
            }
        }
        lines.emplace_back(kReleaseEndLine);
        return lines;
    }

    RecordingServices services;
};

}  // namespace

TEST_F(ReleaseTest, EveryLineIsWrittenInOrderWhenEveryManagerIsMissing) {
    services.d3d = false;
    releaseAll();
    const std::vector<std::string> expected = {
        std::string(kBanner53),
        "全てのマネージャー及びオブジェクトの開放を行います...",
        "Water Manager を開放しました",
        "Shared Data Manager を開放しました",
        "RPG Save Manager を開放しました",
        "Key Config Manager を開放しました",
        "Magic Manager を開放しました",
        "Character Info Manager を開放しました",
        "Clickable Manager を開放しました",
        "Bullet Manager を開放しました",
        "DirectSound Manager を開放しました",
        "Mesh Manager を開放しました",
        "Sprite Circle Manager を開放しました",
        "Sprite Manager を開放しました",
        "Particle Manager を開放しました",
        "Sprite Particle Manager を開放しました",
        "Texture Manager を開放しました",
        "Effect Manager を開放しました",
        "BISHAMON Manager を開放しました",
        "Direct3D Manager を開放しました",
        "DirectInput Manager を開放しました",
        "非同期 XML 読み込みを停止しました",
        "XML Manager を開放しました",
        "Network Manager を開放しました",
        "RPGGameInfo Manager を開放しました",
        "GameInfo Manager を開放しました",
        "GameInfo2 Manager を開放しました",
        "ScoreData Manager を開放しました",
        "Replay Manager を開放しました",
        "Frame Manager を開放しました",
        "Archive Manager を開放しました",
        "Xtal Manager を開放しました",
        "開放処理が終了しました",
    };
    EXPECT_EQ(logLines(), expected);
    // Ties the hand-written list to the one derived from the enum, so tests that use expectedLog()
    // rest on a checked order and wording.
    EXPECT_EQ(expected, expectedLog());
}

TEST_F(ReleaseTest, ManagersGoInOrderAndASecondReleaseOnlyLogs) {
    std::vector<std::string> order;
    int* water = new int(1);
    int* gameInfo = new int(2);
    // The step nulls its pointer after the delete, so running it again neither frees twice nor
    // adds to the order. It captures locals by reference and must not run once the test body has
    // ended.
    setReleaseStep(ReleaseStep::WaterManager, [&] {
        if (water != nullptr) {
            order.push_back("water");
            delete water;
            water = nullptr;
        }
    });
    setReleaseStep(ReleaseStep::GameInfo, [&] {
        if (gameInfo != nullptr) {
            order.push_back("gameInfo");
            delete gameInfo;
            gameInfo = nullptr;
        }
    });
    frameCounter = new FrameCounter();
    bool lockReleased = false;
    setReleaseLockHandler([&] { lockReleased = true; });

    releaseAll();
    EXPECT_EQ(order, (std::vector<std::string>{"water", "gameInfo"}));
    EXPECT_EQ(frameCounter, nullptr);
    EXPECT_TRUE(lockReleased);
    EXPECT_EQ(services.count("stopNetwork"), 1);

    releaseAll();
    EXPECT_EQ(order.size(), 2u);
    // The second release writes the whole text again, banner and end line included, although
    // nothing is left to free.
    auto once = expectedLog();
    auto twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(logLines(), twice);
}

TEST_F(ReleaseTest, GameConfigHoldsTheDifficultyTheScriptsLastSet) {
    // The fraction is dropped, not rounded: 2.75 is stored as 2, in memory and in the file.
    services.difficulty = 2.75;
    releaseAll();
    EXPECT_EQ(systemInfo->difficulty_, 2);
    const auto bytes = platform::os::readFile(systemInfo->gameConfigPath());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), kGameConfigBytes);
    // Entry 24 of four-byte entries starts at byte 96; the byte compared is the low one in
    // little-endian order.
    EXPECT_EQ((*bytes)[24 * 4], 2);
}

TEST_F(ReleaseTest, FullScreenGoesBackToTheWindowFirst) {
    // This recorder replaces the fixture's, so the calls land in fullScreen.calls and not in
    // services.
    struct FullScreen : RecordingServices {
        bool direct3DWindowed() const override { return false; }
    } fullScreen;
    installShellServices(&fullScreen);
    releaseAll();
    ASSERT_FALSE(fullScreen.calls.empty());
    EXPECT_EQ(fullScreen.calls.front(), "toggleWindowed");
}
