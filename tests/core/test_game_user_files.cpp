// The real game program against hostile surroundings: folders and FIFOs in
// place of its files, a user-data folder it cannot write, damaged files, and
// kills during its exit saves.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;

using test_support::fileText;

// The CRC-32 of the standard (reflected, all-ones start and end).
uint32_t crc32Of(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// A textread.dat the game accepts: the check covers the first n bytes of ids.
bool validReadText(const std::string& bytes) {
    if (bytes.size() < 8) {
        return false;
    }
    const uint64_t n = le32(bytes, 4);
    return n * 4 <= bytes.size() - 8 &&
           crc32Of(reinterpret_cast<const uint8_t*>(bytes.data()) + 8, static_cast<size_t>(n)) == le32(bytes, 0);
}

class GameUserFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        data_ = root_ + "UserData/data/";
        // Each case starts from an empty user-data folder, also when one
        // process runs them all.
        ::chmod(data_.c_str(), 0700);
        fs::remove_all(root_ + "UserData");
        fs::create_directories(data_);
        platform::os::touchFile(root_ + "UserData/nodialog.txt");
    }

    // Runs the program in `gameDir` with the extra environment, under a
    // generous time limit (a hang shows as exit code 137: the run of a few
    // undrawn frames takes seconds even on a loaded machine); standard error
    // is kept.
    int run(const std::string& environment, const std::string& gameDir = MAROVIN_GAME_DIR) {
        const std::string rcFile = scratch_.file("rc");
        const std::string command = "cd '" + gameDir +
                                    "' && env " + environment +
                                    " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MAROVIN_NO_DRAW=1" +
                                    " timeout -s KILL 240 '" MAROVIN_BINARY "' >'" + stdoutFile() + "' 2>'" + stderrFile() +
                                    "'; echo $? > '" + rcFile + "'";
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        std::ifstream in(rcFile);
        int code = -1;
        in >> code;
        return code;
    }

    std::string stderrFile() const { return scratch_.file("stderr"); }
    // Message boxes under MAROVIN_ANSWERS print their caption and text here.
    std::string stdoutFile() const { return scratch_.file("stdout"); }
    std::string log() const { return fileText(root_ + "UserData/debug.txt"); }

    std::string root_;
    std::string data_;
    test_support::TempDir scratch_;
};

}  // namespace

// Each user file goes through the same read, which logs it and fails the run,
// so one run with all three replaced checks each of them.
TEST_F(GameUserFilesTest, AFolderOrFifoInPlaceOfAUserFileIsReportedWithoutHanging) {
    const char* const names[] = {"gameconfig.dat", "textread.dat", "score.dat"};
    for (const bool fifo : {false, true}) {
        const char* const kind = fifo ? " fifo" : " folder";
        for (const char* name : names) {
            const std::string path = data_ + name;
            fs::remove_all(path);
            fs::remove_all(path + ".bad");
            if (fifo) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            } else {
                ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            }
        }
        const int code = run("MAROVIN_ANSWERS=ok MAROVIN_FRAMES=20");
        EXPECT_NE(code, 0) << kind;
        EXPECT_NE(code, 137) << kind << " hung";
        // The orderly close still ran.
        EXPECT_NE(log().find("開放処理が終了しました"), std::string::npos) << kind;
        const std::string reason = fifo ? "Is a FIFO" : "Is a directory";
        for (const char* name : names) {
            const std::string path = data_ + name;
            EXPECT_NE(log().find(path + " を読み込めません: " + reason), std::string::npos)
                << name << kind << log();
            // Nothing was lost: the special file went aside and a real file
            // took its place.
            EXPECT_TRUE(platform::os::fileExists(path)) << name << kind;
            EXPECT_TRUE(platform::os::pathExists(path + ".bad")) << name << kind;
            fs::remove_all(path + ".bad");
        }
    }
}

TEST_F(GameUserFilesTest, AFolderOrFifoInPlaceOfAPackIndexIsReportedWithoutHanging) {
    for (const bool fifo : {false, true}) {
        test_support::TempDir game;
        fs::copy(MAROVIN_GAME_DIR, game.path(), fs::copy_options::recursive);
        const std::string index = game.path() + "/Contents/script/ver1.00/idx.dat";
        ASSERT_TRUE(fs::remove(index));
        if (fifo) {
            ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(index.c_str(), 0755), 0);
        }
        const int code = run("MAROVIN_ANSWERS=ok MAROVIN_FRAMES=20", game.path());
        EXPECT_NE(code, 0);
        EXPECT_NE(code, 137) << "hung";
        EXPECT_NE(log().find("Contents/script/ver1.00/idx.dat: " + std::string(fifo ? "Is a FIFO" : "Is a directory")),
                  std::string::npos)
            << log();
    }
}

