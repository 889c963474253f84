#pragma once
// Key timelines (MAROVIN_INPUT) that play the built demo game as a player
// would, for the whole-game tests.

#include <sstream>
#include <string>

// A press of `key` at `frame`, held `held` frames.
inline std::string demoKeyPress(int frame, const char* key, int held = 4) {
    return std::to_string(frame) + " " + key + " down\n" + std::to_string(frame + held) + " " + key + " up\n";
}

// The game opens at the title. A new game from it at frame `start` (0: the
// launch): Return on Start at start + 10, Return on Normal at start + 20;
// when slot 0 holds a save, `saveChoice` answers the title's question (1
// replace it, 2 play without saving) at start + 30 .. 40. Stage 1 begins
// within kDemoNewGameStage frames of `start` (a little later after the
// question).
inline constexpr int kDemoNewGameStage = 30;
inline std::string demoNewGameKeys(int start = 0, int saveChoice = 0) {
    std::ostringstream out;
    out << start + 10 << " KEY_OK down\n" << start + 12 << " KEY_OK up\n" << start + 20 << " KEY_OK down\n"
        << start + 22 << " KEY_OK up\n";
    if (saveChoice == 2) {
        out << start + 30 << " KEY_DOWN down\n" << start + 32 << " KEY_DOWN up\n";
    }
    if (saveChoice != 0) {
        out << start + 40 << " KEY_OK down\n" << start + 42 << " KEY_OK up\n";
    }
    return out.str();
}

// A key timeline that clears the demo's first stage started at frame
// `start` (0: the game's start): the shot key (Z) held from frame 30, and
// from frame 40 the pilot weaving 80 pixels left and right under the boss
// (its first direction key launches it), 16 frames each way, until frame
// 460, when every key is up: the stage is cleared by then (the result
// scene shows from frame 440; then stage 2, whose pilot nobody flies, so
// that the play is lost, its result and the title, from kDemoClearToTitle
// on).
inline std::string demoClearKeys(int start = 0) {
    std::ostringstream out;
    out << start + 30 << " KEY_Z down\n" << start + 40 << " KEY_RIGHT down\n" << start + 48
        << " KEY_RIGHT up\n";
    for (int frame = start + 48; frame < start + 460; frame += 32) {
        out << frame << " KEY_LEFT down\n" << frame + 16 << " KEY_LEFT up\n" << frame + 16
            << " KEY_RIGHT down\n" << frame + 32 << " KEY_RIGHT up\n";
    }
    out << start + 460 << " KEY_Z up\n";
    return out.str();
}

// Frames from the start of demoClearKeys to the title after the cleared
// stage, stage 2 and their results (the title shows by frame 1500, a little
// later when a score server answers the second result, which records and
// uploads the run).
inline constexpr int kDemoClearToTitle = 1800;
