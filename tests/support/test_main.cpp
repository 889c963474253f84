// Shared main of every test executable: gives the process its own temporary
// user-data root through XDG_DATA_HOME, so tests never touch the user's files
// and never see each other's. A game a test starts talks to no real score
// server: unless the test names one, MAROVIN_SCORE_SERVER points at a port
// of 127.0.0.1 where nothing listens (a dotted address: no name lookup).

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    test_support::TempDir dataHome;
    ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("MAROVIN_SCORE_SERVER", "127.0.0.1:1", 0);
    return RUN_ALL_TESTS();
}
