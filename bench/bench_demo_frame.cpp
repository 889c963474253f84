// The real game drawing the demo's first stage, full 1024 x 576 frames on
// SDL's offscreen driver (Mesa's llvmpipe headless) with the 3-D layer drawn
// again every frame, at quality 1 and 3 (goals on the 2-core machine: 16.7
// and 50 ms). The game runs in the probe's process (demo_frame_probe, real
// clock, no frame wait, one logic step per frame); after 900 frames of
// warm-up each benchmark iteration is one measured frame, timed whole
// (logic, sound, drawing, present). Counters: the drawing alone (render and
// present) as mean, minimum and median, the median processor time of a
// frame (every thread's, the rasteriser's included: steadier than the wall
// time on a loaded machine), the ms per call of each profiler
// section, and heap allocations per frame. The rasteriser works deferred:
// a section's time holds what the driver finished inside it, not what the
// section asked for. The first copy of the 3-D layer waits for that layer's
// pixels and for the previous frame's present, so RenderSprite1 carries
// both; read the sections as where the frame waited. On a machine of more
// cores run it as the 2-core one: `taskset -c 0,1 env LP_NUM_THREADS=2 bench_demo_frame`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ProbeRun {
    std::vector<long> frameNumbers;
    std::vector<long> frameAllocations;
    std::vector<double> frameSeconds;
    std::vector<double> drawMs;
    std::vector<double> cpuMs;  // every thread's processor time
    double allocations = 0.0;
    std::vector<std::pair<std::string, double>> sectionMs;  // ms per call
    bool ok = false;
};

ProbeRun runProbe(int quality, int from = 900, int frames = 1500) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("bench_demo_frame_" + std::to_string(::getpid()) + ".txt"))
                                .string();
    const std::string command = std::string("'") + MAROVIN_FRAME_PROBE +
                                "' --real-clock --redraw-3d --quality " + std::to_string(quality) +
                                " --from " + std::to_string(from) + " --frames " + std::to_string(frames) +
                                " --out '" + out + "' >/dev/null 2>&1";
    ProbeRun run;
    if (std::system(command.c_str()) != 0) {
        return run;
    }
    std::ifstream file(out);
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string kind;
        std::string label;
        words >> kind;
        if (kind == "frame") {
            long frame = 0;
            long allocations = 0;
            long frameUs = 0;
            long drawUs = 0;
            long cpuUs = 0;
            words >> frame >> label >> allocations >> label >> frameUs >> label >> drawUs >>
                label >> cpuUs;
            run.frameNumbers.push_back(frame);
            run.frameAllocations.push_back(allocations);
            run.frameSeconds.push_back(static_cast<double>(frameUs) * 1e-6);
            run.drawMs.push_back(static_cast<double>(drawUs) * 1e-3);
            run.cpuMs.push_back(static_cast<double>(cpuUs) * 1e-3);
            run.allocations += static_cast<double>(allocations);
        } else if (kind == "section") {
            std::string name;
            double calls = 0.0;
            double ms = 0.0;
            words >> name >> label >> calls >> label >> ms;
            run.sectionMs.emplace_back(name, calls > 0.0 ? ms / calls : 0.0);
        } else if (kind == "exit") {
            run.ok = line == "exit 0";
        }
    }
    std::filesystem::remove(out);
    run.ok = run.ok && !run.frameSeconds.empty();
    return run;
}

void BM_DemoFrame(benchmark::State& state) {
    const ProbeRun run = runProbe(static_cast<int>(state.range(0)));
    if (!run.ok) {
        state.SkipWithError("the game did not run through (see demo_frame_probe)");
        for (auto _ : state) {
        }
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(run.frameSeconds[i++ % run.frameSeconds.size()]);
    }
    std::vector<double> draw = run.drawMs;
    std::sort(draw.begin(), draw.end());
    double sum = 0.0;
    for (const double ms : draw) {
        sum += ms;
    }
    const auto n = static_cast<double>(draw.size());
    state.counters["draw_ms"] = sum / n;
    state.counters["draw_min_ms"] = draw.front();
    state.counters["draw_median_ms"] = draw[draw.size() / 2];
    std::vector<double> cpu = run.cpuMs;
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["allocs_per_frame"] = run.allocations / n;
    for (const auto& [name, ms] : run.sectionMs) {
        state.counters[name + "_ms"] = ms;
    }
}
BENCHMARK(BM_DemoFrame)
    ->ArgName("quality")
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);

// The whole first stage as a keyless run plays it, the boss included: from
// the held stage after the scout (frame 700) to the pilot's loss, whose
// replay record ends the stage at frame 1598. Goal: no frame above twice
// the mean frame and no allocating frame. Counters: the mean, the worst
// frame (its number and its ratio to the mean), the frames above twice the
// mean, and the frames that allocated with their allocations.
void BM_DemoStageHitches(benchmark::State& state) {
    const ProbeRun run = runProbe(static_cast<int>(state.range(0)), 700, 1597);
    if (!run.ok) {
        state.SkipWithError("the game did not run through (see demo_frame_probe)");
        for (auto _ : state) {
        }
        return;
    }
    double sum = 0.0;
    size_t worst = 0;
    for (size_t i = 0; i < run.frameSeconds.size(); ++i) {
        sum += run.frameSeconds[i];
        worst = run.frameSeconds[i] > run.frameSeconds[worst] ? i : worst;
    }
    const double mean = sum / static_cast<double>(run.frameSeconds.size());
    double overTwice = 0.0;
    double allocatingFrames = 0.0;
    for (size_t i = 0; i < run.frameSeconds.size(); ++i) {
        overTwice += run.frameSeconds[i] > 2.0 * mean ? 1.0 : 0.0;
        allocatingFrames += run.frameAllocations[i] != 0 ? 1.0 : 0.0;
    }
    for (auto _ : state) {
        state.SetIterationTime(mean);
    }
    state.counters["mean_ms"] = mean * 1e3;
    state.counters["worst_ms"] = run.frameSeconds[worst] * 1e3;
    state.counters["worst_frame"] = static_cast<double>(run.frameNumbers[worst]);
    state.counters["worst_over_mean"] = run.frameSeconds[worst] / mean;
    state.counters["frames_over_2x_mean"] = overTwice;
    state.counters["allocating_frames"] = allocatingFrames;
    state.counters["allocations"] = run.allocations;
}
BENCHMARK(BM_DemoStageHitches)
    ->ArgName("quality")
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
