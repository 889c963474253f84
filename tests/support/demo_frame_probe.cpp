// demo_frame_probe: the real game inside this process (game_in_process.h),
// playing the built demo from its first stage without a key pressed, and
// what each drawn frame cost: heap allocations (operator new, every thread),
// the whole frame's and the drawing's wall time, and the profiler sections.
// One game run per process, so the whole-game tests and benchmarks start
// it once per case.
//
//   demo_frame_probe --out FILE [--quality Q] [--from F] [--frames N]
//                    [--real-clock] [--redraw-3d]
//
// Frames F + 1 to N are measured (F is the warm-up). FILE gets one line per
// measured frame, "frame <n> allocations <k> frame_us <t> draw_us <d>
// cpu_us <c>" (draw: the render and the present; cpu: the processor time of
// every thread of the process over the frame, the rasteriser's included,
// which a loaded machine disturbs less than the wall time), then per profiler section that ran,
// "section <name> calls <c> ms <total>" over the measured frames (a frame
// in which the profiler started a new window is left out of the sections),
// then "exit <code>". The frame and draw times mean something on the real
// clock only (--real-clock: no frame wait); the hand-driven clock (the
// default) makes the run the same on every machine. --redraw-3d draws the
// 3-D layer again every frame.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "Src/core/frame_counter.h"
#include "Src/core/startup.h"
#include "platform/os/memory_advice.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/game_in_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sections of the drawn frame (the frame render's and the present's).
constexpr std::array<const char*, 9> kSections = {
    "Render",      "RenderMesh1",   "RenderMesh2",   "RenderMesh3", "RenderMesh4",
    "RenderMesh5", "RenderSprite1", "RenderSprite2", "Present"};

struct FrameRecord {
    uint32_t frame = 0;
    long allocations = 0;
    int64_t frameUs = 0;
    int64_t drawUs = 0;
    int64_t cpuUs = 0;
};

struct SectionTally {
    uint32_t lastCount = 0;
    uint32_t lastTotal = 0;
    uint64_t calls = 0;
    uint64_t totalMs = 0;
};

int usage() {
    std::fprintf(stderr,
                 "usage: demo_frame_probe --out FILE [--quality Q] [--from F] [--frames N] "
                 "[--real-clock] [--redraw-3d]\n");
    return 2;
}

int64_t microseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// Processor time of the whole process so far (every thread), microseconds.
int64_t processCpuUs() {
    return static_cast<int64_t>(std::clock()) * 1000000 / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as the game's own start leaves it.
    platform::os::reserveHugePageHeap(kStartHeapBytes);
    test_support::GameInProcessOptions options;
    options.gameDir = MAROVIN_GAME_DIR;
    options.manualClock = true;
    uint32_t from = 600;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else if (arg == "--quality" && hasValue) {
            options.quality = std::atoi(argv[++i]);
        } else if (arg == "--from" && hasValue) {
            from = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--frames" && hasValue) {
            options.frames = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--real-clock") {
            options.manualClock = false;
        } else if (arg == "--redraw-3d") {
            options.redraw3DEveryFrame = true;
        } else {
            return usage();
        }
    }
    if (out.empty() || from >= options.frames) {
        return usage();
    }

    // Everything the run records is sized before it starts: the probe's own
    // bookkeeping allocates nothing inside the measured frames.
    std::vector<FrameRecord> frames;
    frames.reserve(options.frames - from);
    std::array<SectionTally, kSections.size()> sections{};
    test_support::GameInProcess game(options);
    long allocationsBefore = 0;
    Clock::time_point frameStart;
    Clock::time_point drawStart;
    int64_t cpuStart = 0;
    game.beforeRender = [&drawStart] { drawStart = Clock::now(); };
    game.afterPresent = [&](uint32_t frame) {
        const Clock::time_point now = Clock::now();
        const int64_t cpu = processCpuUs();
        const long allocations = test_support::heapAllocationCount();
        if (frame > from && frame <= options.frames) {
            frames.push_back({frame, allocations - allocationsBefore, microseconds(frameStart, now),
                              microseconds(drawStart, now), cpu - cpuStart});
        }
        for (size_t s = 0; s < kSections.size() && frameCounter != nullptr; ++s) {
            const PerformanceCounter& counter = frameCounter->section(kSections[s]);
            SectionTally& tally = sections[s];
            // A new profiler window zeroed the counters: that frame is lost.
            if (frame > from && counter.count >= tally.lastCount) {
                tally.calls += counter.count - tally.lastCount;
                tally.totalMs += counter.total - tally.lastTotal;
            }
            tally.lastCount = counter.count;
            tally.lastTotal = counter.total;
        }
        allocationsBefore = test_support::heapAllocationCount();
        cpuStart = processCpuUs();
        frameStart = Clock::now();
    };
    const int exitCode = game.run();

    std::ofstream file(out, std::ios::trunc);
    for (const FrameRecord& f : frames) {
        file << "frame " << f.frame << " allocations " << f.allocations << " frame_us "
             << f.frameUs << " draw_us " << f.drawUs << " cpu_us " << f.cpuUs << '\n';
    }
    for (size_t s = 0; s < kSections.size(); ++s) {
        if (sections[s].calls > 0) {
            file << "section " << kSections[s] << " calls " << sections[s].calls << " ms "
                 << sections[s].totalMs << '\n';
        }
    }
    file << "exit " << exitCode << '\n';
    return file ? exitCode : 1;
}
