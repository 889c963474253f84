// Replays in the real game, run headless on the hand-driven clock: the kept
// demo replay plays back to the trace pinned when it was recorded; a stage
// recorded from a key timeline plays back step for step while other keys
// are pressed live; a direction-key press moved one step later diverges
// from that step on; vellis_replay names the first step that differs; a run
// that draws nothing (MAROVIN_NO_DRAW) steps as the drawn run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/sound_input/replay_data.h"
#include "platform/gfx/png_file.h"
#include "platform/os/file_system.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/reference_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"
#include "tools/image_diff.h"
#include "tools/replay_verify.h"

namespace {

namespace fs = std::filesystem;
using replay_tool::TraceStep;

const std::string kKeptReplay = MAROVIN_REPLAY_TEST_DATA "/demo_stage1.rpy";
const std::string kKeptTrace = MAROVIN_REPLAY_TEST_DATA "/demo_stage1_trace.txt";

// The kept replay was recorded with this timeline: up held from frame 300
// to 310, which launches the demo's held boss; nothing else is pressed, so
// the pilot is lost.
constexpr const char* kRecordedKeys = "300 KEY_UP down\n310 KEY_UP up\n";

class ReplayGameTest : public ::testing::Test {
protected:
    // Long enough for the stage's result, which keeps the run's replay.
    replay_tool::GameRun gameRun(int32_t replaySetting, const std::string& keys) {
        return demoGameRun(work_, replaySetting, keys, 1300);
    }

    std::vector<TraceStep> play(const replay_tool::GameRun& run) {
        std::vector<TraceStep> trace;
        std::string error;
        EXPECT_EQ(replay_tool::runReplayGame(run, trace, error), 0) << error;
        return trace;
    }

    // Puts replay bytes into slot 1 of the run's user data.
    void keepInSlot1(const replay_tool::GameRun& run, const std::vector<uint8_t>& bytes) {
        const std::string folder = replay_tool::userDataFolder(run) + "replay/";
        ASSERT_TRUE(platform::os::createDirectories(folder));
        ASSERT_TRUE(platform::os::writeFileAtomic(folder + "replay1_20000101000000.rpy", bytes));
    }

    static std::vector<TraceStep> keptTrace() {
        std::ifstream in(kKeptTrace);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<TraceStep> trace;
        EXPECT_TRUE(replay_tool::parseTrace(text.str(), trace));
        return trace;
    }

    test_support::TempDir work_;
};

// The screenshot matches the kept reference image of the render tests.
void expectReferenceImage(const std::string& shot, const std::string& name) {
    vellis_tools::Image image;
    std::string error;
    ASSERT_TRUE(platform::gfx::readPng(shot, image.width, image.height, image.argb, error)) << error;
    test_support::expectReferenceImage(std::string(MAROVIN_RENDER_REFERENCE_DIR) + "/" + name, image);
}

// Runs the tool's command line with standard output captured. The tool runs
// inside this test program, not beside the game: a verify line is given the
// built game, its folder and the demo scripts first (the case's own options
// after them win).
int runTool(std::vector<std::string> args, std::string& output) {
    if (args.size() >= 2 && args[0] == "verify") {
        args.insert(args.begin() + 2, {"--binary", MAROVIN_BINARY, "--game", MAROVIN_GAME_DIR, "--scripts",
                                       MAROVIN_DEMO_SCRIPT_DIR});
    }
    ::testing::internal::CaptureStdout();
    const int code = replay_tool::replayToolMain(args);
    output = ::testing::internal::GetCapturedStdout();
    return code;
}

}  // namespace

TEST_F(ReplayGameTest, KeptDemoReplayPlaysBackToItsPinnedTrace) {
    std::string output;
    ASSERT_EQ(runTool({"verify", kKeptReplay, "--trace", kKeptTrace}, output), 0) << output;
    EXPECT_EQ(output, "match: " + std::to_string(keptTrace().size()) + " steps\n");
}

