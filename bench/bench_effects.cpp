// The particle-effect runtime's frame: 200 effects of 100 live particles
// each updated and written as pre-transformed quads (what the draws copy
// into the vertex buffers). Goal: at most 1 ms of CPU per frame.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/effects/effect_runtime.h"
#include "platform/gfx/gfx_math.h"
#include "tools/m3r_compiler.h"

namespace {

namespace fx = platform::effects;

// Backs the effect runtime with malloc and free, ignoring the second argument of both calls. The
// limit it reports, 16,777,216 bytes, is not enforced by alloc.
class Heap final : public fx::MemoryAllocator {
public:
    void* alloc(size_t size, uint32_t) override { return std::malloc(size); }
    void free(void* block, uint32_t) override { std::free(block); }
    size_t maxSize() const override { return 1u << 24; }
};

// 100 particles that live through the whole run, drifting and turning.
constexpr const char* kSource =
    "emitter\n capacity 100\n burst 100 0\n life 1000000 1000000\n speed 0.01 0.05\n"
    " spread 180\n size 2 3\n spin -3 3\n colour FFFFFFFF 80FF8040\n"
    "emitter\n billboard\n capacity 1\n burst 1 0\n life 1000000 1000000\n";

// Compiles the source text once, builds 200 effects from the same bytes, then times update and
// vertex writing together. Compilation, creation, a first update of each effect and the camera
// set-up stay outside the timed loop.
void BM_EffectFrame200x100(benchmark::State& state) {
    Heap heap;
    fx::initialize(heap, nullptr);
    m3r_tool::Bytes file;
    std::string error;
    if (!m3r_tool::compileEffect(kSource, file, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<fx::EffectInstance*> effects;
    for (uint32_t i = 0; i < 200; ++i) {
        effects.push_back(
            fx::EffectInstance::create(file.data() + fx::kHeaderSize, file.data(), file.size(), i));
        effects.back()->update({1.0f, 1.0f, 65536});
    }
    fx::DrawInfo info;
    info.view = platform::gfx::lookAtLH({0, 0, -20}, {0, 0, 0}, {0, 1, 0});
    // Derived from the view matrix, so it must follow any change to it.
    platform::gfx::inverse(info.view, info.inverseView);
    info.projection = platform::gfx::perspectiveFovLH(40.0f, 1.7777778f, 0.1f, 1000.0f);
    // Room for 100 particles plus the single billboard per effect, six vertices each: 200 * 101 *
    // 6 = 121,200.
    std::vector<fx::ScreenVertex> vertices(200 * 101 * 6);
    uint64_t written = 0;
    for (auto _ : state) {
        fx::ScreenVertex* out = vertices.data();
        for (fx::EffectInstance* effect : effects) {
            effect->update({1.0f, 1.0f, 65536});
            // The returned count moves the cursor, so the effects' vertices lie back to back. The
            // limit of 606 is per effect, which matches the buffer's share for each.
            out += effect->writeVertices(info, out, 101 * 6);
        }
        // Overwritten each iteration, so the counters describe the last frame and not a sum over
        // the run.
        written = static_cast<uint64_t>(out - vertices.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(written);
    state.counters["particles"] = static_cast<double>(written / 6);
    // The effects are destroyed before the runtime shuts down, with the same heap it was
    // initialised with.
    for (fx::EffectInstance* effect : effects) {
        fx::EffectInstance::destroy(effect, heap);
    }
    fx::shutdown();
}
BENCHMARK(BM_EffectFrame200x100)->Unit(benchmark::kMicrosecond);

}  // namespace
