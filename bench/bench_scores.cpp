// Score getters as the result screens read them (ns per getter): one
// "_hiscore_numfignum" of a 32-digit score, and a result screen's worth of
// reads, 10 entries of 32 digits each. Target: 100 ns per getter; the
// getters allocate nothing (tests/progress/test_score_getter_allocations.cpp).
// And the score-server client's work for one full list reply: 2,500 records
// decoded into its receive table and stored into the incoming rankings.
// Target: 5 ms per reply.

#include <benchmark/benchmark.h>

#include "Src/progress/score_data_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_var_names.h"
#include "Src/sound_input/replay_manager.h"
#include "shared/online/score_protocol.h"

namespace {

// Local table (0, 0) filled with ten runs of 32-digit scores.
class Tables {
public:
    Tables() {
        gameInfo = &state_;
        gameInfo2 = &counters_;
        replayManager = &replay_;
        state_.setVarById(game_var::vellisType, 1);
        for (uint32_t run = 0; run < 10; ++run) {
            UInt128 score = GameInfo2::powerOfTen(31);
            UInt128::mulInt(score, 9);
            UInt128::add(score, UInt128{run * 123456789ull});
            counters_.score_ = score;
            scores_.updateScore();
        }
    }
    ~Tables() {
        replayManager = nullptr;
        gameInfo2 = nullptr;
        gameInfo = nullptr;
    }
    const ScoreDataManager& scores() const { return scores_; }

private:
    GameInfo state_;
    GameInfo2 counters_;
    NewReplayManager replay_;
    ScoreDataManager scores_;
};

void BM_HiscoreNumfignum32Digits(benchmark::State& state) {
    const Tables tables;
    int32_t p = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tables.scores().getHiscoreNumfignum(0, 0, 0, p));
        p = (p + 1) & 31;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HiscoreNumfignum32Digits);

void BM_ResultScreenReads(benchmark::State& state) {
    const Tables tables;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int32_t entry = 0; entry < 10; ++entry) {
            for (int32_t p = 31; p >= 0; --p) {
                sum += tables.scores().getHiscoreNumfignum(entry, 0, 0, p);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_ResultScreenReads);

void BM_StoreFullRankingReply(benchmark::State& state) {
    std::vector<ScoreRecord> sent(score_protocol::kMaxListRecords, ScoreRecord::makeDefault());
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i].words[ScoreRecord::kScore] = static_cast<uint32_t>(1000000 - i);
        sent[i].words[ScoreRecord::kTableCode] = static_cast<uint32_t>(i % 5 | (i / 5 % 5) << 4);
    }
    const score_protocol::Bytes payload = score_protocol::encodeRecords(sent);
    std::vector<ScoreRecord> buffer(score_protocol::kMaxListRecords, ScoreRecord::makeDefault());
    ScoreDataManager scores;
    for (auto _ : state) {
        const size_t count = score_protocol::decodeRecords(payload, buffer);
        scores.storeRankingList(buffer.data(), static_cast<int>(count));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sent.size()));
}
BENCHMARK(BM_StoreFullRankingReply)->Unit(benchmark::kMillisecond);

}  // namespace