TEST_F(ReplayGameTest, ToolNamesTheFirstStepThatDiffers) {
    std::vector<TraceStep> trace = keptTrace();
    ASSERT_GT(trace.size(), 100u);
    trace[99].hash ^= 1;
    const std::string tampered = work_.file("tampered.txt");
    std::ofstream(tampered) << replay_tool::formatTrace(trace);
    std::string output;
    EXPECT_EQ(runTool({"verify", kKeptReplay, "--trace", tampered}, output), 1);
    EXPECT_EQ(output.rfind("differs at stage 1 step 100: expected ", 0), 0u) << output;

    // Without a trace to compare, the tool prints the one it made.
    EXPECT_EQ(runTool({"verify", kKeptReplay}, output), 0);
    std::vector<TraceStep> printed;
    ASSERT_TRUE(replay_tool::parseTrace(output, printed));
    EXPECT_EQ(printed, keptTrace());
}

TEST_F(ReplayGameTest, ToolRefusesWrongUsageAndUnreadableInput) {
    const std::string notReplay = work_.file("not_a_replay.rpy");
    std::ofstream(notReplay) << "no replay";
    const std::string badTrace = work_.file("bad_trace.txt");
    std::ofstream(badTrace) << "1 1 zz\n";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"verify"},
        {"play", kKeptReplay},
        {"verify", work_.file("missing.rpy")},
        {"verify", notReplay},
        {"verify", kKeptReplay, "--trace", badTrace},
        {"verify", kKeptReplay, "--frames", "many"},
        {"verify", kKeptReplay, "--frames"},
        {"verify", kKeptReplay, "--speed", "2"},
    };
    for (const auto& args : cases) {
        std::string output;
        EXPECT_EQ(runTool(args, output), 2) << ::testing::PrintToString(args);
    }
}

// The recording runs with the debug display and the collision displays on
// (neither changes the stage, so the playback without them still matches):
// its frame 300 shows the overlay and the watch list over the composed
// frame and the red hit areas, every number deterministic on the
// hand-driven clock.
TEST_F(ReplayGameTest, RecordedStagePlaysBackStepForStepWhileOtherKeysArePressed) {
    replay_tool::GameRun recording = gameRun(0, kRecordedKeys);
    recording.configKeys = {{"debugdisplay", "on"}, {"collisiondisplay", "on"}};
    {
        // The recording's first 310 frames again, in a folder of their own,
        // for the picture. The run asks for no drawing (the default of a
        // run), but the screenshots win: every frame is drawn, and the log
        // says so.
        test_support::TempDir pictureWork;
        replay_tool::GameRun picture = demoGameRun(pictureWork, 0, kRecordedKeys, 310);
        picture.configKeys = recording.configKeys;
        const std::string shots = pictureWork.file("shots");
        ASSERT_TRUE(platform::os::createDirectories(shots));
        picture.environment = {{"MAROVIN_SCREENSHOTS", shots}, {"MAROVIN_SCREENSHOT_FRAMES", "300"}};
        ASSERT_FALSE(picture.drawFrames);
        std::string error;
        ASSERT_EQ(replay_tool::runGame(picture, error), 0) << error;
        expectReferenceImage(shots + "/frame_000300.png", "debug_display_frame_000300.png");
        const std::vector<std::string> log =
            test_support::readLines(replay_tool::userDataFolder(picture) + "debug.txt");
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "MAROVIN_NO_DRAW ignored: MAROVIN_SCREENSHOTS needs drawn frames"),
                  log.end());
    }
    const std::vector<TraceStep> recorded = play(recording);
    // The stage ran from its start to its end (the held boss came and the
    // pilot was lost).
    ASSERT_GT(recorded.size(), 400u);
    EXPECT_EQ(recorded.front().step, 1u);
    EXPECT_EQ(recorded.back().step, recorded.size());
    const std::string folder = replay_tool::userDataFolder(gameRun(0, "")) + "replay/";
    const std::vector<std::string> files = platform::os::listDirectory(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("replay1_", 0), 0u);

    // Slot 1 plays back; the live keys (another direction, earlier, and the
    // OK key) change nothing.
    const std::vector<TraceStep> played =
        play(gameRun(1, "100 KEY_LEFT down\n140 KEY_LEFT up\n200 KEY_Z down\n450 KEY_DOWN down\n"));
    EXPECT_EQ(replay_tool::firstDifference(recorded, played), std::nullopt);
    // The played-back stage wrote nothing over its slot.
    EXPECT_EQ(platform::os::listDirectory(folder), files);
}

