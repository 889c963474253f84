// The real game program, run headless: start-up, 120 frames, the orderly
// close; the single-instance guard; a crash inside a frame step.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Src/core/release_order.h"
#include "Src/progress/score_data_manager.h"
#include "platform/net/tcp.h"
#include "platform/os/file_system.h"
#include "platform/os/single_instance.h"
#include "shared/byte_order.h"
#include "shared/crc32.h"
#include "shared/online/patch_signature.h"
#include "shared/sha256.h"
#include "shared/system_info.h"
#include "tests/support/demo_keys.h"
#include "tests/support/fifo_marker.h"
#include "tests/support/http_test_server.h"
#include "tests/support/running_child.h"
#include "tests/support/score_server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

class GameProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        // Without the log, settings and reports of earlier runs.
        std::error_code ignored;
        std::filesystem::remove_all(root_ + "UserData", ignored);
        platform::os::createDirectories(root_ + "UserData");
        platform::os::touchFile(root_ + "UserData/nodialog.txt");
    }

    // Runs the program in a built game folder (the demo packs; the game
    // never writes there) with the extra environment; returns its exit code.
    // The standard output goes to `outputFile`. No test here looks at a
    // picture: the frames are not drawn unless `environment` says
    // MAROVIN_NO_DRAW=0. The folder is the copy that opens at stage 1 (the
    // tests of the stage's play), or the demo's own, which opens at the
    // title.
    int run(const std::string& environment, const std::string& outputFile = "/dev/null",
            const std::string& gameDir = MAROVIN_STAGE_GAME_DIR) {
        const std::string rcFile = scratch_.file("rc");
        const std::string command = "cd '" + gameDir + "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                                    "MAROVIN_NO_DRAW=1 " +
                                    environment + " '" MAROVIN_BINARY "' >'" + outputFile +
                                    "' 2>/dev/null; echo $? > '" + rcFile + "'";
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        std::ifstream in(rcFile);
        int code = -1;
        in >> code;
        return code;
    }

    std::vector<std::string> lines(const std::string& path) const { return test_support::readLines(path); }

    // Runs the program as run() does on a thread, its step trace
    // (MAROVIN_HASH_TRACE) going to a FIFO of one page: the game stands
    // still whenever the page is full, so each trace line reaches `onLine`
    // while the game is at that step. Nothing is read until `hold` (when
    // given) returns: the game is held meanwhile. The exit code.
    int runHeldByTrace(const std::string& environment, const std::string& outputFile,
                       const std::function<void(const std::string&)>& onLine,
                       const std::function<void()>& hold = {}) {
        const std::string fifo = scratch_.file("trace.fifo");
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Read and write: the game's open never waits, and the end of the
        // game is no end of file.
        const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        if (fd < 0) {
            return -1;
        }
        fcntl(fd, F_SETPIPE_SZ, 4096);
        std::atomic<bool> done{false};
        int code = -1;
        std::thread game([&] {
            code = run(environment + " MAROVIN_HASH_TRACE='" + fifo + "'", outputFile);
            done = true;
        });
        if (hold) {
            hold();
        }
        std::string pending;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(15);
        while (std::chrono::steady_clock::now() < guard) {
            const bool finished = done;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buffer[512];
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got > 0) {
                    pending.append(buffer, static_cast<size_t>(got));
                    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                        onLine(pending.substr(0, end));
                        pending.erase(0, end + 1);
                    }
                    continue;
                }
            }
            if (finished) {
                break;
            }
        }
        game.join();
        close(fd);
        unlink(fifo.c_str());
        return code;
    }

    // The numbers a run's standard output holds, one a line: what the
    // result documents print (the scripts' lines come in between).
    std::vector<std::string> printedNumbers(const std::string& outputFile) const {
        std::vector<std::string> printed;
        for (const std::string& line : lines(outputFile)) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                printed.push_back(line);
            }
        }
        return printed;
    }

    // The score server's "dump" of `database`, line by line.
    std::vector<std::string> dumpScores(const std::string& database) {
        const std::string out = scratch_.file("dump.txt");
        const std::string command =
            std::string("'") + VELLIS_SCORE_SERVER + "' dump --db '" + database + "' > '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return lines(out);
    }

    // Plays the run of the two stages (demoClearKeys clears the first) with
    // the score server at 127.0.0.1:port, to the title after the second
    // stage's result, which records the run and uploads it; what the game
    // printed. The result scene waits for the score client by frames while
    // the client's thread works in real time; on the hand-driven clock each
    // step first waits for the client's answers, so undrawn frames see them
    // at the same step on a loaded machine as on an idle one.
    void playToTheResult(uint16_t port, std::vector<std::string>& printed, int frames = kDemoClearToTitle) {
        const std::string timeline = scratch_.file("timeline.txt");
        {
            std::ofstream out(timeline);
            out << demoClearKeys();
        }
        const std::string output = scratch_.file("stdout.txt");
        ASSERT_EQ(run("MAROVIN_SCORE_SERVER=127.0.0.1:" + std::to_string(port) +
                          " MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=" + std::to_string(frames) + " MAROVIN_INPUT='" +
                          timeline + "'",
                      output),
                  0);
        printed = printedNumbers(output);
    }

    std::string crashLogPath() const {
        for (const auto& name : platform::os::listDirectory(root_ + "UserData")) {
            if (name.rfind("errorlog", 0) == 0) {
                return root_ + "UserData/" + name;
            }
        }
        return {};
    }

    std::string root_;
    test_support::TempDir scratch_;
};

// Index of the first line equal to `text` at or after `from`; -1 when none.
int find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<size_t>(i)] == text) {
            return i;
        }
    }
    return -1;
}

