// Start-up of the real game on the demo data, headless: the time from the
// launch of the program to its first drawn frame (the screenshot of frame 1
// appearing on disk, so the figure includes writing that picture). Each
// repetition starts from an empty user-data folder of its own, online (the
// default settings: the network start runs, with no server to answer).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void BM_StartToFirstFrame(benchmark::State& state) {
    const fs::path scratch = fs::temp_directory_path() / "marovin_bench_startup";
    for (auto _ : state) {
        fs::remove_all(scratch);
        fs::create_directories(scratch / "data" / "NIVREX" / "UserData");
        std::ofstream(scratch / "data" / "NIVREX" / "UserData" / "nodialog.txt").put('\n');
        const fs::path shot = scratch / "shots" / "frame_000001.png";
        const std::string command =
            "cd '" MAROVIN_GAME_DIR "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
            "XDG_DATA_HOME='" + (scratch / "data").string() +
            "' MAROVIN_FRAMES=2 MAROVIN_SCREENSHOT_FRAMES=1 MAROVIN_SCREENSHOTS='" +
            (scratch / "shots").string() + "' '" MAROVIN_BINARY "' >/dev/null 2>&1";
        const auto start = Clock::now();
        std::thread game([&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
        bool seen = false;
        auto firstFrame = start;
        while (!seen && Clock::now() - start < std::chrono::seconds(30)) {
            std::error_code ignored;
            if (fs::exists(shot, ignored)) {
                seen = true;
                firstFrame = Clock::now();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        game.join();
        if (!seen) {
            state.SkipWithError("no first frame within 30 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(firstFrame - start).count());
    }
    fs::remove_all(scratch);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
