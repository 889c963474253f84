// The score-server codec on a 2,500-record list (810,000 bytes), the longest
// list a client takes: encoding and decoding. Target: 300 MB/s each way.

#include <benchmark/benchmark.h>

#include <vector>

#include "shared/online/score_protocol.h"

namespace {

namespace sp = score_protocol;

// Encodes and decodes one generated list of the longest length. The records start from the same
// default and then differ in score and in one cell of row 3: record 9 gets score 8793 and the
// value 9 in column 1. The decoding benchmark encodes its input once, before timing.
std::vector<ScoreRecord> list() {
    std::vector<ScoreRecord> records(sp::kMaxListRecords, ScoreRecord::makeDefault(100));
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].words[ScoreRecord::kScore] = static_cast<uint32_t>(i * 977);
        records[i].row(3, static_cast<int>(i % 8)) = static_cast<uint32_t>(i);
    }
    return records;
}

void BM_EncodeRecordList(benchmark::State& state) {
    const auto records = list();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sp::encodeRecords(records));
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(records.size() * ScoreRecord::kPackedBytes));
}
BENCHMARK(BM_EncodeRecordList);

void BM_DecodeRecordList(benchmark::State& state) {
    const sp::Bytes wire = sp::encodeRecords(list());
    // The output already has the full list's length before decoding, so the loop does not
    // construct it.
    std::vector<ScoreRecord> out(sp::kMaxListRecords, ScoreRecord::makeDefault(100));
    for (auto _ : state) {
        benchmark::DoNotOptimize(sp::decodeRecords(wire, out));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeRecordList);

}  // namespace
