/*
 * Builds the ranking lists from one default record, resets part of them in place and answers
 * bounds-checked lookups. The constructor fills the array groups; the replay-list maps start empty
 * and gain a list when a date lookup asks for a new key. A reset changes list lengths and restores
 * defaults, then writes the table codes. Lookups return 0 for an index out of range, so a caller
 * cannot tell that from a stored 0.
 */
#include "Src/runtime/ranking_tables.h"

#include <algorithm>

namespace {

// The first character lands in the top byte: "NONA" gives 0x4E4F4E41. Going through uint8_t keeps
// a negative char from sign-extending over the other bytes.
constexpr uint32_t packName(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

template <size_t N>
void fillLists(std::array<RankingList, N>& lists, const RankingRecord& record, size_t count) {
    for (auto& list : lists) {
        list.assign(count, record);
    }
}

}  // namespace

RankingRecord RankingRecord::makeDefault(uint32_t versionWord) {
    // Words not set below, the score and table code among them, stay 0 from the member
    // initialiser.
    RankingRecord r;
    r.words[kName0] = packName('N', 'O', 'N', 'A');
    r.words[kName1] = packName('M', 'E', ' ', ' ');
    r.words[kDate] = 20080101;
    r.words[kTime] = 1200;
    r.words[kVersion] = versionWord;
    return r;
}

RankingTables::RankingTables(uint32_t versionWord)
    : defaultRecord_(RankingRecord::makeDefault(versionWord)) {
    const auto n = static_cast<size_t>(kRecordsAtConstruction);
    fillLists(a_, defaultRecord_, n);
    fillLists(b_, defaultRecord_, n);
    fillLists(c_, defaultRecord_, n);
    fillLists(d_, defaultRecord_, n);
    fillLists(e_, defaultRecord_, n);
    fillLists(f_, defaultRecord_, n);
    fillLists(g_, defaultRecord_, n);
    fillLists(h_, defaultRecord_, n);
}

// A list reset to n entries gets exactly n default records, except that words
// 5, 6 and 8 … 11 of records that already existed keep their values.
void RankingTables::resetList(RankingList& list, size_t count) const {
    // Taken before the resize: entries the resize appends are already full defaults, so just the
    // older ones need the word-by-word pass.
    const size_t kept = std::min(list.size(), count);
    list.resize(count, defaultRecord_);
    for (size_t r = 0; r < kept; ++r) {
        auto& words = list[r].words;
        for (int w = 0; w < RankingRecord::kWords; ++w) {
            const bool keep = w == 5 || w == 6 || (w >= 8 && w <= 11);
            if (!keep) {
                words[static_cast<size_t>(w)] = defaultRecord_.words[static_cast<size_t>(w)];
            }
        }
    }
}

void RankingTables::reset() {
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t col = 0; col < 3; ++col) {
            // Rows are 5 lists apart although 3 columns are visited, so row 2, col 1 is list 11
            // and columns 3 and 4 are left alone.
            const size_t i = row * 5 + col;
            resetList(a_[i], 11);
            resetList(b_[i], 4);
            resetList(c_[i], 101);
            resetList(d_[i], 101);
            for (size_t r = 0; r < 10; ++r) {
                // Has to follow resetList, which puts word 3 back to its default. Row 2, col 1
                // gives 33; the eleventh record keeps code 0.
                a_[i][r].words[RankingRecord::kTableCode] = row * 16 + col;
            }
        }
    }
    for (uint32_t col = 0; col < 3; ++col) {
        resetList(e_[col], 11);
        resetList(f_[col], 101);
        resetList(g_[col], 101);
        for (size_t r = 0; r < 10; ++r) {
            // 48 is 3 × 16, so E continues the codes of A as a fourth row: 48 to 50, clear of A's
            // highest, 34.
            e_[col][r].words[RankingRecord::kTableCode] = 48 + col;
        }
    }
}

uint32_t RankingTables::getHiScore(int32_t i, int32_t j, int32_t entry) const {
    // Negative values are rejected before the casts to size_t, which would turn them into huge
    // indices.
    if (entry < 0 || i < 0 || i > 4 || j < 0 || j > 4) {
        return 0;
    }
    const RankingList& list = a_[static_cast<size_t>(i * 5 + j)];
    if (static_cast<size_t>(entry) >= list.size()) {
        return 0;
    }
    return list[static_cast<size_t>(entry)].words[RankingRecord::kScore];
}

uint32_t RankingTables::getHiScoreSub(int32_t entry, int32_t i, int32_t k, int32_t j) const {
    if (entry < 0 || i < 0 || i > 4 || j < 0 || j > 4 || k < 0 || k > 8) {
        return 0;
    }
    const RankingList& list = a_[static_cast<size_t>(i * 5 + j)];
    if (static_cast<size_t>(entry) >= list.size()) {
        return 0;
    }
    // With k at most 8, the word read is at most 20, inside the 28.
    return list[static_cast<size_t>(entry)]
        .words[static_cast<size_t>(RankingRecord::kSubScore0 + k)];
}

uint32_t RankingTables::getRankingDate(int32_t entry, int32_t table, int32_t kind, int32_t slot,
                                       int32_t key) {
    if (entry < 0 || table < 0 || table > 2) {
        return 0;
    }
    const RankingList* list = nullptr;
    if (key > 0 && kind == 1) {
        // Not a pure read: an unknown key adds a list to the map, even when entry then proves out
        // of range. The slot argument plays no part on this path.
        auto [it, inserted] = replayLists1_[static_cast<size_t>(table)].try_emplace(key);
        if (inserted) {
            it->second.assign(kRecordsAtConstruction, defaultRecord_);
        }
        list = &it->second;
    } else {
        const int32_t s = kind == 1 ? 4 : slot;
        if (s < 0 || s > 7) {
            return 0;
        }
        // Table at most 2 and s at most 7 give 37 as the highest index, below the 40 lists.
        list = &h_[static_cast<size_t>(table + 5 * s)];
    }
    if (static_cast<size_t>(entry) >= list->size()) {
        return 0;
    }
    // A default date of 20080101 yields 101, the first of January without its leading zero.
    return list->at(static_cast<size_t>(entry)).words[RankingRecord::kDate] % 10000;
}