// Where the result documents printed a local table whose first entry is the
// cleared run's 370000 (6 digits: 3, 7, 0, 0, 0, 0); -1 when none did.
int findRunEntry(const std::vector<std::string>& printed) {
    for (int at = find(printed, "6"); at >= 0; at = find(printed, "6", at + 1)) {
        if (at + 2 < static_cast<int>(printed.size()) && printed[static_cast<size_t>(at) + 1] == "3" &&
            printed[static_cast<size_t>(at) + 2] == "7") {
            return at;
        }
    }
    return -1;
}

// The run's result came back from the server: no network error, and the
// online rank the result documents printed after the local table is the
// first (its 7 lines of digits: 6 digits, then 3, 7, 0, 0, 0, 0).
void expectTheRunFirstOnline(const std::vector<std::string>& printed) {
    const int at = findRunEntry(printed);
    ASSERT_GE(at, 0);
    ASSERT_GE(printed.size(), static_cast<size_t>(at + 17));
    EXPECT_EQ(printed[static_cast<size_t>(at + 9)], "0");  // "_networkerror"
    const std::vector<std::string> online(printed.begin() + at + 10, printed.begin() + at + 17);
    EXPECT_EQ(online, (std::vector<std::string>{"6", "3", "7", "0", "0", "0", "0"}));
}

// Whether the server's dump has the run's 370000 first in table 0.
bool storedFirst(const std::vector<std::string>& dump) {
    for (const std::string& line : dump) {
        if (line.rfind("0 1 ", 0) == 0) {  // table 0, rank 1
            return line.find(" 370000 ") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

TEST_F(GameProgramTest, RunsFramesAndClosesInOrder) {
    ASSERT_EQ(run("MAROVIN_FRAMES=120"), 0);
    const auto log = lines(root_ + "UserData/debug.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "VellisEngine   : Engine_20110730");
    const int instance = find(log, "GameInstance  : Marovin Demo");
    const int report = find(log, "コンピュータの能力を調査中", instance);
    const int releaseStart =
        find(log, "全てのマネージャー及びオブジェクトの開放を行います...", report);
    const int frameManager = find(log, "Frame Manager を開放しました", releaseStart);
    const int xtal = find(log, "Xtal Manager を開放しました", frameManager);
    EXPECT_GT(instance, 0);
    // "init.xml" was read from the demo packs before the start-up lines.
    EXPECT_EQ(find(log, "ScriptVersion : ver1.00"), instance + 1);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
        EXPECT_EQ(line.find("が見つかりません"), std::string::npos) << line;
        EXPECT_EQ(line.find("不明なタグ"), std::string::npos) << line;
    }
    EXPECT_GT(report, instance);
    EXPECT_GT(releaseStart, report);
    EXPECT_GT(frameManager, releaseStart);
    EXPECT_GT(xtal, frameManager);
    EXPECT_EQ(log.back(), "開放処理が終了しました");

    // The sprite pass: its buffers at start-up; the laser layers, then the
    // batches, go at the sprite manager's step; the textures after it.
    const auto startsWith = [&log](const std::string& prefix, int from) {
        for (int i = from; i < static_cast<int>(log.size()); ++i) {
            if (log[static_cast<size_t>(i)].rfind(prefix, 0) == 0) {
                return i;
            }
        }
        return -1;
    };
    const int buffers = find(log, "頂点バッファを使用します", instance);
    const int laserLayers = startsWith("LaserSpriteManagers ", releaseStart);
    const int batches = startsWith("SpriteManagers ", laserLayers);
    const int spriteManager = find(log, "Sprite Manager を開放しました", batches);
    const int textureManager = find(log, "Texture Manager を開放しました", spriteManager);
    EXPECT_GT(buffers, report);
    EXPECT_LT(buffers, releaseStart);
    EXPECT_GT(laserLayers, releaseStart);
    EXPECT_GT(batches, laserLayers);
    EXPECT_GT(spriteManager, batches);
    EXPECT_GT(textureManager, spriteManager);

    const auto config = platform::os::readFile(root_ + "UserData/data/gameconfig.dat");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->size(), 108u);
}

// The game runs as the program it was started as, under its own name, so
// that process lists and monitors find it as "Marovin" to its end.
TEST_F(GameProgramTest, KeepsItsOwnNameAsAProcess) {
    test_support::RunningChild game;
    ASSERT_TRUE(game.start(MAROVIN_BINARY, MAROVIN_GAME_DIR,
                           {{"SDL_VIDEODRIVER", "offscreen"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"MAROVIN_NO_DRAW", "1"},
                            {"MAROVIN_MANUAL_CLOCK", "1"},
                            {"MAROVIN_FRAMES", "30"}},
                           scratch_.file("out.txt")));
    EXPECT_EQ(game.nameAtExit(), "Marovin");
    EXPECT_EQ(game.waitForExit(), 0);
}

// The line a frame-limited run writes before the objects are released.
std::string stateHashLine(const std::vector<std::string>& log) {
    for (const std::string& line : log) {
        if (line.rfind("Object state hash = ", 0) == 0) {
            return line;
        }
    }
    return {};
}

TEST_F(GameProgramTest, PlaysTheDemoStageTheSameWayTwice) {
    // On the hand-driven clock the pacing, and so the number of logic steps
    // in 300 frames, does not depend on the machine's load.
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=300"), 0);
    const std::string first = stateHashLine(lines(root_ + "UserData/debug.txt"));
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=300"), 0);
    const auto log = lines(root_ + "UserData/debug.txt");
    const std::string second = stateHashLine(log);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(log.back(), "開放処理が終了しました");
    // The stage moves: a shorter run ends elsewhere.
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=30"), 0);
    EXPECT_NE(stateHashLine(lines(root_ + "UserData/debug.txt")), first);
}

TEST_F(GameProgramTest, EverySyncModeHoldsTheGameToItsFrameRate) {
    // Headless the swap interval paces nothing and there is no vertical
    // blank to poll: the clock must pace 120 frames of mode 60 (2 s).
    const struct {
        const char* mode;
        int32_t force60fps;
        int32_t vsyncMode;
    } modes[] = {{"swap interval", 0, 0}, {"V-Blank", 1, 1}, {"none (self-paced)", 1, 0}};
    for (const auto& m : modes) {
        SystemInfo settings;
        settings.resolveUserDataRoot();
        settings.force60fps_ = m.force60fps;
        settings.vsyncMode_ = m.vsyncMode;
        ASSERT_TRUE(settings.writeGameConfig());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run("MAROVIN_FRAMES=120"), 0) << m.mode;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 1.9) << m.mode;
    }
}

