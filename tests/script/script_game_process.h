#pragma once
// The real game program, headless, over a game folder whose first stage is
// a small test document with a test script of its own: the demo's packs
// except the document and script packs, which hold the demo's files plus
// the test's. The game runs as a child process whose output goes to a file,
// so that a test can wait for a line and send it signals.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Src/core/archive_packer.h"
#include "platform/os/file_system.h"
#include "tests/support/first_document.h"
#include "tests/support/running_child.h"
#include "tests/support/temp_dir.h"

namespace script_game_test {

namespace fs = std::filesystem;

// Generous guards: the machine may be fully loaded.
constexpr auto kLineGuard = std::chrono::seconds(180);

// The line the orderly release ends the log with.
constexpr const char* kEndOfRelease = "開放処理が終了しました";

class ScriptGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        platform::os::createDirectories(root_ + "UserData");
        platform::os::touchFile(root_ + "UserData/nodialog.txt");
    }

    // A game folder whose first stage is `document` (the body of an
    // exbulletml document after the system actions) and whose script pack
    // also holds "test.lua" with `script`.
    void makeGame(const std::string& document, const std::string& script) {
        game_ = std::make_unique<test_support::TempDir>();
        const fs::path contents = fs::path(game_->path()) / "Contents";
        fs::create_directories(contents);
        for (const auto& entry : fs::directory_iterator(fs::path(MAROVIN_GAME_DIR) / "Contents")) {
            const std::string name = entry.path().filename().string();
            if (name != "script" && name != "xtal") {
                fs::create_directory_symlink(entry.path(), contents / name);
            }
        }
        test_support::TempDir documents;
        std::string config = test_support::fileText((fs::path(MAROVIN_DEMO_SCRIPT_DIR) / "init.xml").string());
        ASSERT_TRUE(test_support::setFirstDocument(config, "test.xml"));
        std::ofstream(fs::path(documents.path()) / "init.xml") << config;
        std::ofstream(fs::path(documents.path()) / "test.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exbulletml>"
               "<action label=\"player_top\"><wait>1</wait></action>"
               "<action label=\"pause_top\"><wait>1</wait></action>"
            << document << "</exbulletml>\n";
        pack(documents.path(), contents / "script" / "ver1.00", archive::PackMode::Compressed);

        test_support::TempDir scripts;
        for (const auto& entry : fs::directory_iterator(MAROVIN_DEMO_XTAL_DIR)) {
            fs::copy_file(entry.path(), fs::path(scripts.path()) / (entry.path().filename().string() + "o"));
        }
        std::ofstream(fs::path(scripts.path()) / "test.luao") << script;
        pack(scripts.path(), contents / "xtal" / "ver1.00", archive::PackMode::Scrambled);
    }

    // makeGame, then start with no saves or log left by an earlier run.
    void startFresh(const std::string& document, const std::string& script,
                    std::vector<std::pair<std::string, std::string>> environment) {
        fs::remove_all(root_ + "UserData/data");
        fs::remove(root_ + "UserData/debug.txt");
        makeGame(document, script);
        start(std::move(environment));
    }

    // Waits for the game to end and expects an orderly close: exit code 0,
    // the log ending with the release, the saves written.
    void expectClosedInOrder() {
        EXPECT_EQ(waitForExit(), 0) << output() << log();
        EXPECT_NE(log().find(kEndOfRelease), std::string::npos) << log();
        EXPECT_TRUE(fs::exists(root_ + "UserData/data/score.dat"));
        EXPECT_TRUE(fs::exists(root_ + "UserData/data/gameconfig.dat"));
    }

    // Starts the game in the game folder; its output goes to output().
    void start(std::vector<std::pair<std::string, std::string>> environment) {
        fs::remove(scratch_.file("out.txt"));  // an earlier run's lines are not this one's
        environment.emplace_back("SDL_VIDEODRIVER", "offscreen");
        environment.emplace_back("SDL_AUDIODRIVER", "dummy");
        ASSERT_TRUE(gameProcess_.start(MAROVIN_BINARY, game_->path(), environment, scratch_.file("out.txt")));
    }

    std::string output() const { return test_support::fileText(scratch_.file("out.txt")); }
    std::string log() const { return test_support::fileText(root_ + "UserData/debug.txt"); }

    // Waits for `line` in the output; false past the guard or when the game
    // ended first.
    bool waitForOutput(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + kLineGuard;
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(line) != std::string::npos) {
                return true;
            }
            if (!gameProcess_.running()) {
                return output().find(line) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    int waitForExit() { return gameProcess_.waitForExit(); }
    void signal(int number) const { gameProcess_.signal(number); }
    long peakKiB() const { return gameProcess_.peakKiB(); }

    static size_t countOf(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    std::string root_;
    test_support::TempDir scratch_;

private:
    static void pack(const std::string& source, const fs::path& target, archive::PackMode mode) {
        fs::create_directories(target);
        std::string error;
        ASSERT_GE(archive::packFolder(source, target.string(), mode, &error), 0) << error;
    }

    std::unique_ptr<test_support::TempDir> game_;
    test_support::RunningChild gameProcess_;
};

}  // namespace script_game_test
