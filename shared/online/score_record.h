#pragma once
// ScoreRecord: one entry of the score tables, 113 unsigned 32-bit words.
//
//   words 0-3    name: 8 UTF-16 units, two per word, the first in the high half
//   words 4-7    score, 128 bits, word 4 least significant
//   word  8, 9   rate below 10^8, rate / 10^8
//   word  10     score base          word 11  miss count of the run
//   word  12     table code: bits 0-3 type index, 4-7 difficulty, 8-11 entry
//                kind (1 = stage replay entry), 12-15 weapon
//   word  14     stage states, two bits per stage (stage n at bit 2n - 2)
//   word  15, 16 date yyyymmdd, time hhmm
//   word  17     program version, major × 100 + minor
//   word  18, 19 player identity
//   word  20-23  total frames, movable frames, play seconds, average fps × 100
//   words 25-112 11 rows × 8 stages; row r of stage s (0-7) is word 25 + 8r + s
//
// Words 13 and 24 are 0 in records the game makes.
//
// The packed form carries 81 words: words 0-24, then per stage the seven
// rows 0, 1, 2, 3, 7, 8, 9. It travels little-endian in "cache.dat" and
// big-endian on the score-server wire (324 bytes); unpacking leaves rows 4,
// 5, 6 and 10 as the receiving record held them.
//
// A plain value; no thread rule of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct ScoreRecord {
    static constexpr size_t kWords = 113;
    static constexpr size_t kPackedWords = 81;
    static constexpr size_t kPackedBytes = kPackedWords * 4;  // 324
    static constexpr int kStages = 8;
    static constexpr int kRows = 11;

    static constexpr size_t kName = 0;
    static constexpr size_t kScore = 4;
    static constexpr size_t kRateLow = 8;
    static constexpr size_t kRateHigh = 9;
    static constexpr size_t kScoreBase = 10;
    static constexpr size_t kMissCount = 11;
    static constexpr size_t kTableCode = 12;
    static constexpr size_t kStageStates = 14;
    static constexpr size_t kDate = 15;
    static constexpr size_t kTime = 16;
    static constexpr size_t kVersion = 17;
    static constexpr size_t kPlayerId = 18;
    static constexpr size_t kTotalFrames = 20;
    static constexpr size_t kDFrames = 21;
    static constexpr size_t kPlaySeconds = 22;
    static constexpr size_t kAverageFps100 = 23;
    static constexpr size_t kStageRows = 25;
    // The header words every packed form carries first.
    static constexpr size_t kHeaderWords = 25;

    static constexpr uint32_t kDefaultDate = 20091102;
    static constexpr uint32_t kDefaultTime = 1200;
    static constexpr uint32_t kBlankPair = 0x00200020;  // two spaces

    std::array<uint32_t, kWords> words{};

    // Name of 8 spaces, date 20091102, time 1200, the given version, every
    // other word 0.
    static ScoreRecord makeDefault(uint32_t version);
    // The same with the running program's version (SystemInfo major × 100 +
    // minor; 100 without SystemInfo).
    static ScoreRecord makeDefault();

    static constexpr size_t rowWord(int row, int stage) {
        return kStageRows + 8 * static_cast<size_t>(row) + static_cast<size_t>(stage);
    }
    uint32_t& row(int r, int stage) { return words[rowWord(r, stage)]; }
    uint32_t row(int r, int stage) const { return words[rowWord(r, stage)]; }

    uint32_t tableCode() const { return words[kTableCode]; }
    uint32_t typeIndex() const { return tableCode() & 0xF; }
    uint32_t difficulty() const { return (tableCode() >> 4) & 0xF; }
    uint32_t entryKind() const { return (tableCode() >> 8) & 0xF; }
    bool hasPlayerId() const { return words[kPlayerId] != 0 || words[kPlayerId + 1] != 0; }
    // Two-bit state of stage n (1-8); 0 outside.
    uint32_t stageState(int n) const {
        return n >= 1 && n <= kStages ? (words[kStageStates] >> (2 * n - 2)) & 3u : 0u;
    }

    // Rows 0-3 of stage s (0-7), the stage's score from its low word up.
    std::array<uint32_t, 4> stageScoreWords(int stage) const {
        return {row(0, stage), row(1, stage), row(2, stage), row(3, stage)};
    }

    bool operator==(const ScoreRecord&) const = default;

    // The 81 words of the packed form, and back (rows 4, 5, 6, 10 untouched).
    std::array<uint32_t, kPackedWords> packed() const;
    void unpack(std::span<const uint32_t, kPackedWords> packedWords);

    // "cache.dat" slot: 324 little-endian bytes.
    void expandPacked(std::span<const uint8_t, kPackedBytes> bytes);
    // Score-server wire form: 324 big-endian bytes.
    void toWire(std::span<uint8_t, kPackedBytes> out) const;
    void fromWire(std::span<const uint8_t, kPackedBytes> bytes);
};

// The rows a packed form carries per stage, in order.
inline constexpr std::array<int, 7> kPackedRows = {0, 1, 2, 3, 7, 8, 9};