TEST_F(GameProgramTest, DirectionKeyLaunchesTheHeldBoss) {
    // stage1.xml holds its boss at a waitdirectionkey (15 s at most) and
    // saves the controller assignment when the stage ends: up pressed at
    // frame 300 and nothing else, the pilot is lost to the boss, the
    // game-over menu's ten seconds run out and the stage ends; the run ends
    // on the title after one result (a lost stage 1 leads to no stage 2).
    // Without a key, the stage still holds its boss.
    const std::string keyConfig = root_ + "UserData/data/keyconfig.dat";
    const std::string timeline = scratch_.file("timeline.txt");
    {
        std::ofstream out(timeline);
        out << "# up for ten frames\n300 KEY_UP down\n310 KEY_UP up\n";
    }
    std::remove(keyConfig.c_str());
    // The title comes at about frame 1150.
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=1400 MAROVIN_INPUT='" + timeline + "'"), 0);
    const std::vector<std::string> log = lines(root_ + "UserData/debug.txt");
    EXPECT_GE(find(log, "game over not continued"), 0);
    const int lost = find(log, "stage lost");
    EXPECT_GE(lost, 0);
    EXPECT_GT(find(log, "title menu", lost), lost);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("play time ", 0) == 0; }),
              1);
    const auto saved = platform::os::readFile(keyConfig);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 280u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved->data())), "none");

    std::remove(keyConfig.c_str());
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=450 MAROVIN_INPUT='" + timeline + "'"), 0);
    const std::string pressed = stateHashLine(lines(root_ + "UserData/debug.txt"));
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=450"), 0);
    const std::string held = stateHashLine(lines(root_ + "UserData/debug.txt"));
    EXPECT_FALSE(platform::os::fileExists(keyConfig));

    // On the hand-driven clock each frame waits out its 16 or 17 ms (nothing
    // else paces a headless display), so a frame with extra waits drops to
    // mode 30 as it would on a real clock: 450 frames reach past the press,
    // with the boss on the screen.
    EXPECT_EQ(pressed, "Object state hash = 917e14ac441f4883");
    EXPECT_EQ(held, "Object state hash = 975a157e64f6645f");

    // A key pressed later launches the boss later.
    {
        std::ofstream out(timeline);
        out << "350 KEY_LEFT down\n";
    }
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=450 MAROVIN_INPUT='" + timeline + "'"), 0);
    const std::string later = stateHashLine(lines(root_ + "UserData/debug.txt"));
    EXPECT_NE(later, pressed);
    EXPECT_NE(later, held);
}

// A port on 127.0.0.1 where nothing listens.
uint16_t closedPort() {
    auto listener = platform::net::Listener::open("127.0.0.1", 0);
    return listener ? listener->port() : 1;
}

// A cleared first stage switches to the result scene, which records the
// stage; the run goes on to stage 2, whose result records the run and
// prints the first entry of its local table: 370000 (the scout 20000, the
// boss 100000 and the clear bonus 250000) in 6 digits, dated today; then it
// goes online. Without a server it prints the network error and no online
// entry.
TEST_F(GameProgramTest, TheResultSceneRecordsTheClearedStage) {
    std::vector<std::string> printed;
    ASSERT_NO_FATAL_FAILURE(playToTheResult(closedPort(), printed));
    const int at = findRunEntry(printed);
    ASSERT_GE(at, 0);
    ASSERT_GE(printed.size(), static_cast<size_t>(at + 17));
    const std::vector<std::string> digits(printed.begin() + at + 1, printed.begin() + at + 7);
    EXPECT_EQ(digits, (std::vector<std::string>{"3", "7", "0", "0", "0", "0"}));
    EXPECT_GE(std::stoi(printed[static_cast<size_t>(at + 7)]), 2026);
    EXPECT_GT(std::stoi(printed[static_cast<size_t>(at + 8)]), 100);
    EXPECT_EQ(printed[static_cast<size_t>(at + 9)], "1");  // "_networkerror"
    // The online table keeps its defaults: the run is not in it.
    const std::vector<std::string> online(printed.begin() + at + 10, printed.begin() + at + 17);
    EXPECT_NE(online, (std::vector<std::string>{"6", "3", "7", "0", "0", "0", "0"}));

    const auto score = platform::os::readFile(root_ + "UserData/data/score2.dat");
    ASSERT_TRUE(score);
    // The block, then the local tables the next start reads back.
    ASSERT_EQ(score->size(), ScoreDataManager::kScoreFileWithTablesBytes);
    EXPECT_EQ(loadLE32(score->data()), crc32(std::span(*score).subspan(4, 512)));
}

// Against the score server: the run is uploaded and comes back as the first
// online entry of its table. The game connects at start-up and is quiet until
// the result scene, which a slow (sanitizer) build under load reaches later
// than the server's default idle limit of 60 s; the server keeps the idle
// connection open longer, as this test is about the upload, not about a
// connection the server dropped.
TEST_F(GameProgramTest, TheResultSceneUploadsTheRunAndPrintsItBackFromTheServer) {
    const std::string database = scratch_.file("scores.db");
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, database,
                                            {"--idle-timeout", "900"});
    ASSERT_NE(server.port(), 0);
    std::vector<std::string> printed;
    ASSERT_NO_FATAL_FAILURE(playToTheResult(server.port(), printed));
    ASSERT_NO_FATAL_FAILURE(expectTheRunFirstOnline(printed));
    const std::vector<std::string> log = lines(root_ + "UserData/debug.txt");
    EXPECT_GE(find(log, "サーバに接続しました"), 0);

    ASSERT_EQ(server.stop(), 0);
    EXPECT_TRUE(storedFirst(dumpScores(database)));
}

