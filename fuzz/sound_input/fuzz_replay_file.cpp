// Replay file bytes as they may arrive from the score server: reading and
// unpacking every stage's streams must neither crash nor allocate beyond the
// stream cap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Src/sound_input/replay_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NewReplayData replay;
    replay.parse(std::span<const uint8_t>(data, size), "fuzz.rpy");
    std::vector<uint8_t> raw;
    for (const auto& [index, stage] : replay.stages_) {
        NewReplayData::unpackStream(stage->keyPacked_, stage->words_[ReplayStageWords::kKeyLength], raw);
        NewReplayData::unpackStream(stage->fpsPacked_, stage->words_[ReplayStageWords::kFpsLength], raw);
    }
    return 0;
}
