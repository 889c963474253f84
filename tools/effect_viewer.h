#pragma once
// vellis_fxview's player: plays one effect of a game folder's packs headless
// through BMManager and draws chosen frames as the game does: a 2-D effect
// through its sprite layer's hook (BMManager::drawLayer), a 3-D one through
// the mesh pass's (BMManager::draw3DEffects), on a 1024 × 576 target.
//
// Makes the main window (hidden) and a device of its own; uses and then
// clears the process's archive manager, texture manager and effect manager.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace effect_viewer {

struct Options {
    std::string gameDir;  // holds Contents/bm and Contents/texture
    std::string effect;   // entry name in "bm"
    std::vector<int> frames;  // after this many updates, ascending
    bool threeD = false;
    int layer = 1;
};

struct Frame {
    int frame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;  // row 0 first
};

// False with `error` when the game folder, the device or the effect cannot
// be had.
bool play(const Options& options, std::vector<Frame>& frames, std::string& error);

// "NAME_000040.png"
std::string frameFileName(const std::string& effect, int frame);

}  // namespace effect_viewer
