// The real game program, headless, with a first stage that loops without
// yielding or creates copies of itself: it still reaches the frame limit and
// closes in order; a stage whose references refer back to themselves takes
// the fatal path with the reader's report.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Src/core/archive_packer.h"
#include "platform/os/file_system.h"
#include "tests/support/first_document.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The game type's system programs, which every stage document carries.
constexpr const char* kSystemActions =
    R"(<action label="player_top"><wait>1</wait></action>
       <action label="pause_top"><wait>1</wait></action>)";

class LoopingGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        platform::os::createDirectories(root_ + "UserData");
        platform::os::touchFile(root_ + "UserData/nodialog.txt");
    }

    // A game folder with the demo's packs, whose script pack holds the demo
    // configuration naming "loop.xml" (made of `body`) as the first stage.
    void makeGame(const std::string& body) {
        const fs::path contents = fs::path(game_->path()) / "Contents";
        fs::create_directories(contents);
        for (const auto& entry : fs::directory_iterator(fs::path(MAROVIN_GAME_DIR) / "Contents")) {
            if (entry.path().filename() != "script") {
                fs::create_directory_symlink(entry.path(), contents / entry.path().filename());
            }
        }
        const fs::path source = fs::path(sources_->path());
        std::ifstream in(fs::path(MAROVIN_DEMO_SCRIPT_DIR) / "init.xml");
        std::stringstream init;
        init << in.rdbuf();
        std::string config = init.str();
        ASSERT_TRUE(test_support::setFirstDocument(config, "loop.xml"));
        std::ofstream(source / "init.xml") << config;
        std::ofstream(source / "loop.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exbulletml>" << kSystemActions
            << body << "</exbulletml>\n";
        const fs::path pack = contents / "script" / "ver1.00";
        fs::create_directories(pack);
        std::string error;
        ASSERT_GE(archive::packFolder(source.string(), pack.string(), archive::PackMode::Compressed,
                                      &error),
                  0)
            << error;
    }

    int run(const std::string& environment) {
        const std::string rcFile = scratch_.file("rc");
        const std::string command = "cd '" + game_->path() +
                                    "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MAROVIN_NO_DRAW=1 " +
                                    environment + " timeout 240 '" MAROVIN_BINARY
                                    "' >/dev/null 2>&1; echo $? > '" + rcFile + "'";
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        std::ifstream in(rcFile);
        int code = -1;
        in >> code;
        return code;
    }

    // Runs the game as run() does, through a shell of its own, and gives
    // the exit code and the peak resident size in KiB of the largest process
    // of that run (the shell waits for the game, so its usage counts).
    int runMeasured(const std::string& environment, long* peakKiB) {
        const std::string command = "cd '" + game_->path() +
                                    "' && exec env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                                    environment + " timeout 240 '" MAROVIN_BINARY "' >/dev/null 2>&1";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
            return -1;
        }
        *peakKiB = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log() const {
        std::ifstream in(root_ + "UserData/debug.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root_;
    std::unique_ptr<test_support::TempDir> game_ = std::make_unique<test_support::TempDir>();
    std::unique_ptr<test_support::TempDir> sources_ = std::make_unique<test_support::TempDir>();
    test_support::TempDir scratch_;
};

constexpr const char* kEndOfRelease = "開放処理が終了しました";

}  // namespace

TEST_F(LoopingGameTest, StagesThatNeverYieldStillReachTheFrameLimit) {
    const struct {
        const char* name;
        const char* body;
        bool budgetLine;
    } cases[] = {
        {"huge repeat",
         R"(<action label="top"><repeat><times>1000000000</times><action label="spin">
              <global name="n">$__n+1</global></action></repeat></action>)",
         true},
        {"endless count that is not -1",
         R"(<action label="top"><repeat><times>-7</times><action>
              <global name="n">$__n+1</global></action></repeat></action>)",
         false},
        {"copies of itself",
         R"(<action label="top"><fire><bulletref label="b"/></fire></action>
            <bullet label="b"><speed>0</speed><action><fire><bulletref label="b"/></fire></action></bullet>)",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game_ = std::make_unique<test_support::TempDir>();
        sources_ = std::make_unique<test_support::TempDir>();
        makeGame(c.body);
        // Three frames: the stage runs out its budget, and the next frames
        // still come.
        ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=3"), 0) << log();
        const std::string text = log();
        EXPECT_NE(text.find(kEndOfRelease), std::string::npos) << text;
        EXPECT_EQ(text.find("budget spent") != std::string::npos, c.budgetLine) << text;
    }
}

TEST_F(LoopingGameTest, StagesThatCreateWithoutEndStayBoundedAndReachTheFrameLimit) {
    // Without a cap on live objects both grew by a full creation budget
    // (131,072 objects) a frame and never reached frame 120. With it the
    // bullet list stops at 131,072 live objects; the game's own memory
    // without them is about 250 MB.
    constexpr long kBoundKiB = 1024 * 1024;
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"huge repeat around a fire",
         R"(<action label="top"><repeat><times>1000000000</times><action>
              <fire><speed>0</speed><bullet/></fire></action></repeat></action>)"},
        {"a bullet that fires two copies of itself",
         R"(<action label="top"><fire><bulletref label="b"/></fire></action>
            <bullet label="b"><speed>0</speed><action><fire><bulletref label="b"/></fire>
              <fire><bulletref label="b"/></fire></action></bullet>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game_ = std::make_unique<test_support::TempDir>();
        sources_ = std::make_unique<test_support::TempDir>();
        makeGame(c.body);
        long peakKiB = 0;
        ASSERT_EQ(runMeasured("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=120", &peakKiB), 0) << log();
        EXPECT_LT(peakKiB, kBoundKiB);
        const std::string text = log();
        EXPECT_NE(text.find("holds its most live objects (131072)"), std::string::npos) << text;
        EXPECT_NE(text.find(kEndOfRelease), std::string::npos) << text;
    }
}

TEST_F(LoopingGameTest, ReferenceCycleIsReportedAndEndsWithTheFailureCode) {
    makeGame(R"(<action label="top"><actionref label="b"/></action>
                <action label="b"><actionref label="top"/></action>)");
    EXPECT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=10"), 1);
    const std::string text = log();
    EXPECT_NE(text.find("不正なドキュメントです"), std::string::npos) << text;
    EXPECT_NE(text.find(kEndOfRelease), std::string::npos) << text;
}