TEST_F(ReplayGameTest, PressMovedOneStepLaterDivergesFromThatStep) {
    const std::optional<std::vector<uint8_t>> bytes = platform::os::readFile(kKeptReplay);
    ASSERT_TRUE(bytes);
    NewReplayData replay;
    ASSERT_EQ(replay.parse(*bytes, kKeptReplay), S_OK);
    ASSERT_TRUE(replay.stages_.contains(0));
    NewStageReplayData& stage = *replay.stages_.at(0);
    std::vector<uint8_t> keys;
    ASSERT_TRUE(NewReplayData::unpackStream(stage.keyPacked_, stage.word(ReplayStageWords::kKeyLength), keys));
    // The first mask with a direction bit; the masks from there on move one
    // step later (the stream keeps its length).
    size_t press = 0;
    while (press + 1 < keys.size() && (keys[press + 1] & 0x0F) == 0) {
        press += 2;
    }
    ASSERT_LT(press + 1, keys.size());
    ASSERT_GT(press, 0u);
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(press), {0, 0});
    keys.resize(keys.size() - 2);
    stage.keyPacked_ = NewReplayData::packStream(keys);
    stage.words_[ReplayStageWords::kKeyPacked] = static_cast<uint32_t>(stage.keyPacked_.size());

    ReplayWriteValues values;
    values.version = replay.headerWord(ReplayHeaderWords::kVersion);
    values.flagTable = replay.flagTable_;
    const replay_tool::GameRun run = gameRun(1, "");
    keepInSlot1(run, replay.buildFile(values));
    const std::vector<TraceStep> moved = play(run);

    // Mask k is polled in stage step k + 2 (the stage starts within a step,
    // and the first poll after it stores nothing).
    const size_t pressStep = press / 2 + 2;
    const std::vector<TraceStep> kept = keptTrace();
    const std::optional<size_t> at = replay_tool::firstDifference(kept, moved);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(kept[*at].step, pressStep);
    for (size_t i = *at; i < std::min(kept.size(), moved.size()); ++i) {
        EXPECT_NE(kept[i].hash, moved[i].hash) << "step " << kept[i].step;
    }
}

// Slow movement is part of the recording: the pilot weaves with Shift held
// for a stretch (2 pixels a frame instead of 5; the first direction key
// launches the boss), then stands until it is lost, which ends the
// recording; the playback, with no key pressed live, steps through the
// recorded states exactly. The same weaving without Shift goes another way,
// so Shift took effect.
TEST_F(ReplayGameTest, SlowMovementWithShiftPlaysBackAsRecorded) {
    // The pilot is lost at about step 1260.
    constexpr uint32_t kFrames = 1600;
    const std::string weave =
        "60 KEY_LEFT down\n100 KEY_LEFT up\n100 KEY_UP down\n130 KEY_UP up\n"
        "130 KEY_RIGHT down\n200 KEY_RIGHT up\n";
    const std::vector<TraceStep> recorded =
        play(demoGameRun(work_, 0, "50 KEY_SHIFT down\n" + weave + "210 KEY_SHIFT up\n", kFrames));
    ASSERT_GT(recorded.size(), 1000u);
    EXPECT_EQ(recorded.back().step, recorded.size());
    const std::vector<TraceStep> played = play(demoGameRun(work_, 1, "", kFrames));
    EXPECT_EQ(replay_tool::firstDifference(recorded, played), std::nullopt);

    test_support::TempDir fastWork;
    const std::vector<TraceStep> fast = play(demoGameRun(fastWork, 0, weave, 300));
    EXPECT_NE(replay_tool::firstDifference(recorded, fast), std::nullopt);
}

