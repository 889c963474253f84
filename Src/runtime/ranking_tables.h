#pragma once
// The ranking tables that the game-variable store carries: lists of 28-word
// score records, built with default entries and reset with them. Nothing in
// the game fills them from play, so every read returns a default entry's
// value; the score data of the online services keeps the real tables.
//
// Groups and their list counts: A, B, C, D 25 lists each; E, F, G 5; H 40;
// two groups of 5 replay-list maps (int key -> list). Lists are addressed
// [row × 5 + col]. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Word layout of a record.
struct RankingRecord {
    static constexpr int kWords = 28;
    static constexpr int kName0 = 0;  // 8 single-byte characters, first in the top byte
    static constexpr int kName1 = 1;
    static constexpr int kScore = 2;
    static constexpr int kTableCode = 3;
    static constexpr int kDate = 5;        // yyyymmdd
    static constexpr int kTime = 6;        // hhmm
    static constexpr int kVersion = 7;     // major × 256 + minor
    static constexpr int kSubScore0 = 12;  // sub-scores 0 … 15

    std::array<uint32_t, kWords> words{};

    // "NONAME  ", score 0, date 20080101, time 1200, the given version word.
    static RankingRecord makeDefault(uint32_t versionWord);
};

using RankingList = std::vector<RankingRecord>;

class RankingTables {
public:
    static constexpr int kRecordsAtConstruction = 11;

    // Every list of every group holds 11 default records.
    explicit RankingTables(uint32_t versionWord);

    // For row, col 0 … 2 (i = row × 5 + col): A[i] 11 records, B[i] 4,
    // C[i] and D[i] 101; word 3 of records 0 … 9 of A[i] := row × 16 + col.
    // For col 0 … 2: E[col] 11, F[col] and G[col] 101; word 3 of records
    // 0 … 9 of E[col] := 48 + col. Other lists keep their records.
    void reset();

    // Word 2 of record `entry` of A[i × 5 + j]; 0 when any index is outside
    // its table (i, j 0 … 4; entry below the list's length).
    uint32_t getHiScore(int32_t i, int32_t j, int32_t entry) const;
    // Word 12 + k of record `entry` of A[i × 5 + j]; k 0 … 8, else 0.
    uint32_t getHiScoreSub(int32_t entry, int32_t i, int32_t k, int32_t j) const;
    // The mmdd of the date (word 5 mod 10000) of record `entry`: from the
    // replay-list map [table] under `key` when key > 0 and kind = 1 (a list
    // made with 11 default records on first lookup), else from list
    // H[table + 5 × s] with s = 4 when kind = 1 and s = slot otherwise.
    // 0 when table is outside 0 … 2, slot outside 0 … 7 or entry outside the list.
    uint32_t getRankingDate(int32_t entry, int32_t table, int32_t kind, int32_t slot, int32_t key);

    const RankingList& listA(int i) const { return a_[static_cast<size_t>(i)]; }
    const RankingList& listB(int i) const { return b_[static_cast<size_t>(i)]; }
    const RankingList& listC(int i) const { return c_[static_cast<size_t>(i)]; }
    const RankingList& listD(int i) const { return d_[static_cast<size_t>(i)]; }
    const RankingList& listE(int i) const { return e_[static_cast<size_t>(i)]; }
    const RankingList& listF(int i) const { return f_[static_cast<size_t>(i)]; }
    const RankingList& listG(int i) const { return g_[static_cast<size_t>(i)]; }
    const RankingList& listH(int i) const { return h_[static_cast<size_t>(i)]; }
    RankingList& mutableListA(int i) { return a_[static_cast<size_t>(i)]; }

private:
    void resetList(RankingList& list, size_t count) const;

    RankingRecord defaultRecord_;
    std::array<RankingList, 25> a_, b_, c_, d_;
    std::array<RankingList, 5> e_, f_, g_;
    std::array<RankingList, 40> h_;
    std::array<std::unordered_map<int32_t, RankingList>, 5> replayLists1_, replayLists2_;
};
