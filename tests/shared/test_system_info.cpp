/*
 * Checks how SystemInfo finds its data folder, reads and writes the game configuration, reports
 * the machine to the debug log, measures the CPU clock and clips the cursor. The fixture gives
 * every test a cleared UserData folder and its own info_, and the configuration tests put a file
 * there before reading it back. Tests that look at the log point the global debugInfo at a local
 * DebugInfo, clear it again and then read debug.txt from disk.
 */
#include "shared/system_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_system.h"
#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

namespace {

// Lays the words out as the file has them, 4 bytes each with the lowest byte first: -100 is
// 0xFFFFFF9C and becomes 9c ff ff ff.
std::vector<uint8_t> configBytes(const std::array<int32_t, kGameConfigWords>& words) {
    std::vector<uint8_t> bytes;
    for (int32_t word : words) {
        // Shifted as unsigned, so that a negative word gives its plain two's complement bytes.
        const auto bits = static_cast<uint32_t>(word);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
        }
    }
    return bytes;
}

class SystemInfoTest : public ::testing::Test {
protected:
    // The folder is removed before the root is resolved, because resolving creates the subfolders
    // again; the other way round the tests would start without them.
    void SetUp() override {
        // Without the files earlier tests of this process wrote.
        std::error_code ignored;
        std::filesystem::remove_all(test_support::userDataRoot() + "UserData", ignored);
        info_.resolveUserDataRoot();
    }
    // A failed ASSERT here leaves only this helper. The test that called it goes on, though it is
    // marked as failed.
    void writeConfig(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::os::writeFileAtomic(info_.gameConfigPath(), bytes));
    }
    SystemInfo info_;
};

// Indices count from 0 here while the comments and messages below count words from 1: the 1 at
// index 8 is word 9. Most values differ from the defaults, so a loaded field can be told from an
// untouched one.
constexpr std::array<int32_t, kGameConfigWords> kSample = {
    -100, -200, -300, 5, 0, 1, 1, 1, 1, 0, 0, 1, 1, 2, 4, 1280, 720, 1600, 900, 2, 0, 7, 1, 0, 2,
    1, 99};

}  // namespace

TEST_F(SystemInfoTest, UserDataRootIsBelowTheApplicationDataFolder) {
    EXPECT_EQ(info_.getBaseDir(), test_support::userDataRoot());
    EXPECT_TRUE(platform::os::isDirectory(info_.getBaseDir() + "UserData/data"));
    EXPECT_TRUE(platform::os::isDirectory(info_.getBaseDir() + "UserData/savedata"));
}

TEST_F(SystemInfoTest, MissingConfigKeepsDefaults) {
    EXPECT_EQ(info_.readGameConfig(), SystemInfo::ConfigRead::Missing);
    EXPECT_EQ(info_.quality_, 3);
    EXPECT_EQ(info_.online_, 1);
    EXPECT_EQ(info_.bgmVolume_, -500);
}

TEST_F(SystemInfoTest, ConfigReadsAndWritesBackByteForByte) {
    const auto bytes = configBytes(kSample);
    writeConfig(bytes);
    ASSERT_EQ(info_.readGameConfig(), SystemInfo::ConfigRead::Loaded);
    EXPECT_EQ(info_.bgmVolume_, -100);
    EXPECT_EQ(info_.windowed_, 0);
    EXPECT_EQ(info_.force60fps_, 1);
    EXPECT_EQ(info_.online_, 0);  // word 9 is the inverse: 1 means offline
    EXPECT_EQ(info_.quality_, 2);
    EXPECT_EQ(info_.clientWidth_, 1280);
    EXPECT_EQ(info_.clientRect_.bottom, 720);
    EXPECT_EQ(info_.windowHeight_, 900);
    EXPECT_EQ(info_.reservedSetting27_, 99);
    // words 6 and 8 are written from state the file does not set
    info_.bitsPerPixel_ = 16;
    info_.drawBg_ = 0;
    ASSERT_TRUE(info_.writeGameConfig());
    EXPECT_EQ(platform::os::readFile(info_.gameConfigPath()).value(), bytes);
}

