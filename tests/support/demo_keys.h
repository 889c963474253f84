#pragma once
// Key timelines (MAROVIN_INPUT) that play the built demo game as a player
// would, for the whole-game tests.

#include <sstream>
#include <string>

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
