// What scripts do to dress objects: an image made by SetImgFile on a new
// object whose texture is cached (goal under 2 us, no texture made again),
// and 1,000 ChangeColor calls of one frame on an object with a main image
// (goal under 0.2 ms), and with a circle image of 32 rim points besides;
// and 1,000 moves and turns of the object's mesh grid in one frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/script/xtal_manager.h"
#include "Src/sprites/mesh_manager.h"
#include "bench/memory_mesh_device.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "tests/sprites/sprite_services_scope.h"
#include "tools/stage_runner.h"

namespace {

constexpr const char* kScript = R"(
function dress() SetImgFile('ball.dds') end
function moveMesh(n)
  for i = 1, n do
    SetMeshY(i % 8)
    SetRotateMesh(0, i % 360, 0)
  end
end
function recolour(n)
  for i = 1, n do
    ChangeColor(255, i % 256, 128, 64, 30)
  end
end
)";

// A stage with the script runtime, the sprite batches over a recording
// stream and the circle collections, and the texture "ball.dds" cached.
class VisualsScene {
public:
    VisualsScene() {
        runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
        std::string error;
        runner_->loadDocument("<exbulletml><action label=\"top\"><wait>-1</wait></action></exbulletml>",
                              &error);
        runner_->start("top", &error);
        runner_->loadScripts({{"visuals.lua", kScript}});
        sprite_test::SpriteServicesScope::addTexture("ball.dds", 64);
    }
    VisualsScene(const VisualsScene&) = delete;
    VisualsScene& operator=(const VisualsScene&) = delete;

    StageRunner& runner() { return *runner_; }
    BulletObjectManager& objects() { return runner_->objects(); }

private:
    // The system information and log the runner and the batches need, once
    // per process.
    static bool ensureSystem() {
        if (systemInfo == nullptr) {
            systemInfo = new SystemInfo();
            systemInfo->resolveUserDataRoot();
            debugInfo = new DebugInfo(systemInfo->getBaseDir(), "bench_script_visuals.txt");
        }
        return true;
    }

    bool systemReady_ = ensureSystem();
    sprite_test::SpriteServicesScope sprites_;
    std::unique_ptr<StageRunner> runner_;
};

void BM_SetImgFileOnNewObject(benchmark::State& state) {
    VisualsScene scene;
    std::unique_ptr<ScriptHook> dress(xtalManager->createGlobalFunction("dress"));
    const size_t textures = textureManager->count();
    constexpr int kBatch = 1000;
    std::vector<BulletObject*> fresh;
    fresh.reserve(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            fresh.push_back(scene.objects().bulletmgr_->createObject());
        }
        state.ResumeTiming();
        for (BulletObject* object : fresh) {
            scene.objects().current_ = object;
            dress->call();
        }
        state.PauseTiming();
        scene.objects().bulletmgr_->vanishAll();
        scene.runner().step();
        spriteManagerManager->update();  // the vanished sprites go back to the pool
        fresh.clear();
        state.ResumeTiming();
    }
    state.counters["ns_per_image"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["textures_made"] = static_cast<double>(textureManager->count() - textures);
}
BENCHMARK(BM_SetImgFileOnNewObject)->Unit(benchmark::kMicrosecond);

void BM_ThousandChangeColorCalls(benchmark::State& state) {
    VisualsScene scene;
    BulletObject* object = scene.objects().bulletmgr_->createObject();
    scene.objects().current_ = object;
    const auto segments = state.range(0);
    xtalManager->loadText("setup", segments > 0 ? "SetImgFile('ball.dds')\nSetCircleImgFile('ball.dds', " +
                                                      std::to_string(segments) + ")"
                                                : std::string("SetImgFile('ball.dds')"));
    std::unique_ptr<ScriptHook> recolour(xtalManager->createGlobalFunction("recolour"));
    const ScriptArg thousand[] = {int32_t{1000}};
    for (auto _ : state) {
        recolour->callWith(thousand);
    }
    state.counters["calls"] = 1000;
}
// Argument: the circle image's segments (0: a main image only).
BENCHMARK(BM_ThousandChangeColorCalls)->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond);

// SetMeshY and SetRotateMesh (which bounds the turned grid of 25 vertices
// at once), 1,000 times each.
void BM_ThousandMeshMoves(benchmark::State& state) {
    VisualsScene scene;
    MeshManager meshes(std::make_unique<MemoryMeshDevice>());
    meshManager = &meshes;
    scene.objects().current_ = scene.objects().bulletmgr_->createObject();
    xtalManager->loadText("setup", "CreateMultiShapeMesh(0, 0, 0, 16, 16, 4, 4, 0)");
    std::unique_ptr<ScriptHook> move(xtalManager->createGlobalFunction("moveMesh"));
    const ScriptArg thousand[] = {int32_t{1000}};
    for (auto _ : state) {
        move->callWith(thousand);
    }
    state.counters["meshes"] = static_cast<double>(meshes.meshCount());
    // The meshes end before the object that holds them.
    meshes.destroyAllMeshes();
    meshManager = nullptr;
}
BENCHMARK(BM_ThousandMeshMoves)->Unit(benchmark::kMicrosecond);

}  // namespace