TEST_F(SystemInfoTest, OutOfRangeWordsAreHeldInRange) {
    struct Case {
        int word;
        int32_t value;
        int32_t SystemInfo::*field;
        int32_t expected;
    };
    // Two ways of handling a bad word are pinned. Quality and the sizes fall back to the default,
    // so a quality of 7 gives 3, not the sample's 2. reservedSetting15_ is clamped to the nearer
    // end of its range instead: -2 gives 0 and 9 gives 5.
    const Case cases[] = {
        {13, 7, &SystemInfo::quality_, 3},          // unknown quality keeps the default
        {13, -1, &SystemInfo::quality_, 3},
        {14, -2, &SystemInfo::reservedSetting15_, 0},
        {14, 9, &SystemInfo::reservedSetting15_, 5},
        {15, 0, &SystemInfo::clientWidth_, 1024},   // sizes of 0 or less keep the default
        {16, -5, &SystemInfo::clientHeight_, 576},
        {17, 0, &SystemInfo::windowWidth_, 1024},
        {18, -1, &SystemInfo::windowHeight_, 576},
        {8, 0, &SystemInfo::online_, 1},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that a default seen afterwards is not a value loaded by
        // the case before.
        SystemInfo info;
        info.resolveUserDataRoot();
        auto words = kSample;
        words[c.word] = c.value;
        ASSERT_TRUE(platform::os::writeFileAtomic(info.gameConfigPath(), configBytes(words)));
        ASSERT_EQ(info.readGameConfig(), SystemInfo::ConfigRead::Loaded);
        EXPECT_EQ(info.*c.field, c.expected) << "word " << c.word + 1 << " = " << c.value;
    }
}

