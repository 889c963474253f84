// The real game program, headless, with a first stage that loops without
// yielding or creates copies of itself: it still reaches the frame limit and
// closes in order; a stage whose references refer back to themselves takes
// the fatal path with the reader's report.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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
        std::string config = test_support::fileText((fs::path(MAROVIN_DEMO_SCRIPT_DIR) / "init.xml").string());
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
                                    "' >/dev/null 2>'" + stderrFile() + "'; echo $? > '" + rcFile + "'";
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
                                    environment + " timeout 240 '" MAROVIN_BINARY "' >/dev/null 2>'" +
                                    scratch_.file("stderr") + "'";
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

    std::string stderrFile() const { return scratch_.file("stderr"); }

    std::string log() const { return test_support::fileText(root_ + "UserData/debug.txt"); }

    // What the last run wrote to standard error.
    std::string errors() const { return test_support::fileText(stderrFile()); }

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
         true},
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
        // Authors see the stop on standard error too, with where it is.
        EXPECT_EQ(errors().find("budget spent, stopped for the frame: document loop.xml label ") !=
                      std::string::npos,
                  c.budgetLine)
            << errors();
        EXPECT_EQ(errors().find("(loop.xml, line ") != std::string::npos, c.budgetLine)
            << errors();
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
        EXPECT_NE(errors().find("holds its most live objects (131072), creation refused and "
                                "stopped for the frame: document loop.xml"),
                  std::string::npos)
            << errors();
        EXPECT_NE(text.find(kEndOfRelease), std::string::npos) << text;
    }
}

// An image the texture pack does not hold is drawn blank; the author is
// told on standard error which document, line and column asked for it.
TEST_F(LoopingGameTest, AMissingImageIsToldWithWhereTheDocumentAskedForIt) {
    makeGame(R"(<action label="top"><fire><bullet>
<action><img><file type="bmp">no_such_image</file><width>8</width><height>8</height><alpha>255</alpha></img>
<wait>100</wait></action></bullet></fire><wait>100</wait></action>)");
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=3"), 0) << log();
    EXPECT_NE(errors().find("no_such_image.bmp: image not in the \"texture\" pack, asked for by "
                            "document loop.xml, line 4, column 9; drawn blank\n"),
              std::string::npos)
        << errors();
}

TEST_F(LoopingGameTest, ReferenceCycleIsReportedAndEndsWithTheFailureCode) {
    makeGame(R"(<action label="top"><actionref label="b"/></action>
                <action label="b"><actionref label="top"/></action>)");
    EXPECT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=10"), 1);
    const std::string text = log();
    EXPECT_NE(text.find("不正なドキュメントです"), std::string::npos) << text;
    EXPECT_NE(text.find(kEndOfRelease), std::string::npos) << text;
}

// A stage nested far deeper than any walk over its tree can go (a megabyte of
// nested repeats) is refused by the reader: the fatal path names the
// document, line and column on standard error and in the log, and the game
// closes in order instead of crashing.
TEST_F(LoopingGameTest, AStageNestedTooDeepIsRefusedWithItsPlace) {
    std::string body = R"(<action label="top">)";
    for (int i = 0; i < 30000; ++i) {
        body += "<repeat><times>1</times><action>";
    }
    body += "<wait>1</wait>";
    for (int i = 0; i < 30000; ++i) {
        body += "</action></repeat>";
    }
    body += "</action>";
    makeGame(body);
    EXPECT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=10"), 1);
    // The 128th repeat is the 257th element open (<exbulletml> and the top
    // action first).
    const std::string document = std::string("\n<exbulletml>") + kSystemActions + body;
    size_t at = 0;
    for (int i = 0; i < 128; ++i) {
        at = document.find("<repeat>", at + 1);
    }
    const size_t lineStart = document.rfind('\n', at);
    const std::string where = "line " + std::to_string(1 + std::count(document.begin(), document.begin() + at, '\n')) +
                              ", column " + std::to_string(at - lineStart);
    const std::string text = log();
    const std::string reason = "loop.xml: <repeat> nests deeper than the limit of 256 elements at " + where;
    EXPECT_NE(text.find(reason), std::string::npos) << text.substr(0, 4000);
    EXPECT_NE(test_support::fileText(stderrFile()).find(reason), std::string::npos)
        << test_support::fileText(stderrFile());
    EXPECT_NE(text.find(kEndOfRelease), std::string::npos);
}
