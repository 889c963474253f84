// The game-wide script functions on the engine singletons: starting a cached
// short effect from a script (goal: under 10 µs, and no heap allocation
// after the first play: "allocs" counts them per play) and a SystemInfo
// getter through a reference (goal: under 150 ns per call; one iteration is
// 100 calls).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/frame_counter.h"
#include "Src/script/script_functions.h"
#include "Src/script/script_managers.h"
#include "Src/script/xtal_manager.h"
#include "Src/sound_input/dsound_manager.h"
#include "Src/sound_input/sound_object_manager.h"
#include "shared/system_info.h"
#include "tests/support/allocation_counter.h"
#include "tools/sound_synth.h"

namespace {

std::unique_ptr<platform::audio::AudioDevice> pullDevice() { return platform::audio::AudioDevice::createPull(); }

// A scratch game folder whose pack "raw" holds a 200 ms effect, the sound
// manager on the pull device, the settings and the script manager.
struct Game {
    Game() : previous(std::filesystem::current_path()) {
        folder = std::filesystem::temp_directory_path() / ("bench-script-engine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "src");
        std::filesystem::current_path(folder);
        const std::vector<uint8_t> raw = sound_synth::toRaw(sound_synth::tone(400.0, 0.2, 22050, 1, 6000.0));
        {
            std::FILE* f = std::fopen("src/fx.wav.raw", "wb");
            std::fwrite(raw.data(), 1, raw.size(), f);
            std::fclose(f);
        }
        archive::packFolder("src", "Contents/raw", archive::PackMode::Plain);
        createArchiveManager();
        DSoundManager::setDeviceFactory(&pullDevice);
        frameCounter = &frames;
        frames.frameNumber = 100;
        systemInfo = &settings;
        soundObjectManager = &sound;
        xtalManager = &scripts;
        scripts.initialize();
        script::registerScriptFunctions();
        script::registerScriptClasses();
        scripts.loadText("bench", R"(
            function PlayEffect() PlaySoundSE('fx') end
            function ReadQuality(n) local s = GetSystemInfo() local q = 0
              for i = 1, n do q = q + s:getBgQuality() end return q end)");
    }
    ~Game() {
        xtalManager = nullptr;
        soundObjectManager = nullptr;
        systemInfo = nullptr;
        frameCounter = nullptr;
        DSoundManager::setDeviceFactory(nullptr);
        destroyArchiveManager();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    // The next start of the effect is allowed: five frames on, the frame's
    // started names forgotten.
    void nextFrames() {
        frames.frameNumber += 5;
        sound.sweep();
    }

    std::filesystem::path previous;
    std::filesystem::path folder;
    FrameCounter frames;
    SystemInfo settings;
    DSoundObjectManager sound;
    XtalManager scripts;
};

void BM_PlaySoundSECachedEffect(benchmark::State& state) {
    Game game;
    std::unique_ptr<XtalFunction> play(game.scripts.createGlobalFunction("PlayEffect"));
    play->call();  // the first play loads and caches the track
    uint64_t plays = 0;
    long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        game.nextFrames();
        const long before = test_support::heapAllocationCount();
        state.ResumeTiming();
        play->call();
        state.PauseTiming();
        allocations += test_support::heapAllocationCount() - before;
        ++plays;
        state.ResumeTiming();
    }
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(plays);
}
BENCHMARK(BM_PlaySoundSECachedEffect)->Unit(benchmark::kMicrosecond);

void BM_SystemInfoGetterThroughAReference(benchmark::State& state) {
    Game game;
    std::unique_ptr<XtalFunction> read(game.scripts.createGlobalFunction("ReadQuality"));
    const ScriptArg args[] = {int32_t{100}};
    int total = 0;
    for (auto _ : state) {
        total += read->callWith(args);
    }
    benchmark::DoNotOptimize(total);
    // items/s: getter calls per second.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SystemInfoGetterThroughAReference);

}  // namespace