TEST_F(GameUserFilesTest, AnUnusableUserDataFolderIsAClearFailure) {
    struct Case {
        const char* what;
        std::string environment;
    };
    std::vector<Case> cases = {
        {"folder on a read-only file system", "XDG_DATA_HOME=/proc/self"},
        {"no HOME and no XDG_DATA_HOME", "-u XDG_DATA_HOME -u HOME"},
        {"relative XDG_DATA_HOME and no HOME", "-u HOME XDG_DATA_HOME=relative/data"},
    };
    if (::geteuid() != 0) {
        // Permissions bind everyone but root.
        ASSERT_EQ(::chmod(data_.c_str(), 0500), 0);
        cases.push_back({"read-only data folder", ""});
    }
    for (const Case& c : cases) {
        // The box is printed, not shown: a headless run has no display, and
        // SDL's fallback for one starts a helper from a fork of the game.
        const int code = run(c.environment + " MAROVIN_ANSWERS=ok");
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(fileText(stderrFile()).find("ユーザーデータフォルダを使用できません: "), std::string::npos)
            << c.what << ": " << fileText(stderrFile());
    }
    ::chmod(data_.c_str(), 0700);
}

TEST_F(GameUserFilesTest, ALogThatCannotBeWrittenIsToldOnStandardErrorAndInABox) {
    // The log on a full disk: every write to /dev/full fails for want of
    // space, and the log is the first thing the game writes.
    fs::remove(root_ + "UserData/debug.txt");
    fs::create_symlink("/dev/full", root_ + "UserData/debug.txt");
    const int code = run("MAROVIN_ANSWERS=ok MAROVIN_FRAMES=5");
    fs::remove(root_ + "UserData/debug.txt");
    EXPECT_EQ(code, 1);
    const std::string errors = fileText(stderrFile());
    EXPECT_NE(errors.find("the log cannot be written: " + root_ + "UserData/debug.txt: No space left on device"),
              std::string::npos)
        << errors;
    // The lines the log could not take reach standard error instead.
    EXPECT_NE(errors.find("開放処理が終了しました"), std::string::npos) << errors;
    EXPECT_NE(fileText(stdoutFile()).find("[dialog] ログエラー | ログファイルに書き込めません: " + root_ +
                                          "UserData/debug.txt: No space left on device"),
              std::string::npos)
        << fileText(stdoutFile());
}

// Every exit save fails, as on a nearly full disk: folders stand where the
// files go, and the places they would be moved aside to are taken by folders
// with content. Each failure is logged, told on standard error and named in
// one box at the end; nothing in the way is lost and the run fails.
TEST_F(GameUserFilesTest, FailedSavesAreToldOnStandardErrorAndInABoxAndFailTheRun) {
    const char* const names[] = {"score2.dat", "textread.dat", "score.dat", "gameconfig.dat"};
    for (const char* name : names) {
        ASSERT_EQ(::mkdir((data_ + name).c_str(), 0755), 0);
        fs::create_directories(data_ + name + ".bad/keep");
    }
    EXPECT_EQ(run("MAROVIN_ANSWERS=ok MAROVIN_FRAMES=20"), 1);
    const std::string errors = fileText(stderrFile());
    std::string box;
    for (const std::string& line : test_support::readLines(stdoutFile())) {
        box = line.rfind("[dialog] 保存エラー | 次のファイルを保存できませんでした。", 0) == 0 ? line : box;
    }
    for (const char* name : names) {
        const std::string line = data_ + name + " の保存に失敗しました: ";
        EXPECT_NE(log().find(line), std::string::npos) << name << log();
        EXPECT_NE(errors.find("Marovin: " + line), std::string::npos) << name << errors;
        EXPECT_NE(box.find(" / " + line), std::string::npos) << name << box;
        EXPECT_TRUE(fs::is_directory(data_ + name + ".bad/keep")) << name;
    }
}

// Odd key files: each is logged once and not used, a regular one is kept as
// "<file>.bad", reading never blocks on a FIFO, and the game plays with the
// default keys and ends well (the key files are optional).
TEST_F(GameUserFilesTest, OddKeyFilesAreLoggedOnceAndTheGameEndsWell) {
    enum class Odd { Folder, Fifo, OneByte, Huge };
    struct File {
        const char* name;
        Odd odd;
        const char* reason;
    };
    const std::vector<std::vector<File>> runs = {
        {{"keyboardconfig.dat", Odd::Folder, "Is a directory"},
         {"keyconfig.dat", Odd::Fifo, "Is a FIFO"},
         {"keyboardcustom.dat", Odd::Fifo, "Is a FIFO"}},
        {{"keyboardconfig.dat", Odd::OneByte, "1 bytes, not the 16 of its layout"},
         {"keyboardcustom.dat", Odd::Huge, "File too large (104857600 bytes, at most 65536)"}},
    };
    for (const std::vector<File>& files : runs) {
        SetUp();
        for (const File& f : files) {
            const std::string path = data_ + f.name;
            switch (f.odd) {
                case Odd::Folder: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); break;
                case Odd::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
                case Odd::OneByte: std::ofstream(path) << 'x'; break;
                case Odd::Huge:
                    std::ofstream(path).close();
                    fs::resize_file(path, 100u << 20);  // sparse: no disk space taken
                    break;
            }
        }
        const int code = run("MAROVIN_ANSWERS=ok MAROVIN_FRAMES=20");
        EXPECT_EQ(code, 0) << files.front().name << fileText(stderrFile());
        const std::string text = log();
        EXPECT_NE(text.find("開放処理が終了しました"), std::string::npos);
        for (const File& f : files) {
            const std::string path = data_ + f.name;
            const std::string line = path + " を読み込めません: " + f.reason;
            EXPECT_NE(text.find(line), std::string::npos) << f.name << text;
            EXPECT_EQ(text.find(line), text.rfind(line)) << f.name << " logged once";
            const bool regular = f.odd == Odd::OneByte || f.odd == Odd::Huge;
            EXPECT_EQ(fs::is_regular_file(path + ".bad"), regular) << f.name;
        }
    }
}

