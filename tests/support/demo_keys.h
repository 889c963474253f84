#pragma once
// Key timelines (MAROVIN_INPUT) that play the built demo game as a player
// would, for the whole-game tests.

#include <sstream>
#include <string>

// A key timeline that clears the demo's first stage: the shot key (Z) held
// from frame 30, and from frame 40 the pilot weaving 80 pixels left and
// right under the boss (its first direction key launches it), 16 frames each
// way, until frame 700, when every key is up: the stage is cleared by then
// and its result scene reached with nothing held.
inline std::string demoClearKeys() {
    std::ostringstream out;
    out << "30 KEY_Z down\n40 KEY_RIGHT down\n48 KEY_RIGHT up\n";
    for (int frame = 48; frame < 700; frame += 32) {
        out << frame << " KEY_LEFT down\n" << frame + 16 << " KEY_LEFT up\n" << frame + 16
            << " KEY_RIGHT down\n" << frame + 32 << " KEY_RIGHT up\n";
    }
    out << "700 KEY_Z up\n";
    return out.str();
}