// A session longer than the server's idle limit: the server runs at its
// defaults (idle limit 60 s) on a clock 30 times as fast, and the game is
// held in stage 1 (its step trace fills a FIFO this test does not read)
// until the server's log says it dropped the quiet connection. The
// result's upload goes out on a new one, comes back as the first online
// entry and is stored.
TEST_F(GameProgramTest, AQuietSessionLongerThanTheServersIdleLimitStillReachesTheRankings) {
    const std::string database = scratch_.file("scores.db");
    const std::string serverLog = scratch_.file("server.log");
    setenv("VELLIS_SCORE_SERVER_CLOCK_RATE", "30", 1);
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, database, {}, serverLog);
    unsetenv("VELLIS_SCORE_SERVER_CLOCK_RATE");
    ASSERT_NE(server.port(), 0);
    const std::string timeline = scratch_.file("timeline.txt");
    std::ofstream(timeline) << demoClearKeys();
    const std::string output = scratch_.file("stdout.txt");
    const int code = runHeldByTrace(
        "MAROVIN_SCORE_SERVER=127.0.0.1:" + std::to_string(server.port()) +
            " MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=" + std::to_string(kDemoClearToTitle) + " MAROVIN_INPUT='" +
            timeline + "'",
        output, [](const std::string&) {}, [&] { test_support::waitForFileText(serverLog, "dropped: idle time-out"); });
    ASSERT_EQ(code, 0);
    EXPECT_NE(test_support::fileText(serverLog).find("dropped: idle time-out"), std::string::npos)
        << test_support::fileText(serverLog);
    ASSERT_NO_FATAL_FAILURE(expectTheRunFirstOnline(printedNumbers(output)));
    // Connected at start-up, and again after the server dropped the quiet
    // connection.
    const std::vector<std::string> log = lines(root_ + "UserData/debug.txt");
    const int first = find(log, "サーバに接続しました");
    ASSERT_GE(first, 0);
    EXPECT_GE(find(log, "サーバに接続しました", first + 1), 0);
    ASSERT_EQ(server.stop(), 0);
    EXPECT_TRUE(storedFirst(dumpScores(database)));
}

// An announced patch, headless with scripted answers: accepted and confirmed,
// it is downloaded into UserData/patch/ with its signature, started (it
// writes the marker) and the game ends; with the confirmation declined the
// game plays on.
TEST_F(GameProgramTest, AnAnnouncedPatchIsOfferedDownloadedAndStartedOnlyWhenConfirmed) {
    test_support::FifoMarker marker(scratch_.file("marker"));
    const uint32_t size = 200000;
    const auto body = test_support::HttpTestServer::prefixedBody(
        "#!/bin/sh\necho ran > '" + marker.path() + "'\nexit 0\n");
    std::vector<uint8_t> bytes(size);
    body(0, bytes);
    test_support::HttpTestServer http;
    http.setReply({200, size, size, body});
    const PatchKeyPair keys = generatePatchKeyPair().value();
    Sha256 sha;
    sha.add(bytes);
    http.setReplyFor("/marovin/patch130.sh.sig",
                     test_support::HttpTestServer::textReply(
                         signPatchDigest(keys.secretHex, sha.hexDigest(), nullptr).value()));
    const std::string updateFile = scratch_.file("update.txt");
    std::ofstream(updateFile) << "from = 100\nto = 130\nsize = " << size << "\ncrc = " << crc32(bytes)
                              << "\nhost = 127.0.0.1\npath = /marovin/patch130.sh\nfile = patch130.sh\n";
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, scratch_.file("scores.db"),
                                            {"--update-info", updateFile});
    ASSERT_NE(server.port(), 0);
    const std::string environment = "MAROVIN_SCORE_SERVER=127.0.0.1:" + std::to_string(server.port()) +
                                    " MAROVIN_UPDATE_HOST=127.0.0.1:" + std::to_string(http.port()) +
                                    " MAROVIN_PATCH_PUBLIC_KEY=" + keys.publicHex + " MAROVIN_FRAMES=30";
    const std::string offer =
        "[dialog] マロヴィン 更新確認 | Ver 1.0 から Ver 1.30 への更新パッチが利用可能です / ダウンロードしますか？";

    const std::string declined = scratch_.file("declined.txt");
    ASSERT_EQ(run(environment + " MAROVIN_ANSWERS=ok,cancel", declined), 0);
    EXPECT_EQ(marker.read(0), "");
    const auto declinedLines = lines(declined);
    EXPECT_GE(find(declinedLines, offer), 0);
    EXPECT_GE(find(lines(root_ + "UserData/debug.txt"), "Direct3D デバイス作成成功"), 0);

    const std::string accepted = scratch_.file("accepted.txt");
    ASSERT_EQ(run(environment + " MAROVIN_ANSWERS=ok,ok", accepted), 0);
    EXPECT_EQ(marker.read(30000), "ran\n");
    EXPECT_EQ(std::filesystem::file_size(root_ + "UserData/patch/patch130.sh"), size);
    EXPECT_EQ(find(lines(root_ + "UserData/debug.txt"), "Direct3D デバイス作成成功"), -1);
    EXPECT_EQ(http.requests(), (std::vector<std::string>{"/marovin/patch130.sh", "/marovin/patch130.sh.sig",
                                                         "/marovin/patch130.sh", "/marovin/patch130.sh.sig"}));
}

