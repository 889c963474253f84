// GameInfo: player names, game flags, collections, reached stages, endings.

#include "Src/runtime/game_info.h"

#include <algorithm>

#include "Src/runtime/game_state_services.h"
#include "Src/runtime/game_var_names.h"
#include "shared/system_info.h"

namespace {

// When this is true, the stage and ending queries below answer 1 before they check their
// arguments, so even out-of-range indexes read as reached.
bool allStage() {
    return systemInfo != nullptr && systemInfo->allStage_ != 0;
}

// Uses find rather than operator[], so reading an unknown id gives 0 without adding an entry.
int32_t lookup(const std::unordered_map<int32_t, int32_t>& map, int32_t id) {
    const auto it = map.find(id);
    return it == map.end() ? 0 : it->second;
}

// The saved table of the current game type: "vellistype" 2, 3, 4, 5, other.
size_t savedTableIndex(int32_t type) {
    return type >= 2 && type <= 5 ? static_cast<size_t>(type - 2) : 4;
}

}  // namespace

// ---- Names --------------------------------------------------------------------

void GameInfo::createTmpName() {
    // Character edits go to this copy, and myName_ keeps its old value until commitMyName replaces
    // it under the lock.
    tmpName_ = myName_;
}

void GameInfo::commitMyName() {
    std::lock_guard lock(shareMutex_);
    myName_ = tmpName_;
}

void GameInfo::setTmpNameChar(uint16_t ch, int32_t index) {
    if (index < 0) {
        return;
    }
    // Two 16-bit characters share a word, the even index in the high half. Index 5 is the low half
    // of word 2. Indexes above 7 fall into the last word, so 9 writes the same place as 7.
    uint32_t& word = tmpName_[static_cast<size_t>(std::min(index / 2, 3))];
    if (index % 2 == 0) {
        word = (word & 0x0000FFFFu) | static_cast<uint32_t>(ch) << 16;
    } else {
        word = (word & 0xFFFF0000u) | ch;
    }
    if (gameStateServices.scoreData != nullptr) {
        gameStateServices.scoreData->noteNameChanged();
    }
}

// Scans from the back, so trailing zeros and spaces are cut but inner spaces count: "A B" has
// length 3, and a blank name 0.
int32_t GameInfo::nameLength(const PackedName& name) {
    for (int32_t i = 7; i >= 0; --i) {
        const int32_t c = rawNameChar(name, i);
        if (c != 0 && c != 32) {
            return i + 1;
        }
    }
    return 0;
}

// Does no range check; index must be 0 … 7. nameChar guarantees this by testing against nameLength
// first.
int32_t GameInfo::rawNameChar(const PackedName& name, int32_t index) {
    const uint32_t word = name[static_cast<size_t>(index / 2)];
    return static_cast<int32_t>(index % 2 == 0 ? word >> 16 : word & 0xFFFFu);
}

int32_t GameInfo::nameChar(const PackedName& name, int32_t index) {
    if (index < 0) {
        return 0;
    }
    if (index >= nameLength(name)) {
        // Past the end the answer is a space, whether the stored padding is zero or 32.
        return 32;
    }
    return rawNameChar(name, index);
}

// ---- Game flags -----------------------------------------------------------------

const GameInfo::IntMap& GameInfo::currentGameFlags() const {
    return gameFlags_[gameStateServices.replayActive() ? 1 : 0];
}

// While a replay is active, reads and writes go to table 1, which leaves the flags in table 0
// untouched.
GameInfo::IntMap& GameInfo::currentGameFlags() {
    return gameFlags_[gameStateServices.replayActive() ? 1 : 0];
}

const GameInfo::IntMap& GameInfo::savedGameFlags() const {
    // A missing "vellistype" counts as 0, which selects the last table, index 4.
    const double type = tables_.vars().contains(game_var::vellisType)
                            ? tables_.vars().at(game_var::vellisType)
                            : 0.0;
    return savedGameFlags_[savedTableIndex(truncToInt32(type))];
}

