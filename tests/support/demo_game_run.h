#pragma once
// A run of the built demo game for the whole-game tests: the game folder,
// the script sources and the program come from the test target's
// MAROVIN_GAME_DIR, MAROVIN_DEMO_SCRIPT_DIR and MAROVIN_BINARY; the key
// timeline (empty for none) is written into the scratch folder.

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
    if (!keys.empty()) {
        run.keyTimeline = work.file("keys.txt");
        std::ofstream(run.keyTimeline, std::ios::trunc) << keys;
    }
    return run;
}