// The whole scene flow, driven by a key timeline: stage 1 (cleared), result
// (slot 0 saved), stage 2, result, title, Options (music ceiling down to
// 50), title, Start at the default difficulty, stage 1 (cleared again),
// result, stage 2, result, title, Quit. The game ends by itself long before
// the frame limit through the orderly release, and keeps the ceiling and the
// key tables.
TEST_F(GameProgramTest, TheSceneFlowGoesThroughOptionsAndEndsAtQuit) {
    const std::string timeline = scratch_.file("timeline.txt");
    {
        std::ofstream out(timeline);
        const auto press = [&out](int frame, const char* key) {
            out << frame << " " << key << " down\n" << frame + 5 << " " << key << " up\n";
        };
        out << demoClearKeys();
        const int title = kDemoClearToTitle;
        press(title + 20, "KEY_UP");
        press(title + 40, "KEY_UP");
        press(title + 60, "KEY_OK");  // Options
        for (const int frame : {120, 140, 160, 180}) {
            press(title + frame, "KEY_LEFT");  // music 90 -> 50
        }
        press(title + 200, "KEY_DOWN");
        press(title + 220, "KEY_DOWN");
        press(title + 240, "KEY_OK");  // Back: to the title
        press(title + 270, "KEY_DOWN");
        press(title + 285, "KEY_DOWN");
        press(title + 298, "KEY_OK");  // Start
        press(title + 308, "KEY_OK");  // Normal
        press(title + 318, "KEY_OK");  // slot 0 holds the first run: replace it
        const int again = title + 330;
        out << demoClearKeys(again);
        const int titleAgain = again + kDemoClearToTitle;
        press(titleAgain + 100, "KEY_UP");
        press(titleAgain + 160, "KEY_OK");  // Quit
    }
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=20000 MAROVIN_INPUT='" + timeline + "'"), 0);
    const std::vector<std::string> log = lines(root_ + "UserData/debug.txt");
    int titles = 0;
    int results = 0;
    for (const std::string& line : log) {
        titles += line == "title menu" ? 1 : 0;
        results += line.rfind("play time 000:0", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(titles, 3);
    EXPECT_EQ(results, 4) << "two stages each time";
    EXPECT_GE(find(log, std::string(kReleaseEndLine)), 0);
    const auto config = platform::os::readFile(root_ + "UserData/data/gameconfig.dat");
    ASSERT_TRUE(config);
    ASSERT_EQ(config->size(), 108u);
    EXPECT_EQ(static_cast<int32_t>(loadLE32(config->data())), -2500) << "the music ceiling, word 1";
    EXPECT_TRUE(platform::os::fileExists(root_ + "UserData/data/keyboardcustom.dat"));
    EXPECT_TRUE(platform::os::fileExists(root_ + "UserData/savedata/zadazeradir_00.dat"));
}

// The title's Rankings show the cleared run's score at the head of the
// local table, as one entry, and "Watch replay" lists the run recorded
// before and plays it back whole: the timeline presses no key after the
// menu, so only the replay's recorded flight clears stage 1 again (unplayed,
// it would be lost much later), and stage 2 follows its result as it did in
// the run. Each watched stage steps through the recorded one's states
// exactly, though it starts mid-session, in another phase of the 30-fps
// frame pairs. After the watched stage 2's result the title's Start plays
// live again: without a key the pilot is lost.
TEST_F(GameProgramTest, RankingsAndWatchReplayShowAndPlayTheRecordedRun) {
    // From the title after the run to the title after the watched stages
    // and their results.
    constexpr int kWatchToTitle = 2020;
    const std::string timeline = scratch_.file("timeline.txt");
    const int title = kDemoClearToTitle;
    {
        std::ofstream out(timeline);
        const auto press = [&out](int frame, const char* key) {
            out << frame << " " << key << " down\n" << frame + 3 << " " << key << " up\n";
        };
        out << demoClearKeys();
        for (const int frame : {500, 506, 512}) {
            press(title + frame, "KEY_DOWN");  // to Rankings
        }
        press(title + 518, "KEY_OK");
        press(title + 540, "KEY_OK");  // back to the title, the cursor on Rankings
        press(title + 560, "KEY_UP");  // Watch replay
        press(title + 566, "KEY_OK");
        press(title + 580, "KEY_OK");  // the first listed slot
        press(title + 590, "KEY_OK");  // its Watch
        press(title + kWatchToTitle, "KEY_UP");
        press(title + kWatchToTitle + 10, "KEY_UP");
        press(title + kWatchToTitle + 20, "KEY_OK");  // Start
        press(title + kWatchToTitle + 30, "KEY_OK");  // Normal
        press(title + kWatchToTitle + 40, "KEY_OK");  // replace the save in slot 0
    }
    const std::string trace = scratch_.file("trace.txt");
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=" + std::to_string(title + kWatchToTitle + 2000) +
                  " MAROVIN_HASH_TRACE='" + trace + "' MAROVIN_INPUT='" + timeline + "'"),
              0);
    std::vector<std::string> ends;
    int results = 0;
    std::vector<std::string> shown;
    std::vector<std::string> table;
    for (const std::string& line : lines(root_ + "UserData/debug.txt")) {
        results += line.rfind("play time 000:0", 0) == 0 ? 1 : 0;
        if (line.rfind("ranking Normal ", 0) == 0) {
            table.push_back(line);
        }
        if (line.rfind("ranking Normal 1.", 0) == 0 || line.rfind("replay Slot", 0) == 0 ||
            line.rfind("replay chose", 0) == 0) {
            shown.push_back(line);
        }
        if (line == "stage cleared" || line == "stage lost" || line.rfind("title chose ", 0) == 0) {
            ends.push_back(line);
        }
    }
    EXPECT_EQ(results, 5) << "stages 1 and 2 played, stages 1 and 2 watched, stage 1 played";
    EXPECT_EQ(ends, (std::vector<std::string>{"stage cleared", "stage lost", "title chose 4", "title chose 3",
                                              "stage cleared", "stage lost", "title chose 1", "stage lost"}));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find(" 370,000 "), std::string::npos) << shown[0];
    // The run of two stages is one entry, though both results recorded
    // their stage: below it the table's starting entries, 100000 down.
    ASSERT_EQ(table.size(), 5u);
    for (size_t row = 1; row < table.size(); ++row) {
        std::ostringstream score;
        score << ' ' << 100 - (row - 1) << ",000 ";
        EXPECT_NE(table[row].find(score.str()), std::string::npos) << table[row];
    }
    EXPECT_EQ(shown[1].rfind("replay Slot 1  "), 0u) << shown[1];
    // Stage 2's result wrote the run's slot 1 again, with the run's score then.
    EXPECT_NE(shown[1].find(" 370000  Normal"), std::string::npos) << shown[1];
    EXPECT_EQ(shown[2], "replay chose slot 1");
    // The trace holds the recorded stage 1 and stage 2 (nobody flies its
    // pilot: lost after 1101 steps), the watched stage 1 and stage 2, and
    // the live stage 1 (each stage's steps count from 1 again).
    std::vector<std::vector<std::string>> stages[2];
    for (const std::string& line : lines(trace)) {
        const bool stageTwo = line.rfind("2 ", 0) == 0;
        auto& of = stages[stageTwo ? 1 : 0];
        if (line.rfind(stageTwo ? "2 1 " : "1 1 ", 0) == 0) {
            of.emplace_back();
        }
        ASSERT_FALSE(of.empty()) << line;
        of.back().push_back(line);
    }
    ASSERT_EQ(stages[0].size(), 3u) << "stage 1 recorded, watched, played";
    ASSERT_EQ(stages[1].size(), 2u) << "stage 2 recorded, watched";
    EXPECT_GT(stages[0][0].size(), 600u);
    EXPECT_EQ(stages[1][0].size(), 1101u);
    for (const auto& stage : stages) {
        const auto [recorded, watched] =
            std::mismatch(stage[0].begin(), stage[0].end(), stage[1].begin(), stage[1].end());
        EXPECT_TRUE(recorded == stage[0].end() && watched == stage[1].end())
            << "recorded " << (recorded != stage[0].end() ? *recorded : "(end)") << ", watched "
            << (watched != stage[1].end() ? *watched : "(end)");
    }
}

