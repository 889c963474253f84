// What plain bullets cost in memory, and what a volley costs in time, in a
// process of its own (pools and lists as a new game has them, not filled by
// an earlier run). Not a Google Benchmark program: each run is one process.
//
//   bench_bullet_memory live N      fires N plain bullets that stay on
//                                   screen, at the creation budget per step
//                                   (the live-object cap raised to N when N
//                                   is above it); prints the first step's
//                                   time and the load's (which makes the
//                                   memory of the first step's volley), the
//                                   peak resident size before and after,
//                                   and the bytes each live bullet adds to
//                                   it from before the load; then every
//                                   firing step's time (the later ones grow
//                                   the pools and the lists by fresh
//                                   memory).
//   bench_bullet_memory volley N R  R volleys of N bullets, each fired in one
//                                   step and cleared before the next; prints
//                                   each volley's load time (reading the
//                                   document, which makes the memory of its
//                                   volley as the game's scene switch does)
//                                   and its step time (the first one finds
//                                   fresh pools, later ones reuse them).
//   bench_bullet_memory stream N    fires N moving bullets under the default
//                                   cap: each step fires up to the creation
//                                   budget or the cap, bullets leave the
//                                   screen; prints the steps it took and how
//                                   many bullets were fired in all.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "tools/stage_runner.h"

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string volleyDocument(long count, const char* speed) {
    return "<exbulletml><action label=\"top\"><repeat><times>" + std::to_string(count) +
           "</times><action><fire><direction type=\"sequence\">3.6</direction><speed>" +
           speed + "</speed><bullet/></fire></action></repeat><wait>-1</wait></action>"
                   "</exbulletml>";
}

bool startRunner(StageRunner& runner, const std::string& document) {
    std::string error;
    if (!runner.loadDocument(document, &error) || !runner.start("top", &error)) {
        std::fprintf(stderr, "bench_bullet_memory: %s\n", error.c_str());
        return false;
    }
    return true;
}

// One step's wall time, its CPU time (user and system, so page faults
// count) and its minor page faults: on a loaded machine the wall time waits
// for other processes, the CPU time and the faults do not.
struct StepCost {
    double wallMs = 0.0;
    double cpuMs = 0.0;
    long faults = 0;
};

double cpuMs(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The cost of `work`; a wall time of -1 when it answered false.
template <class Work>
StepCost timed(Work&& work) {
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    const bool done = work();
    const auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_THREAD, &after);
    return {done ? std::chrono::duration<double, std::milli>(end - start).count() : -1.0,
            cpuMs(after) - cpuMs(before), after.ru_minflt - before.ru_minflt};
}

StepCost timedStep(StageRunner& runner) {
    return timed([&] {
        runner.step();
        return true;
    });
}

// The highest id among the objects of the bullet list (ids only grow).
int32_t highestId(StageRunner& runner) {
    int32_t most = 0;
    for (const BulletObject* b : runner.objects().bulletmgr_->objects()) {
        if (b != nullptr) {
            most = std::max(most, b->getId());
        }
    }
    return most;
}

int runLive(long count) {
    if (count > maxLiveObjects()) {
        setMaxLiveObjects(static_cast<int>(count));
    }
    const long before = peakKiB();
    StageRunner runner(StageRunner::Options{});
    const long made = peakKiB();
    const StepCost load = timed([&] { return startRunner(runner, volleyDocument(count, "0")); });
    if (load.wallMs < 0.0) {
        return 1;
    }
    const long ready = peakKiB();
    const StepCost first = timedStep(runner);
    int steps = 1;
    IntBulletObjectManager& bullets = *runner.objects().bulletmgr_;
    std::string later;
    while (bullets.count() < count && steps < 1000) {
        const StepCost cost = timedStep(runner);
        ++steps;
        char line[160];
        std::snprintf(line, sizeof line,
                      "  step %d: %.2f ms (cpu %.2f ms, %ld page faults), bullets %d\n", steps,
                      cost.wallMs, cost.cpuMs, cost.faults, bullets.count());
        later += line;
    }
    runner.step();  // one step with every bullet live
    const long after = peakKiB();
    std::printf(
        "live %ld: bullets %d, steps to fire %d, first step %.2f ms (cpu %.2f ms, "
        "%ld page faults); load %.2f ms (cpu %.2f ms, %ld page faults)\n",
        count, bullets.count(), steps, first.wallMs, first.cpuMs, first.faults, load.wallMs,
        load.cpuMs, load.faults);
    std::printf("  peak RSS %.1f MiB at start, %.1f MiB ready, %.1f MiB with the bullets\n",
                double(before) / 1024.0, double(ready) / 1024.0, double(after) / 1024.0);
    // From before the load: the load makes the memory of the first volley.
    std::printf("  %.0f bytes per live bullet (sizeof BulletObject %zu, row %zu)\n",
                double(after - made) * 1024.0 / double(std::max(1, bullets.count())),
                sizeof(BulletObject), sizeof(HotRow));
    std::fputs(later.c_str(), stdout);
    return 0;
}

int runVolleys(long count, int repeats) {
    for (int r = 0; r < repeats; ++r) {
        StageRunner runner(StageRunner::Options{});
        const StepCost load =
            timed([&] { return startRunner(runner, volleyDocument(count, "2")); });
        if (load.wallMs < 0.0) {
            return 1;
        }
        const StepCost cost = timedStep(runner);
        std::printf(
            "volley %d of %ld: %.2f ms (cpu %.2f ms, %ld page faults), bullets %d; "
            "load %.2f ms (cpu %.2f ms, %ld page faults)\n",
            r + 1, count, cost.wallMs, cost.cpuMs, cost.faults,
            runner.objects().bulletmgr_->count(), load.wallMs, load.cpuMs, load.faults);
    }
    return 0;
}

int runStream(long count) {
    StageRunner runner(StageRunner::Options{});
    if (!startRunner(runner, volleyDocument(count, "40"))) {
        return 1;
    }
    int steps = 0;
    int32_t fired = 0;
    int most = 0;
    while (fired < count && steps < 100000) {
        runner.step();
        ++steps;
        fired = std::max(fired, highestId(runner));  // ids of the list count its creations
        most = std::max(most, runner.objects().bulletmgr_->count());
    }
    std::printf("stream %ld: fired %d in %d steps, at most %d live (cap %d)\n", count, fired,
                steps, most, maxLiveObjects());
    return fired == count ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "live") == 0) {
        return runLive(std::atol(argv[2]));
    }
    if (argc >= 4 && std::strcmp(argv[1], "volley") == 0) {
        return runVolleys(std::atol(argv[2]), std::atoi(argv[3]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "stream") == 0) {
        return runStream(std::atol(argv[2]));
    }
    std::fprintf(stderr,
                 "usage: bench_bullet_memory live N | volley N REPEATS | stream N\n");
    return 1;
}