TEST_F(SystemInfoTest, WrongSizedConfigKeepsDefaultsAndLogsOnce) {
    std::filesystem::create_directories(info_.getBaseDir() + "UserData");
    DebugInfo log(info_.getBaseDir(), "debug.txt");
    debugInfo = &log;
    auto bytes = configBytes(kSample);
    // Cuts the last words off. Nothing of the rest may be used either: the volume stays at -500
    // although its word is still in the file.
    bytes.resize(100);
    writeConfig(bytes);
    EXPECT_EQ(info_.readGameConfig(), SystemInfo::ConfigRead::WrongSize);
    EXPECT_EQ(info_.bgmVolume_, -500);
    EXPECT_EQ(info_.quality_, 3);
    // Cleared while the local log still exists, so the global never points at a destroyed object.
    debugInfo = nullptr;
    std::ifstream in(info_.getBaseDir() + "UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string logged = text.str();
    EXPECT_NE(logged.find("gameconfig.dat"), std::string::npos);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST_F(SystemInfoTest, FailedWriteKeepsThePreviousFile) {
    const auto bytes = configBytes(kSample);
    writeConfig(bytes);
    // A folder where the temporary file would go makes the write fail.
    SystemInfo broken;
    // The test does not create this folder, so the configuration has no place to be written.
    broken.setBaseDir(info_.getBaseDir() + "missing/");
    EXPECT_FALSE(broken.writeGameConfig());
    EXPECT_EQ(platform::os::readFile(info_.gameConfigPath()).value(), bytes);
}

TEST_F(SystemInfoTest, MachineReportPrintsDecimalMegabytes) {
    std::filesystem::create_directories(info_.getBaseDir() + "UserData");
    DebugInfo log(info_.getBaseDir(), "debug.txt");
    debugInfo = &log;
    // The blank at the end is why the expected line has two spaces before the version.
    info_.osName_ = "Linux ";
    info_.osVersionText_ = "6.1";
    info_.osBuildText_ = "0";
    info_.cpuMHz_ = 2400;
    // Megabytes are counted as 1,000,000 bytes and rounded down: 2147483648 gives 2147, where
    // units of 1024 * 1024 would give 2048.
    info_.memoryStatus_.totalPhysical = 2147483648ull;
    info_.memoryStatus_.availablePhysical = 1000000000ull;
    info_.memoryStatus_.loadPercent = 53;
    info_.writeMachineReport();
    debugInfo = nullptr;
    std::ifstream in(info_.getBaseDir() + "UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::string(kBanner79) +
                              "\n"
                              "コンピュータの能力を調査中\n"
                              "\n"
                              "オペレーティングシステム   = Linux  6.1 (Build 0)\n"
                              "CPU クロック数（実測値）   = 2400 MHz\n"
                              "物理メモリの総量           = 2147 MB\n"
                              "利用可能な物理メモリ       = 1000 MB\n"
                              "メモリ使用率               = 53 %\n"
                              "\n");
}

// A report written while the clock is still being measured: the lines after
// it wait for the value, and the log keeps its order.
TEST_F(SystemInfoTest, MachineReportWaitsForTheMeasuredClock) {
    std::filesystem::create_directories(info_.getBaseDir() + "UserData");
    DebugInfo log(info_.getBaseDir(), "debug.txt");
    debugInfo = &log;
    info_.startCpuClockMeasurement(50);
    info_.writeMachineReport();
    // Written before the clock is known, so it has to queue behind the report instead of
    // overtaking it.
    log.writeLine("next line");
    info_.finishCpuClockMeasurement();
    debugInfo = nullptr;
    std::ifstream in(info_.getBaseDir() + "UserData/debug.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The banner, the title and a blank line, five lines of values, a blank line and the line
    // written afterwards.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[3].rfind("オペレーティングシステム", 0), 0u);
    EXPECT_GT(info_.cpuMHz_, 0);
    EXPECT_EQ(lines[4], "CPU クロック数（実測値）   = " + std::to_string(info_.cpuMHz_) + " MHz");
    EXPECT_EQ(lines[7].rfind("メモリ使用率", 0), 0u);
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "next line");
}

// A game closed within the measuring window does not wait for the rest of
// it: the measurement ends at once and its rate is taken over the time
// waited. Were it to wait, finishing would take the whole two minutes.
TEST_F(SystemInfoTest, FinishingEndsTheMeasurementEarlyWithARate) {
    const auto start = std::chrono::steady_clock::now();
    info_.startCpuClockMeasurement(120'000);
    // Lets the measurement run for a moment, so that there is some elapsed time to take the rate
    // over.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    info_.finishCpuClockMeasurement();
    // Half of the two-minute window: generous for a slow machine, yet out of reach if finishing
    // waited for the whole measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_GT(info_.cpuMHz_, 0);
}

TEST_F(SystemInfoTest, VersionTextAndNoDialogFile) {
    info_.setVersion();
    EXPECT_EQ(info_.getVersionText(), "ver1.00");
    EXPECT_FALSE(info_.hasNoDialogFile());
    info_.createNoDialogFile();
    EXPECT_TRUE(info_.hasNoDialogFile());
}

TEST_F(SystemInfoTest, CursorClipFollowsModeAndScreen) {
    std::vector<const Rect*> clips;
    // The hook is static and captures a local vector by reference, so it has to be cleared before
    // the test returns.
    SystemInfo::cursorClipHook = [&](const Rect* rect) { clips.push_back(rect); };
    // Mode 1 clips to the window rectangle. Mode 0 passes null until windowed_ is set to 0, and
    // then the client rectangle. The addresses are compared, so the hook has to be given info_'s
    // own rectangles and not copies.
    info_.setCursorClip(1);
    info_.setCursorClip(0);
    info_.windowed_ = 0;
    info_.setCursorClip(0);
    SystemInfo::cursorClipHook = nullptr;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0], &info_.windowRect_);
    EXPECT_EQ(clips[1], nullptr);
    EXPECT_EQ(clips[2], &info_.clientRect_);
    EXPECT_EQ(info_.cursorClipMode_, 0);
}
