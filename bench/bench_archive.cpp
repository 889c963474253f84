// Archive hot paths: codec throughput (MB/s) and index lookups per entry.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/core/chc_codec.h"

namespace {

// Byte statistics of the two kinds of compressed entries: document text
// (about 60 distinct values, skewed) and image data (all values, mildly skewed).
std::vector<uint8_t> sampleBytes(size_t size, bool text) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 214013u + 2531011u;
        const uint32_t r = (state >> 16) & 0x7FFF;
        byte = text ? static_cast<uint8_t>(32 + (r % 64) * (r % 64) / 64) : static_cast<uint8_t>((r * r) >> 22);
    }
    return bytes;
}

void BM_ChcEncode(benchmark::State& state) {
    const auto input = sampleBytes(1 << 20, state.range(0) != 0);
    CHC_Mem_ii codec;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.encode(input).data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ChcEncode)->Arg(1)->Arg(0)->ArgName("text");

void BM_ChcDecode(benchmark::State& state) {
    const auto input = sampleBytes(1 << 20, state.range(0) != 0);
    CHC_Mem_ii encoder;
    const auto encoded = encoder.encode(input);
    const std::vector<uint8_t> stream(encoded.begin(), encoded.end());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        CHC_Mem_ii::decodeInto(stream, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput in decoded bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ChcDecode)->Arg(1)->Arg(0)->ArgName("text");

// A pack of `count` small entries in a temporary game folder.
class PackFixture {
public:
    explicit PackFixture(int count) : previous_(std::filesystem::current_path()) {
        root_ = std::filesystem::temp_directory_path() / ("bench_archive_" + std::to_string(count));
        std::filesystem::create_directories(root_ / "Contents" / "mesh");
        std::filesystem::current_path(root_);
        for (int i = 0; i < count; ++i) {
            names_.push_back("entry" + std::to_string(i) + ".x");
            std::ofstream(root_ / "Contents" / "mesh" / names_.back()) << i;
        }
        packArchive("mesh");
    }
    ~PackFixture() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(root_);
    }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path root_;
    std::vector<std::string> names_;
};

// Cached lookups: the cost per call must not grow with the pack.
void BM_ArchiveLookupCached(benchmark::State& state) {
    PackFixture pack(static_cast<int>(state.range(0)));
    ArchiveManager manager;
    for (const auto& name : pack.names()) {
        manager.findEntry("mesh", name);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.findEntry("mesh", pack.names()[i]));
        i = (i + 1) % pack.names().size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ArchiveLookupCached)->Arg(100)->Arg(1000)->Arg(10000);

// First lookups of every entry of a fresh manager (the index is read once).
void BM_ArchiveLookupFirst(benchmark::State& state) {
    PackFixture pack(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ArchiveManager manager;
        for (const auto& name : pack.names()) {
            benchmark::DoNotOptimize(manager.findEntry("mesh", name));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ArchiveLookupFirst)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
