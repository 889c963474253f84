#pragma once
// vellis_replay: plays a replay file in the real game, headless and on the
// hand-driven clock (full speed), and checks its per-step state trace.
//
//   vellis_replay verify FILE [--trace T] [--out O] [--game DIR]
//                             [--scripts DIR] [--binary PATH] [--frames N]
//                             [--document D]
//
// The game runs from a scratch copy of the game folder (DIR, default the
// built demo) whose script pack is packed from the scripts folder (default
// the demo's) with the game-configuration key "replay" set to 1, in a scratch
// user-data folder that holds FILE as slot 1, with MAROVIN_HASH_TRACE on
// and MAROVIN_NO_DRAW=1 (the trace does not depend on drawing).
// Without --trace the trace is printed on standard output (one line per
// logic step of a played stage: stage number, stage step, state hash); with
// it the trace is compared with T and the first step that differs is named.
// --out also writes the trace to O. The copy opens at the document D
// (default "stage1.xml", the demo's first stage; the demo opens at its
// title). Exit 0: the trace was made (and matches
// T); 1: it differs, or the game failed; 2: wrong usage or an unreadable
// replay or trace file.
//
// The same pieces serve the whole-game replay tests: runReplayGame runs the
// game copy with a key timeline, recording or playing back.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace replay_tool {

struct TraceStep {
    int32_t stage = 0;
    uint32_t step = 0;
    uint64_t hash = 0;
    friend bool operator==(const TraceStep&, const TraceStep&) = default;
};

// Lines "<stage> <step> <hash hex>"; false on a line that is not one.
bool parseTrace(const std::string& text, std::vector<TraceStep>& out);
std::string formatTrace(const std::vector<TraceStep>& trace);
// Index of the first entry that differs (also where one trace ends before
// the other); nothing when they are equal.
std::optional<size_t> firstDifference(const std::vector<TraceStep>& expected,
                                      const std::vector<TraceStep>& actual);

struct GameRun {
    std::string gameDir;    // the built game folder (holds Contents/)
    std::string scriptDir;  // sources of the script pack (init.xml, stages)
    std::string binary;     // the game program
    std::string workDir;    // scratch: game copy, user data, trace
    // The game-configuration key "replay" of the copy's init.xml; 0 leaves
    // the key out.
    int32_t replaySetting = 0;
    uint32_t frames = 600;    // MAROVIN_FRAMES
    std::string keyTimeline;  // MAROVIN_INPUT, empty for none
    // The document the copy's init.xml starts with (its <exefile>); empty
    // keeps the configuration's own.
    std::string firstDocument;
    // Further game-configuration keys of the copy's init.xml, as
    // (key, value): ("debugdisplay", "on").
    std::vector<std::pair<std::string, std::string>> configKeys;
    // Further environment variables of the game (screenshots, for example);
    // one named like a default (SDL_AUDIODRIVER, say) replaces it.
    std::vector<std::pair<std::string, std::string>> environment;
    // False: the game runs with MAROVIN_NO_DRAW=1 (the same steps and
    // trace, no picture drawn; asked screenshots still draw every frame).
    bool drawFrames = false;
};

// The user-data folder of a run ("<workDir>/data/NIVREX/UserData/").
std::string userDataFolder(const GameRun& run);
// Makes the game copy (again) and the user-data folder (kept from run to
// run in the same work folder) and runs the game, its standard output to
// "<workDir>/game_output.txt". The game's exit code (-1 when the copy could
// not be made); `error` says why.
int runGame(const GameRun& run, std::string& error);
std::string gameOutputFile(const GameRun& run);
// runGame, then reads the game's trace. The game's exit code (-1 when the copy or the trace could
// not be made); `error` says why.
int runReplayGame(const GameRun& run, std::vector<TraceStep>& trace, std::string& error);

// The arguments after the program name.
int replayToolMain(const std::vector<std::string>& args);

}  // namespace replay_tool