// What a watched replay must leave alone: the save slots, score2.dat, the
// replay slots (with the folder replaced files go to), by path and bytes.
std::map<std::string, std::vector<uint8_t>> keptFiles(const std::string& userData) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* folder : {"savedata/", "replay/", "oldreplay/"}) {
        for (const std::string& name : platform::os::listDirectory(userData + folder)) {
            if (auto bytes = platform::os::readFile(userData + folder + name)) {
                files[std::string(folder) + name] = *bytes;
            }
        }
    }
    if (auto bytes = platform::os::readFile(userData + "data/score2.dat")) {
        files["data/score2.dat"] = *bytes;
    }
    return files;
}

// A play is recorded (stage 1 cleared, its result saved, uploaded and
// committed to replay slot 1, then stage 2 and its result), then watched
// from the title in the same session, both stages. The
// watching changes no save slot, no score, no replay slot and nothing on
// the server: the files are taken when the watched stage starts (the step
// trace goes through a FIFO of one page, so the game cannot run far ahead
// of this test's reading) and again at the end.
TEST_F(GameProgramTest, WatchingAReplayGrantsSavesRecordsAndUploadsNothing) {
    const std::string database = scratch_.file("scores.db");
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, database, {"--idle-timeout", "900"});
    ASSERT_NE(server.port(), 0);
    const std::string timeline = scratch_.file("timeline.txt");
    {
        std::ofstream out(timeline);
        // After stage 1, stage 2 and their results: down over Continue to
        // Watch replay, OK, OK on the first listed slot and OK on its
        // Watch.
        out << demoClearKeys();
        for (const auto& [frame, key] : std::vector<std::pair<int, const char*>>{
                 {300, "KEY_DOWN"}, {306, "KEY_DOWN"}, {318, "KEY_OK"}, {340, "KEY_OK"}, {350, "KEY_OK"}}) {
            out << kDemoClearToTitle + frame << " " << key << " down\n"
                << kDemoClearToTitle + frame + 3 << " " << key << " up\n";
        }
    }
    const std::string userData = root_ + "UserData/";
    std::map<std::string, std::vector<uint8_t>> atWatch;
    std::vector<std::string> atWatchDump;
    int stageStarts = 0;
    const int code = runHeldByTrace(
        "MAROVIN_SCORE_SERVER=127.0.0.1:" + std::to_string(server.port()) +
            " MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=" + std::to_string(kDemoClearToTitle + 2400) +
            " MAROVIN_INPUT='" + timeline + "'",
        scratch_.file("stdout.txt"), [&](const std::string& line) {
            if (line.rfind("1 1 ", 0) == 0 && ++stageStarts == 2) {
                atWatch = keptFiles(userData);
                atWatchDump = dumpScores(database);
            }
        });
    ASSERT_EQ(code, 0);
    ASSERT_EQ(stageStarts, 2) << "the recorded stage and the watched one";

    const std::vector<std::string> log = lines(userData + "debug.txt");
    int results = 0;
    int titles = 0;
    for (const std::string& line : log) {
        results += line.rfind("play time ", 0) == 0 ? 1 : 0;
        titles += line == "title menu" ? 1 : 0;
    }
    EXPECT_EQ(results, 4) << "stage 1 and stage 2 played, then watched";
    EXPECT_EQ(titles, 2) << "after the play, after the watching";
    EXPECT_GE(find(log, "result online not sent: a replay   (local best 370,000)"), 0);
    EXPECT_TRUE(atWatch.contains("savedata/zadazeradir_00.dat"));
    EXPECT_EQ(std::count_if(atWatch.begin(), atWatch.end(),
                            [](const auto& f) { return f.first.rfind("replay/replay1_", 0) == 0; }),
              1);
    const auto atEnd = keptFiles(userData);
    EXPECT_EQ(atEnd.size(), atWatch.size());
    for (const auto& [path, bytes] : atWatch) {
        const auto it = atEnd.find(path);
        ASSERT_NE(it, atEnd.end()) << path << " is gone";
        EXPECT_TRUE(it->second == bytes) << path << " was rewritten";
    }
    for (const auto& [path, bytes] : atEnd) {
        EXPECT_TRUE(atWatch.contains(path)) << path << " was written by the watching";
    }
    ASSERT_FALSE(atWatchDump.empty());
    EXPECT_EQ(dumpScores(database), atWatchDump);
}

