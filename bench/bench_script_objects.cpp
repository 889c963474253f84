// Scripted objects: creating one from Lua (CreateBulletObject with an exec
// hook; goal under 2 us), and a logic step of 2,000 objects whose hooks each
// call three engine functions (goal under 1 ms).

#include <benchmark/benchmark.h>

#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "tests/script/scripted_objects_scene.h"

namespace {

// The system information and log the runner needs, once per process.
void ensureSystem() {
    if (systemInfo == nullptr) {
        systemInfo = new SystemInfo();
        systemInfo->resolveUserDataRoot();
        debugInfo = new DebugInfo(systemInfo->getBaseDir(), "bench_script_objects.txt");
    }
}

void BM_CreateScriptedObject(benchmark::State& state) {
    ensureSystem();
    ScriptedObjectsScene scene;
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        scene.populate(kBatch);
        state.PauseTiming();
        scene.runner().objects().plainobjectmgr_->vanishAll();
        scene.step();  // the vanished objects go back to the pool
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ns_per_object"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateScriptedObject)->Unit(benchmark::kMicrosecond);

void BM_StepOf2000ScriptedObjects(benchmark::State& state) {
    ensureSystem();
    ScriptedObjectsScene scene;
    scene.populate(2000);
    for (int i = 0; i < 10; ++i) {
        scene.step();
    }
    for (auto _ : state) {
        scene.step();
    }
    state.counters["objects"] = scene.objectCount();
}
BENCHMARK(BM_StepOf2000ScriptedObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
