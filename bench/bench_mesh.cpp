// The mesh layer's hot paths: the per-step mesh update (one transformed
// position per vertex), grouping and the buffer fill of a full frame of
// 65,535 vertices, and a steady frame that allocates nothing (goals: 10 ns
// per vertex, 1 ms for the full buffer, 0 allocations).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Src/sprites/mesh_manager.h"
#include "bench/frame_allocations.h"
#include "bench/memory_mesh_device.h"
#include "tools/x_file_writer.h"

namespace {

// 21,845 triangles of their own three vertices each: 65,535 vertices and
// as many indices, the most one frame's buffers hold.
std::vector<uint8_t> fullFrameModel() {
    vellis_tools::XFileWriter w;
    constexpr int kTriangles = 21845;
    std::vector<double> positions;
    std::vector<double> faces{kTriangles};
    for (int t = 0; t < kTriangles; ++t) {
        const double x = t % 200;
        const double z = t / 200;
        positions.insert(positions.end(), {x, 0, z, x + 1, 0, z, x, 1, z});
        faces.insert(faces.end(), {3, 3.0 * t, 3.0 * t + 1, 3.0 * t + 2});
    }
    w.open("Mesh").ints({3.0 * kTriangles}).floats(positions).ints(faces).close();
    return w.binary();
}

void BM_MeshStep(benchmark::State& state) {
    MeshManager manager(std::make_unique<MemoryMeshDevice>());
    Mesh* mesh = manager.newMesh(NameId());
    mesh->createShape(100.0f, 100.0f, 100, 100, 0);
    mesh->rotationSpeed_ = {0.5f, 1.0f, 0.25f};
    mesh->velocity_ = {0.01f, 0.0f, 0.0f};
    const auto vertices = static_cast<int64_t>(mesh->worldVertices().size());
    for (auto _ : state) {
        mesh->update();
        benchmark::DoNotOptimize(mesh->worldVertices().data());
    }
    // Items are vertices: 1e9 / items_per_second is the time per vertex.
    state.SetItemsProcessed(static_cast<int64_t>(vertices) * state.iterations());
    manager.destroyAllMeshes();
}
BENCHMARK(BM_MeshStep);

void BM_GroupAndFillFullFrame(benchmark::State& state) {
    MeshManager manager(std::make_unique<MemoryMeshDevice>());
    const std::vector<uint8_t> model = fullFrameModel();
    Mesh* mesh = manager.newMesh(NameId());
    mesh->load(model.data(), static_cast<uint32_t>(model.size()));
    for (auto _ : state) {
        manager.calcGroups();
        manager.setRebuild();
        benchmark::DoNotOptimize(manager.buildVertexBuffer());
    }
    state.counters["vertices"] = static_cast<double>(manager.vertexTotal());
    manager.destroyAllMeshes();
}
BENCHMARK(BM_GroupAndFillFullFrame)->Unit(benchmark::kMicrosecond);

// A whole mesh frame (step, grouping, rebuild, both passes) of a few moving
// meshes after a warm-up frame; "allocs" is heap allocations per frame.
void BM_SteadyMeshFrame(benchmark::State& state) {
    MeshManager manager(std::make_unique<MemoryMeshDevice>());
    for (int i = 0; i < 8; ++i) {
        Mesh* mesh = manager.newMesh(NameId());
        mesh->createShape(10.0f, 10.0f, 16, 16, 0);
        mesh->velocity_ = {0.01f * static_cast<float>(i), 0.0f, 0.0f};
        mesh->rotationSpeed_ = {0.0f, 0.5f, 0.0f};
    }
    const auto frame = [&manager] {
        manager.updateMeshes();
        manager.calcGroups();
        manager.drawGroups();
        manager.drawGroups2();
    };
    frame();
    state.counters["allocs"] = runFramesCountingAllocations(state, frame);
    manager.destroyAllMeshes();
}
BENCHMARK(BM_SteadyMeshFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