TEST_F(GameUserFilesTest, ADamagedReadTextFileIsKeptAsBad) {
    const std::string damaged = std::string("\x01\x02\x03\x04\x02\x00\x00\x00\x05\x00\x00\x00\x2C\x01\x00\x00", 16);
    {
        std::ofstream out(data_ + "textread.dat", std::ios::binary);
        out << damaged;
    }
    EXPECT_EQ(run("MAROVIN_FRAMES=20"), 0);
    EXPECT_EQ(fileText(data_ + "textread.dat.bad"), damaged);
    EXPECT_TRUE(validReadText(fileText(data_ + "textread.dat")));
    EXPECT_NE(log().find("既読データのチェックサムが一致しません"), std::string::npos);
    EXPECT_NE(log().find(data_ + "textread.dat を次の名前で残しました: " + data_ + "textread.dat.bad"),
              std::string::npos)
        << log();
}

// The game killed at random moments around its exit saves, many times: every
// file is whole (old or new), and the next start removes what a kill left
// between a write and its rename. MAROVIN_KILL_ROUNDS sets the number of kills.
TEST_F(GameUserFilesTest, KillsDuringTheExitSavesLoseNothing) {
    const char* rounds = std::getenv("MAROVIN_KILL_ROUNDS");
    const int kills = rounds != nullptr ? std::atoi(rounds) : 12;
    ASSERT_EQ(run("MAROVIN_FRAMES=10"), 0);  // every file exists from here on
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run("MAROVIN_FRAMES=10"), 0);
    const auto normal = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);

    uint32_t state = 12345;
    for (int k = 0; k < kills; ++k) {
        state = state * 214013u + 2531011u;
        // From the middle of the run to just past its normal end, where the
        // saves are.
        const auto delay = normal / 2 + normal * static_cast<int64_t>((state >> 16) % 600) / 1000;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::chdir(MAROVIN_GAME_DIR);
            ::setenv("MAROVIN_FRAMES", "10", 1);
            ::setenv("MAROVIN_NO_DRAW", "1", 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execl(MAROVIN_BINARY, MAROVIN_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_EQ(fileText(data_ + "gameconfig.dat").size(), 108u) << "kill " << k;
        ASSERT_TRUE(validReadText(fileText(data_ + "textread.dat"))) << "kill " << k;
        ASSERT_GE(fileText(data_ + "score.dat").size(), 12u) << "kill " << k;
    }
    // A temporary of a process that is gone, as a kill between a write and
    // its rename leaves it.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    {
        std::ofstream out(data_ + "score.dat.tmp" + std::to_string(gone) + "_0");
        out << "half";
    }
    ASSERT_EQ(run("MAROVIN_FRAMES=10"), 0);
    for (const char* folder : {"UserData", "UserData/data", "UserData/savedata"}) {
        for (const std::string& name : platform::os::listDirectory(root_ + folder)) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << folder << "/" << name;
        }
    }
    EXPECT_EQ(fileText(data_ + "gameconfig.dat").size(), 108u);
    EXPECT_TRUE(validReadText(fileText(data_ + "textread.dat")));
}

// A patch download the game was killed in, or that stalled, leaves its
// temporary file; the next start removes it and nothing else.
TEST_F(GameUserFilesTest, TheNextStartRemovesWhatAnInterruptedPatchDownloadLeft) {
    const std::string patches = root_ + "UserData/patch/";
    fs::create_directories(patches);
    std::ofstream(patches + "patch130.sh.part") << "half";
    std::ofstream(patches + "patch120.sh") << "whole";

    ASSERT_EQ(run("MAROVIN_FRAMES=10"), 0);

    EXPECT_FALSE(fs::exists(patches + "patch130.sh.part"));
    EXPECT_TRUE(fs::exists(patches + "patch120.sh"));
    EXPECT_NE(log().find("UserData/patch/patch130.sh.part"), std::string::npos) << log();
}
