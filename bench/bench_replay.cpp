// Replay streams and the slot listing: packing and unpacking an hour of key
// masks (goal: 200 MB/s or more of raw stream), and listing 1,000 slot files
// (goal: under 300 ms).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "Src/sound_input/replay_manager.h"
#include "platform/os/file_system.h"
#include "shared/system_info.h"

namespace {

// An hour at 60 steps per second; the keys change every 20 steps or so.
std::vector<uint8_t> hourOfMasks() {
    std::vector<uint8_t> raw;
    // Two bytes for each of 216,000 steps make 432,000 bytes, reserved at once.
    raw.reserve(2 * 60 * 3600);
    uint16_t mask = 0;
    for (int i = 0; i < 60 * 3600; ++i) {
        if (i % 20 == 0) {
            // The recurrence gives repeatable masks of at most 11 bits: 11, 418, then 1141 (15477
            // & 0x07FF).
            mask = static_cast<uint16_t>((mask * 37 + 11) & 0x07FF);
        }
        // The high byte goes first, so mask 418 (0x01A2) is stored as 01 A2.
        raw.push_back(static_cast<uint8_t>(mask >> 8));
        raw.push_back(static_cast<uint8_t>(mask & 0xFF));
    }
    return raw;
}

void BM_PackHour(benchmark::State& state) {
    const std::vector<uint8_t> raw = hourOfMasks();
    for (auto _ : state) {
        benchmark::DoNotOptimize(NewReplayData::packStream(raw));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
}
BENCHMARK(BM_PackHour);

void BM_UnpackHour(benchmark::State& state) {
    const std::vector<uint8_t> raw = hourOfMasks();
    const std::vector<uint8_t> packed = NewReplayData::packStream(raw);
    // Kept outside the loop so that later passes can reuse its storage.
    std::vector<uint8_t> out;
    for (auto _ : state) {
        NewReplayData::unpackStream(packed, static_cast<uint32_t>(raw.size()), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts raw bytes, not packed ones, so this rate compares directly with the packing rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
}
BENCHMARK(BM_UnpackHour);

void BM_ListThousandSlots(benchmark::State& state) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/replay_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    systemInfo = new SystemInfo();
    // The base folder is set before the manager is made and asked for its paths, which keeps the
    // slot files under the temporary folder.
    systemInfo->setBaseDir(root + "/");
    NewReplayManager manager;
    NewReplayData replay;
    NewReplayInfo info;
    info.words_[ReplayStageWords::kEndFlags] = 1;
    const std::vector<uint8_t> raw = hourOfMasks();
    replay.setStage(info, 1, raw, {});
    const std::vector<uint8_t> file = replay.buildFile(ReplayWriteValues{});
    platform::os::createDirectories(manager.replayFolder());
    // Slots count from 1, and each file gets the same bytes, built once from an hour of masks.
    for (int n = 1; n <= NewReplayManager::kSlots; ++n) {
        platform::os::writeFileAtomic(manager.slotFileName(n, "20261214000000"), file);
    }
    for (auto _ : state) {
        manager.loadAllReplay();
        benchmark::DoNotOptimize(manager.replays_.size());
    }
    delete systemInfo;
    // The pointer is global, so clearing it keeps later code from reaching the deleted object.
    systemInfo = nullptr;
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ListThousandSlots)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
