// The draw-state hot path: a redundant RenderManager::setDrawState (the
// whole preset sent again, every value dropped by the device), the same
// with one draw, and a state change that selects an already built program.
// Counters: GL state calls per iteration (a redundant call must make none).
// And one whole pipeline frame at quality 3 with the 3-D layer redrawn
// (empty scene; bloom, star and both blurs forced on), with the average ms
// of each of its profiler sections. Runs on SDL's offscreen driver (Mesa's
// llvmpipe headless) unless another is chosen.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Src/render/d3d_object.h"
#include "platform/ui/window.h"
#include "tests/render/pipeline_scene.h"
#include "shared/system_info.h"

namespace {

using namespace platform::gfx;

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

class Bench {
public:
    Bench() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        systemInfo = &info_;
        platform::ui::createMainWindow("bench", {0, 0, 1024, 576}, false);
        d3d_ = std::make_unique<D3DObject>(adapter_);
        d3d_->initDirect3D();
        d3d_->createDevice(false, false);
        d3d_->warmPrograms();
        d3d_->setVertexMode(kVertexMode2D);
        for (int i = 0; i < 6; ++i) {
            const float x = i == 1 || i == 4 || i == 5 ? 63.5f : -0.5f;
            const float y = i == 2 || i == 3 || i == 5 ? 63.5f : -0.5f;
            quad_[i] = {x, y, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0};
        }
    }
    D3DObject& d3d() { return *d3d_; }
    Device& device() { return *d3d_->device(); }
    void draw() {
        device().drawPrimitiveUP(PrimitiveType::TriangleList, 2, quad_, sizeof(ScreenVertex));
    }

private:
    SystemInfo info_;
    ScriptedAdapter adapter_;
    std::unique_ptr<D3DObject> d3d_;
    ScreenVertex quad_[6];
};

Bench& bench() {
    static Bench instance;
    return instance;
}

void reportGlCalls(benchmark::State& state, uint32_t before) {
    state.counters["gl_state_calls"] = benchmark::Counter(
        static_cast<double>(bench().device().frameStats().glStateCalls - before),
        benchmark::Counter::kAvgIterations);
}

void BM_RedundantSetDrawState(benchmark::State& state) {
    Bench& b = bench();
    b.d3d().setDrawState(1);
    b.draw();
    const uint32_t before = b.device().frameStats().glStateCalls;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.d3d().setDrawState(1));
    }
    reportGlCalls(state, before);
    b.device().present();
}
BENCHMARK(BM_RedundantSetDrawState);

void BM_RedundantSetDrawStateAndDraw(benchmark::State& state) {
    Bench& b = bench();
    int n = 0;
    for (auto _ : state) {
        b.d3d().setDrawState(1);
        b.draw();
        if (++n == 4096) {  // keep the GL command queue bounded
            n = 0;
            state.PauseTiming();
            b.device().present();
            b.d3d().setDrawState(1);
            b.draw();
            state.ResumeTiming();
        }
    }
    b.device().present();
}
BENCHMARK(BM_RedundantSetDrawStateAndDraw);

void BM_CachedProgramSwitchAndDraw(benchmark::State& state) {
    Bench& b = bench();
    int n = 0;
    for (auto _ : state) {
        b.d3d().setDrawState((n & 1) != 0 ? 1 : 3);
        b.draw();
        if (++n == 4096) {
            n = 0;
            state.PauseTiming();
            b.device().present();
            state.ResumeTiming();
        }
    }
    state.counters["programs_built"] =
        static_cast<double>(b.device().frameStats().programsBuilt);
    b.device().present();
}
BENCHMARK(BM_CachedProgramSwitchAndDraw);

void BM_PipelineFrameQuality3(benchmark::State& state) {
    Bench& b = bench();
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("bench_pipeline_" + std::to_string(std::random_device{}())))
                                   .string();
    {
        render_test::PipelineScene scene(b.d3d(), MAROVIN_EFFECT_SOURCES, folder);
        scene.frame();  // loads the effects
        b.device().present();
        FrameCounter& clock = scene.clock();
        std::vector<std::pair<const char*, PerformanceCounter>> before;
        static const char* const kSections[] = {"Render",        "RenderMesh1",  "RenderMesh2",
                                                "RenderMesh3",   "RenderMesh4",  "RenderMesh5",
                                                "RenderSprite1", "RenderSprite2"};
        for (const char* name : kSections) {
            before.emplace_back(name, clock.section(name));
        }
        for (auto _ : state) {
            scene.frame();
            // Presenting waits for the frame's GL work, so it is timed.
            b.device().present();
        }
        for (const auto& [name, start] : before) {
            const PerformanceCounter& now = clock.section(name);
            const uint32_t runs = now.count - start.count;
            state.counters[std::string(name) + "_ms"] =
                runs > 0 ? static_cast<double>(now.total - start.total) / runs : 0.0;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PipelineFrameQuality3)->Unit(benchmark::kMillisecond);

}  // namespace
