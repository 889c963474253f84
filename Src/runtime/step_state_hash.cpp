/*
 * Folds the object hash, the score words and the two variable tables into one 64-bit value, in
 * that fixed order. Changing the order or the width of an input changes every hash, so traces
 * recorded earlier would no longer match.
 */
#include "Src/runtime/step_state_hash.h"

#include <bit>
#include <string>

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t mixBytes(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ p[i]) * kFnvPrime;
    }
    return h;
}

// Shifting takes the low byte first on any host, and a 32-bit score word still enters as eight
// bytes.
uint64_t mixWord(uint64_t h, uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        h = (h ^ ((word >> (8 * i)) & 0xFFu)) * kFnvPrime;
    }
    return h;
}

// Sum of the hashes of the table's non-zero entries; `tag` keeps the game
// and the global table apart.
uint64_t tableSum(const GameVariableTables::DoubleTable& table, unsigned char tag) {
    uint64_t sum = 0;
    for (const auto& [name, value] : table) {
        // Negative zero also compares equal and is skipped.
        if (value == 0.0) {
            continue;
        }
        uint64_t h = mixBytes(kFnvOffset, &tag, 1);
        h = mixBytes(h, name.text().data(), name.text().size());
        h = mixWord(h, std::bit_cast<uint64_t>(value));
        // Unsigned addition wraps and is commutative, so iteration order cannot affect the sum.
        sum += h;
    }
    return sum;
}

}  // namespace

uint64_t stepStateHash(uint64_t objectHash, const GameInfo* game, const GameInfo2* counters) {
    uint64_t h = mixWord(kFnvOffset, objectHash);
    if (counters != nullptr) {
        for (const uint32_t word : counters->score_.w) {
            h = mixWord(h, word);
        }
    }
    if (game != nullptr) {
        h = mixWord(h, tableSum(game->tables().vars(), 'v'));
        h = mixWord(h, tableSum(game->tables().globals(), 'g'));
    }
    return h;
}
