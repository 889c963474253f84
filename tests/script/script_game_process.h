#pragma once
// The real game program, headless, over a game folder whose first stage is
// a small test document with a test script of its own: the demo's packs
// except the document and script packs, which hold the demo's files plus
// the test's. The game runs as a child process whose output goes to a file,
// so that a test can wait for a line and send it signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Src/core/archive_packer.h"
#include "platform/os/file_system.h"
#include "tests/support/temp_dir.h"

namespace script_game_test {

namespace fs = std::filesystem;

// Generous guards: the machine may be fully loaded.
constexpr auto kLineGuard = std::chrono::seconds(180);
constexpr auto kExitGuard = std::chrono::seconds(180);

inline std::string readWhole(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        platform::os::createDirectories(root_ + "UserData");
        platform::os::touchFile(root_ + "UserData/nodialog.txt");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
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
        std::string config = readWhole(fs::path(MAROVIN_DEMO_SCRIPT_DIR) / "init.xml");
        const size_t at = config.find("stage1.xml");
        ASSERT_NE(at, std::string::npos);
        config.replace(at, 10, "test.xml");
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

    // Starts the game in the game folder; its output goes to output().
    void start(const std::vector<std::string>& environment) {
        const std::string out = scratch_.file("out.txt");
        const std::string folder = game_->path();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const std::string& pair : environment) {
                const size_t eq = pair.find('=');
                setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
            }
            if (freopen(out.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0) {
                _exit(126);
            }
            execl(MAROVIN_BINARY, MAROVIN_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    std::string output() const { return readWhole(scratch_.file("out.txt")); }
    std::string log() const { return readWhole(root_ + "UserData/debug.txt"); }

    // Waits for `line` in the output; false past the guard or when the game
    // ended first.
    bool waitForOutput(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + kLineGuard;
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(line) != std::string::npos) {
                return true;
            }
            if (pid_ <= 0 || waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return output().find(line) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The exit code once the game ends; -1 past the guard (the game is then
    // killed) or when a signal ended it.
    int waitForExit() {
        const auto end = std::chrono::steady_clock::now() + kExitGuard;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    void signal(int number) const { kill(pid_, number); }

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
    pid_t pid_ = -1;
    int status_ = 0;
};

// The line the orderly release ends the log with.
constexpr const char* kEndOfRelease = "開放処理が終了しました";

}  // namespace script_game_test