// The same key timeline, drawn and not drawn, each in a fresh user-data
// folder: the per-step hashes agree step for step. Without the key the
// stage goes another way, so the key took effect in both.
TEST_F(ReplayGameTest, AnUndrawnRunStepsAsTheDrawnRun) {
    constexpr const char* kKeys = "150 KEY_UP down\n160 KEY_UP up\n";
    constexpr uint32_t kFrames = 360;
    test_support::TempDir drawnWork;
    replay_tool::GameRun drawn = demoGameRun(drawnWork, 0, kKeys, kFrames);
    drawn.drawFrames = true;
    const std::vector<TraceStep> drawnTrace = play(drawn);
    test_support::TempDir undrawnWork;
    const std::vector<TraceStep> undrawnTrace = play(demoGameRun(undrawnWork, 0, kKeys, kFrames));
    ASSERT_GT(drawnTrace.size(), 200u);
    EXPECT_EQ(replay_tool::firstDifference(drawnTrace, undrawnTrace), std::nullopt);

    test_support::TempDir unkeyedWork;
    const std::vector<TraceStep> unkeyed = play(demoGameRun(unkeyedWork, 0, "", kFrames));
    EXPECT_NE(replay_tool::firstDifference(drawnTrace, unkeyed), std::nullopt);
}

TEST_F(ReplayGameTest, ToolChecksTheStreamsBeforeItRunsAndLeavesNoScratchFolder) {
    // The kept replay with its first stage's key length raised past the
    // recorded stream: once taken as the frame count, about a billion frames.
    std::vector<uint8_t> bytes = platform::os::readFile(kKeptReplay).value();
    NewReplayData parsed;
    ASSERT_EQ(parsed.parse(bytes, kKeptReplay), S_OK);
    ASSERT_FALSE(parsed.stages_.empty());
    const int32_t stage = parsed.stages_.begin()->first;
    const size_t at = NewReplayData::kRecordOffset + NewReplayData::kRecordSize * static_cast<size_t>(stage) +
                      4 * ReplayStageWords::kKeyLength;
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(0x7FFFFFFEu >> (24 - 8 * i));
    }
    const std::string lying = work_.file("lying.rpy");
    ASSERT_TRUE(platform::os::writeFileAtomic(lying, bytes));
    // Scratch folders go below TMPDIR: a private one shows what is left.
    const std::string scratch = work_.file("tmp");
    std::filesystem::create_directories(scratch);
    const char* previous = std::getenv("TMPDIR");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    std::string output;
    ::testing::internal::CaptureStderr();
    const int code = runTool({"verify", lying}, output);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_NE(errors.find(lying + ": the recorded key stream of stage"), std::string::npos) << errors;
    // A game that fails: the reason and the end of its log, and no folder.
    EXPECT_EQ(runTool({"verify", kKeptReplay, "--binary", "/bin/false"}, output), 1);
    if (previous != nullptr) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

// A run from launch (the title) in a fresh user folder, the README's clear
// run, with the OK key pressed where the shot key (Z) is up: Return picks
// Normal as stage 1 starts and is pressed again before the first shot,
// Return leaves stage 1's result, is pressed in stage 2 and leaves its
// result. The replay the run kept in slot 1 holds the OK key only; verified
// by vellis_replay from the document the title's Start opens (newgame.xml),
// it steps through both stages as they were played, step for step.
TEST_F(ReplayGameTest, ARunWithOkPressedInItsStagesPlaysBackAsItWasPlayed) {
    const std::string keys = demoNewGameKeys() + demoClearKeys(kDemoNewGameStage) +
                             demoKeyPress(kDemoNewGameStage + 14, "KEY_OK") + demoKeyPress(550, "KEY_OK", 5) +
                             demoKeyPress(700, "KEY_OK", 40) + demoKeyPress(1320, "KEY_OK", 5);
    replay_tool::GameRun run = demoGameRun(work_, 0, keys, 2000);
    run.firstDocument.clear();
    const std::vector<TraceStep> live = play(run);
    ASSERT_FALSE(live.empty());
    ASSERT_EQ(live.front().stage, 1);
    ASSERT_EQ(live.back().stage, 2) << "both stages played";
    const std::string folder = replay_tool::userDataFolder(run) + "replay/";
    const std::vector<std::string> files = platform::os::listDirectory(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string liveTrace = work_.file("live_trace.txt");
    std::ofstream(liveTrace) << replay_tool::formatTrace(live);
    std::string output;
    EXPECT_EQ(runTool({"verify", folder + files[0], "--trace", liveTrace, "--frames", "2000", "--document",
                       "newgame.xml"}, output), 0);
    EXPECT_EQ(output, "match: " + std::to_string(live.size()) + " steps\n");
}