GameInfo::IntMap& GameInfo::savedGameFlags() {
    return savedGameFlags_[savedTableIndex(truncToInt32(getVarById(game_var::vellisType)))];
}

int32_t GameInfo::getGameFlag(int32_t id) const {
    return lookup(currentGameFlags(), id);
}

void GameInfo::setGameFlag(int32_t id, int32_t value) {
    currentGameFlags()[id] = value;
}

void GameInfo::clearGameFlags() {
    // Table 0 loses all its entries, including ids outside 0 … kFlagIds - 1; the loop then stores
    // an explicit 0 for each id in that range in both tables.
    gameFlags_[0].clear();
    for (auto& table : gameFlags_) {
        for (int32_t id = 0; id < kFlagIds; ++id) {
            table[id] = 0;
        }
    }
}

// A flag value v in 1 … 32 becomes bit v - 1 of the saved entry, so one id
// records up to 32 different values over several plays. Values outside
// 1 … 32 have no bit and are not committed.
void GameInfo::commitGameFlags() {
    IntMap& saved = savedGameFlags();
    // Reads table 0 directly instead of currentGameFlags(), so flags set while a replay is active
    // are not recorded.
    const IntMap& current = gameFlags_[0];
    for (int32_t id = 0; id < kFlagIds; ++id) {
        const auto it = current.find(id);
        if (it == current.end() || it->second < 1 || it->second > 32) {
            continue;
        }
        // Value 3 sets bit 2, giving 4; a later play with value 1 adds bit 0, giving 5. The shift
        // is done unsigned because value 32 needs bit 31.
        saved[id] = static_cast<int32_t>(static_cast<uint32_t>(saved[id]) | 1u << (it->second - 1));
    }
}

int32_t GameInfo::getSavedGameFlag(int32_t id) const {
    return lookup(savedGameFlags(), id);
}

// Combines the saved tables of all game types: 4 in one and 1 in another give 5.
int32_t GameInfo::getAllGameFlag(int32_t id) const {
    int32_t all = 0;
    for (const auto& table : savedGameFlags_) {
        all |= lookup(table, id);
    }
    return all;
}

int32_t GameInfo::getCollection(int32_t id) const {
    return lookup(collections_[0], id);
}

void GameInfo::setCollection(int32_t id, int32_t flag) {
    {
        // Only table 0 is guarded by shareMutex_ here; the two machine id words for the entry are
        // stored after the lock is released.
        std::lock_guard lock(shareMutex_);
        collections_[0][id] = flag;
    }
    collections_[1][id] = static_cast<int32_t>(machineId_[0]);
    collections_[2][id] = static_cast<int32_t>(machineId_[1]);
}

void GameInfo::markCollected(int32_t id) {
    {
        std::lock_guard lock(shareMutex_);
        collections_[0][id] = 1;
    }
    // Zero in both id words, where setCollection would store this machine's id.
    collections_[1][id] = 0;
    collections_[2][id] = 0;
}

int32_t GameInfo::collectedEntry(int32_t id) {
    std::lock_guard lock(shareMutex_);
    // operator[] adds a missing id with value 0, so this read can change the map and needs the
    // lock, unlike the lookup in getCollection.
    return collections_[0][id];
}

// ---- Int tables 10-19 ----------------------------------------------------------

std::unordered_map<int32_t, int32_t>* GameInfo::intTable(int number) {
    if (number >= 10 && number <= 11) {
        return &gameFlags_[static_cast<size_t>(number - 10)];
    }
    if (number >= 12 && number <= 16) {
        return &savedGameFlags_[static_cast<size_t>(number - 12)];
    }
    if (number >= 17 && number <= 19) {
        return &collections_[static_cast<size_t>(number - 17)];
    }
    return nullptr;
}