// A score server that takes the connection and never answers: stage 1's
// result says the run is sent at its end, stage 2 follows by itself, and
// its result, which records the run and goes online, shows "connecting" at
// once, then "offline" with the local table, and the title comes well
// within the run's frames.
TEST_F(GameProgramTest, ASilentScoreServerLeavesTheResultOfflineAndReachesTheTitle) {
    test_support::ScoreServerProcess server(VELLIS_SCORE_SERVER, scratch_.file("scores.db"),
                                            {"--hostile", "silent"});
    ASSERT_NE(server.port(), 0);
    std::vector<std::string> printed;
    ASSERT_NO_FATAL_FAILURE(playToTheResult(server.port(), printed, kDemoClearToTitle + 800));
    const std::vector<std::string> log = lines(root_ + "UserData/debug.txt");
    const int result = find(log, "result online sent when the run ends");
    ASSERT_GE(result, 0);
    const int second = find(log, "result online offline   (local best 370,000)", result + 1);
    ASSERT_GT(second, result) << "stage 2's result";
    EXPECT_GE(find(log, "title menu", second), 0);
}

// The README's two example timelines, from launch (the title: Start and
// Normal by Return): the clearing one, with Return skipping both results,
// and the one that presses nothing more, which loses. Both reach the result
// that ends the run, its upload (offline here) and the title, which then
// waits: no press of the timeline is left over to choose in it. The cleared
// run is recorded with 370000, the lost one with none.
TEST_F(GameProgramTest, TheReadmeTimelinesClearAndLoseAndBothReachTheTitle) {
    const struct {
        std::string keys;
        const char* end;
        const char* online;
        bool recorded;
        int leftByReturn;
    } cases[] = {{demoNewGameKeys() + demoClearKeys(kDemoNewGameStage) +
                      "550 KEY_OK down\n555 KEY_OK up\n1320 KEY_OK down\n1325 KEY_OK up\n",
                  "stage cleared", "result online offline   (local best 370,000)", true, 2},
                 {demoNewGameKeys(), "stage lost", "result online offline   (local best 100,000)", false, 0}};
    for (const auto& c : cases) {
        SetUp();
        const std::string timeline = scratch_.file("readme.txt");
        std::ofstream(timeline, std::ios::trunc) << c.keys;
        const std::string output = scratch_.file("readme_out.txt");
        ASSERT_EQ(run("MAROVIN_SCORE_SERVER=127.0.0.1:" + std::to_string(closedPort()) +
                          " MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=2000 MAROVIN_INPUT='" + timeline + "'",
                      output, MAROVIN_GAME_DIR),
                  0);
        const std::vector<std::string> log = lines(root_ + "UserData/debug.txt");
        const int end = find(log, c.end);
        ASSERT_GE(end, 0) << c.end;
        const int result = find(log, c.online, end);
        ASSERT_GT(result, end) << c.end;
        const int title = find(log, "title menu", result);
        EXPECT_GT(title, result) << c.end;
        EXPECT_EQ(std::count(log.begin(), log.end(), "result left by Return"), c.leftByReturn) << c.end;
        EXPECT_EQ(std::count_if(log.begin() + std::max(title, 0), log.end(),
                                [](const std::string& line) { return line.rfind("title chose", 0) == 0; }),
                  0)
            << c.end;
        std::vector<std::string> printed;
        for (const std::string& line : lines(output)) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                printed.push_back(line);
            }
        }
        EXPECT_EQ(findRunEntry(printed) >= 0, c.recorded) << c.end;
    }
}

TEST_F(GameProgramTest, SecondInstanceEndsAtOnceWithoutTouchingTheLog) {
    const auto first = platform::os::SingleInstanceLock::acquire(root_ + "Marovin.lock");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(run("MAROVIN_FRAMES=120"), 0);
    EXPECT_FALSE(platform::os::fileExists(root_ + "UserData/debug.txt"));
}

TEST_F(GameProgramTest, CrashInAFrameStepLeavesAReportAndFails) {
    const struct {
        const char* trigger;
        const char* recordLine;
    } cases[] = {{"segv:30", "ExceptionCode        : 0xB"},
                 {"exception:30", "C++ exception: test exception in the frame step"}};
    for (const auto& c : cases) {
        for (const auto& name : platform::os::listDirectory(root_ + "UserData")) {
            if (name.rfind("errorlog", 0) == 0) {
                std::remove((root_ + "UserData/" + name).c_str());
            }
        }
        const int code = run(std::string("MAROVIN_FRAMES=120 MAROVIN_TEST_CRASH=") + c.trigger);
        EXPECT_NE(code, 0) << c.trigger;
        const std::string path = crashLogPath();
        ASSERT_FALSE(path.empty()) << c.trigger;
        const auto report = lines(path);
        EXPECT_EQ(find(report, "例外が捕捉されました"), 0) << c.trigger;
        EXPECT_GE(find(report, c.recordLine), 0) << c.trigger;
        const int trace = find(report, "スタックトレースを出力します");
        ASSERT_GE(trace, 0) << c.trigger;
        EXPECT_EQ(report[static_cast<size_t>(trace) + 1].rfind("0x", 0), 0u) << c.trigger;
        bool registers = false;
        for (const auto& line : report) {
            registers = registers || line.rfind("rax=", 0) == 0;
        }
        EXPECT_TRUE(registers) << c.trigger;
        EXPECT_GE(find(report, "システム変数をダンプします"), 0) << c.trigger;

        const auto log = lines(root_ + "UserData/debug.txt");
        EXPECT_GE(find(log, "リプレイファイルをダンプします"), 0) << c.trigger;
        EXPECT_EQ(find(log, "開放処理が終了しました"), -1) << c.trigger;
    }
}

