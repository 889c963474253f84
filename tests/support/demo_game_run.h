#pragma once
// A run of the built demo game for the whole-game tests: the game folder,
// the script sources and the program come from the test target's
// MAROVIN_GAME_DIR, MAROVIN_DEMO_SCRIPT_DIR and MAROVIN_BINARY; the key
// timeline (empty for none) is written into the scratch folder. The game
// opens at its title; the run opens at the first stage instead (its
// document, "stage1.xml"), as the tests of the stage's play, replays and
// pictures need: a test of what a player sees from launch clears
// `firstDocument`.

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/replay_verify.h"

inline replay_tool::GameRun demoGameRun(test_support::TempDir& work, int32_t replaySetting,
                                        const std::string& keys, uint32_t frames) {
    replay_tool::GameRun run;
    run.gameDir = MAROVIN_GAME_DIR;
    run.scriptDir = MAROVIN_DEMO_SCRIPT_DIR;
    run.binary = MAROVIN_BINARY;
    run.workDir = work.path();
    run.replaySetting = replaySetting;
    run.frames = frames;
    run.firstDocument = "stage1.xml";
    if (!keys.empty()) {
        run.keyTimeline = work.file("keys.txt");
        std::ofstream(run.keyTimeline, std::ios::trunc) << keys;
    }
    return run;
}
