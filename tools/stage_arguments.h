#pragma once
// The command line of vellis_stage, parsed apart from the run so that it can
// be tested and fuzzed on its own. Every number is checked: it must be
// finite and within its range, or the line is refused with a reason (the
// program then ends with exit code 2).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/stage_runner.h"

struct StageArguments {
    std::string file;
    std::string folder;
    std::string game;
    std::string documentName;
    std::string label = "top";
    TraceFormat format = TraceFormat::Text;
    uint32_t lists = ~0u;  // bit i: kStageListNames[i] is traced
    int64_t frames = 600;
    bool hashOnly = false;
    StageRunner::Options options;
};

// The most logic steps one run takes (about a year of play at 60 steps a
// second would be far more than any test needs; this bounds a typo).
inline constexpr int64_t kMaxStageFrames = int64_t{1} << 31;

enum class StageArgumentsResult { Run, Help, Version, Refused };

// Fills `out` from the arguments after the program name. Help and Version:
// `error` holds the text to print; Refused: the one-line reason.
StageArgumentsResult parseStageArguments(const std::vector<std::string>& args, StageArguments& out,
                                         std::string& error);

extern const char* const kStageUsage;