// Headless with SDL's disk driver: the mixed output of 600 frames (the demo
// stage's music, effects and voice) lands in the capture file. Headless
// frames are not held to the display's pace, so the stage may last a
// fraction of a second; the driver writes a buffer every 5 ms instead of in
// real time so that the stage's stretch of output is long whatever the load.
TEST_F(GameProgramTest, HeadlessRunCapturesSound) {
    const std::string capture = scratch_.file("capture.raw");
    ASSERT_EQ(run("SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=5 SDL_DISKAUDIOFILE='" + capture +
                  "' MAROVIN_FRAMES=600"),
              0);
    const auto bytes = platform::os::readFile(capture);
    ASSERT_TRUE(bytes);
    // The run lasts as long as the machine takes for 600 frames; the capture
    // covers that time from the device's start, the stage's sounds its end.
    size_t loud = 0;
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
        const auto sample = static_cast<int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
        loud += sample > 1000 || sample < -1000;
    }
    EXPECT_GT(loud, 1000u);
    for (const std::string& line : lines(root_ + "UserData/debug.txt")) {
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
    }
}

// The music ceiling kept in the configuration (word 1, hundredths of a
// decibel) sets the loudness of the next start's music: -2500 against the
// default -500 is 20 dB down. The stage waits for a direction key, so the
// captures hold its music and now and then an effect, whose ceiling stays;
// the quieter quarter of the capture's windows is music alone. The game
// runs on its real clock and the driver takes its output at the pace of
// playback, as a player hears it: 240 frames are four seconds of sound
// however fast or loaded the machine is (undrawn frames on the hand-driven
// clock would pass in a fraction of that).
TEST_F(GameProgramTest, TheMusicCeilingOfTheConfigurationSetsTheNextStartsLoudness) {
    // RMS of 50 ms windows of 44.1 kHz stereo 16-bit samples, silent ones
    // (the time before the music starts) left out; the 25th percentile.
    const auto musicLevel = [](const std::vector<uint8_t>& bytes) {
        constexpr size_t kWindow = 4410;  // samples, both channels
        std::vector<double> levels;
        for (size_t at = 0; at + 2 * kWindow <= bytes.size(); at += 2 * kWindow) {
            double sum = 0.0;
            for (size_t i = at; i < at + 2 * kWindow; i += 2) {
                const double x = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
                sum += x * x;
            }
            const double rms = std::sqrt(sum / kWindow);
            if (rms > 20.0) {
                levels.push_back(rms);
            }
        }
        if (levels.size() < 20) {
            return 0.0;
        }
        std::nth_element(levels.begin(), levels.begin() + levels.size() / 4, levels.end());
        return levels[levels.size() / 4];
    };
    const auto capture = [&](const std::string& name) {
        const std::string file = scratch_.file(name);
        EXPECT_EQ(run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + file + "' MAROVIN_FRAMES=240"),
                  0);
        const auto bytes = platform::os::readFile(file);
        return bytes ? musicLevel(*bytes) : 0.0;
    };
    const double standard = capture("default.raw");
    const std::string configPath = root_ + "UserData/data/gameconfig.dat";
    auto config = platform::os::readFile(configPath);
    ASSERT_TRUE(config);
    ASSERT_EQ(static_cast<int32_t>(loadLE32(config->data())), -500) << "the default ceiling";
    storeLE32(config->data(), static_cast<uint32_t>(-2500));
    ASSERT_TRUE(platform::os::writeFileAtomic(configPath, *config));
    const double lowered = capture("lowered.raw");
    ASSERT_GT(standard, 0.0);
    ASSERT_GT(lowered, 0.0);
    EXPECT_NEAR(20.0 * std::log10(standard / lowered), 20.0, 1.0);
}

// No audio driver opens: the game plays on the null device.
TEST_F(GameProgramTest, RunsWithoutAnAudioDevice) {
    ASSERT_EQ(run("SDL_AUDIODRIVER=no-such-driver MAROVIN_FRAMES=120"), 0);
}

// Started from a folder without game data, the game moves to its data folder;
// relative paths in its environment still name files of the folder it was
// started in: the key timeline is read (it starts stage 1, whose steps the
// hash trace records), the trace and the screenshots land there, and the
// game folder is not written.
TEST_F(GameProgramTest, RelativePathsInItsEnvironmentAreTakenFromWhereItWasStarted) {
    const std::string start = scratch_.file("start");
    std::filesystem::create_directories(start);
    // Start, then the default difficulty.
    std::ofstream(start + "/keys.txt") << "30 KEY_OK down\n33 KEY_OK up\n70 KEY_OK down\n73 KEY_OK up\n";
    ASSERT_EQ(run("MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=200 MAROVIN_INPUT=keys.txt MAROVIN_HASH_TRACE=trace.txt",
                  "/dev/null", start),
              0);
    EXPECT_FALSE(lines(start + "/trace.txt").empty()) << "no stage steps: the key timeline was not read";
    ASSERT_EQ(run("MAROVIN_FRAMES=4 MAROVIN_SCREENSHOTS=shots MAROVIN_SCREENSHOT_FRAMES=2", "/dev/null", start), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(start + "/shots/frame_000002.png"));
    for (const char* written : {"keys.txt", "trace.txt", "shots"}) {
        EXPECT_FALSE(std::filesystem::exists(std::string(MAROVIN_GAME_DIR) + "/" + written)) << written;
    }
}

