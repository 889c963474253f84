// Core hot paths: handle comparison and hashing, pooled allocation.

#include <benchmark/benchmark.h>

#include <unordered_map>

#include "Src/core/name_id.h"
#include "Src/core/object_pool.h"

namespace {

// Times successful lookups only: the 256 names are interned and inserted before the loop, so
// neither cost is measured.
void BM_NameIdMapLookup(benchmark::State& state) {
    std::unordered_map<NameId, double> map;
    std::vector<NameId> keys;
    for (int i = 0; i < 256; ++i) {
        keys.push_back(NameId::intern("var" + std::to_string(i)));
        map[keys.back()] = i;
    }
    size_t i = 0;
    for (auto _ : state) {
        // 256 is a power of two, so the mask wraps the index without a division: 255 is followed
        // by 0.
        benchmark::DoNotOptimize(map.find(keys[i++ & 255]));
    }
}
BENCHMARK(BM_NameIdMapLookup);

// Each block goes back before the next acquire, so this loop holds one block at a time.
void BM_ParamBlockAcquireRelease(benchmark::State& state) {
    VecParamAllocator& pool = VecParamAllocator::instance();
    for (auto _ : state) {
        ParamBlock* block = pool.acquire();
        benchmark::DoNotOptimize(block);
        pool.release(block);
    }
}
BENCHMARK(BM_ParamBlockAcquireRelease);

}  // namespace