std::array<uint32_t, GameInfo::kFlagIds> GameInfo::persistentBlock() {
    std::array<uint32_t, kFlagIds> out{};
    // Held for the whole loop, so the copy is one consistent state; operator[] also adds missing
    // keys as 0 on the way.
    std::lock_guard lock(shareMutex_);
    for (int32_t key = 0; key < kFlagIds; ++key) {
        out[static_cast<size_t>(key)] = static_cast<uint32_t>(collections_[0][key]);
    }
    return out;
}

void GameInfo::setPersistentBlock(const std::array<uint32_t, kFlagIds>& values) {
    {
        std::lock_guard lock(shareMutex_);
        for (int32_t key = 0; key < kFlagIds; ++key) {
            collections_[0][key] = static_cast<int32_t>(values[static_cast<size_t>(key)]);
        }
    }
    for (int32_t key = 0; key < kFlagIds; ++key) {
        collections_[1][key] = 0;
        collections_[2][key] = 0;
    }
}

// ---- Reached stages and endings ----------------------------------------------------

// Word [i × 5 + j] (each index clamped to at most 4), nibble stage - 1, bit
// `bit` of that nibble. Negative indexes, stages outside 1 … 8 and bits
// outside 0 … 3 read 0.
int32_t GameInfo::stageBit(const std::array<uint32_t, 25>& table, int32_t i, int32_t j,
                           int32_t stage, int32_t bit) {
    if (i < 0 || j < 0 || stage < 1 || stage > 8 || bit < 0 || bit > 3) {
        return 0;
    }
    // For i = 1, j = 2, stage = 3, bit = 1 this reads word 7 and shifts it by 2 × 4 + 1 = 9. The
    // checks above keep the shift within 0 … 31.
    const uint32_t word = table[static_cast<size_t>(std::min(i, 4) * 5 + std::min(j, 4))];
    return static_cast<int32_t>((word >> ((stage - 1) * 4 + bit)) & 1u);
}

int32_t GameInfo::isStageReached(int32_t i, int32_t j, int32_t stage, int32_t bit) const {
    if (allStage()) {
        return 1;
    }
    // Each side is 0 or 1, so the OR is 1 when either table has the bit.
    return stageBit(reachedStages1_, i, j, stage, bit) |
           stageBit(reachedStages2_, i, j, stage, bit);
}

int32_t GameInfo::isStageReached1(int32_t i, int32_t j, int32_t stage, int32_t bit) const {
    if (allStage()) {
        return 1;
    }
    return stageBit(reachedStages1_, i, j, stage, bit);
}

int32_t GameInfo::isStageReached2(int32_t i, int32_t j, int32_t stage, int32_t bit) const {
    if (allStage()) {
        return 1;
    }
    return stageBit(reachedStages2_, i, j, stage, bit);
}

// Takes bit before stage, the reverse of the other stage queries. Returns 1 as soon as any of the
// 25 words of the first table has the bit; the second table is not consulted.
int32_t GameInfo::isStageReachedAll(int32_t bit, int32_t stage) const {
    if (allStage()) {
        return 1;
    }
    for (int32_t w = 0; w < 25; ++w) {
        if (stageBit(reachedStages1_, w / 5, w % 5, stage, bit) != 0) {
            return 1;
        }
    }
    return 0;
}

int32_t GameInfo::getEndingFlag(int32_t n) const {
    if (allStage()) {
        return 1;
    }
    if (n < 0 || n > 255) {
        return 0;
    }
    // Flag 70 is bit 6 of word 2; the range 0 … 255 spans eight words.
    return static_cast<int32_t>((endingFlags_[static_cast<size_t>(n / 32)] >> (n % 32)) & 1u);
}

// Only ever sets a bit, so repeating a call changes nothing.
void GameInfo::setEndingFlag(int32_t n) {
    if (n < 0 || n > 255) {
        return;
    }
    endingFlags_[static_cast<size_t>(n / 32)] |= 1u << (n % 32);
}
