// ScoreDataManager: construction, the files, the recording commands and the
// client-thread operations. The getters are in score_data_manager_getters.cpp.

#include "Src/progress/score_data_manager.h"

#include <algorithm>

#include "Src/core/frame_counter.h"
#include "Src/progress/network_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_var_names.h"
#include "Src/sound_input/replay_manager.h"
#include "platform/os/clock.h"
#include "shared/byte_order.h"
#include "shared/crc32.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"
#include "shared/user_file.h"

// Keeps the score tables in memory, stores the local ones on disk beside the game's persistent
// block, and takes in the lists the score server sends. During a run, commitStageScore fills the
// running rows stage by stage; updateScore then builds one record from them, sorts it into its
// local table and raises the stage bests. Server lists take two steps: a store call fills an
// incoming set, and a finishing call copies that set over the shown tables. The mutex is not
// recursive, so helpers such as incoming and sortTable rely on the caller's lock.
ScoreDataManager* scoreDataManager = nullptr;

namespace {

constexpr uint32_t kTopDefaultScore = 100000;
constexpr uint32_t kDefaultScoreStep = 1000;
constexpr int kBlockKeys = GameInfo::kFlagIds;  // keys 0-127 of int table 17
const UInt128 kInitialStageBest{10000};

// Without systemInfo the path stays relative, so it resolves against the working directory.
std::string userDataPath(const char* relative) {
    return (systemInfo != nullptr ? systemInfo->getBaseDir() : std::string()) + relative;
}

// Gives 0 while there is no game state. A type of 0 names no table, so setHiscoreInfo then leaves
// everything as it is.
double var(NameId name) {
    return gameInfo != nullptr ? gameInfo->getVarById(name) : 0.0;
}

int32_t intVar(NameId name) {
    return truncToInt32(var(name));
}

// Interned at the first call and kept, so later calls skip the lookup and nothing is interned
// during static initialisation.
NameId weaponTypeName() {
    static const NameId name = NameId::intern("weapontype");
    return name;
}

NameId stageMissCountName() {
    static const NameId name = NameId::intern("stagemisscount");
    return name;
}

UInt128 currentScore() {
    return gameInfo2 != nullptr ? gameInfo2->score_ : UInt128{};
}

// Reads four consecutive words, lowest first, so `w` must point at the first word of a complete
// score.
UInt128 scoreWords(const uint32_t* w) {
    UInt128 v;
    for (size_t i = 0; i < 4; ++i) {
        v.w[i] = w[i];
    }
    return v;
}

// Strict: equal scores give false. Bests are therefore replaced only by a higher score, and
// sortTable stays stable.
bool isLower(const UInt128& a, const UInt128& b) {
    return UInt128::compare(a, b) == 1;  // 1: b is the larger one
}

// The replay manager's answers the recording rules ask for.
bool replayExists() {
    return replayManager != nullptr;
}
bool replayPlaysBack() {
    return replayManager != nullptr && replayManager->mode_ == NewReplayManager::kModePlayback;
}
bool replayRestarted() {
    return replayManager != nullptr && replayManager->restarted_ != 0;
}

// Major × 100 + minor, so 2 and 5 give 205. Without systemInfo it is 100.
uint32_t programVersion() {
    return systemInfo != nullptr
               ? static_cast<uint32_t>(systemInfo->majorVersion_ * 100 + systemInfo->minorVersion_)
               : 100u;
}

bool isCategoryKey(int32_t key) {
    const auto& keys = ScoreDataManager::kCategoryKeys;
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The stage category key of a stage-replay entry: 10 × (n + 1) + v − 1 for
// the first stage n (0-7) whose state is set, v the state word shifted to
// it; 90 when no stage is set.
int32_t categoryKeyOf(const ScoreRecord& r) {
    // Two bits per stage, stage 1 lowest. With only stage 3 set to 2, the word is 0x20: n is 2, v
    // is 2 and the key is 30 + 2 - 1 = 31.
    const uint32_t states = r.words[ScoreRecord::kStageStates];
    for (int n = 0; n < ScoreRecord::kStages; ++n) {
        if (((states >> (2 * n)) & 3u) != 0) {
            // The shift keeps the bits of later stages too. Stages 1 and 2 both at state 1 give
            // the word 5, so v is 5 and the key 14, which is not in kCategoryKeys.
            const uint32_t v = states >> (2 * n);
            return static_cast<int32_t>(10u * static_cast<uint32_t>(n + 1) + v - 1u);
        }
    }
    // 90 is not a category key either, so storeReplayList drops such an entry.
    return 90;
}

// Call only after hasValidTable: difficulty 4 and type index 4 give 24, the last of the 25 tables.
int tableIndexOf(const ScoreRecord& r) {
    return static_cast<int>(5 * r.difficulty() + r.typeIndex());
}

bool hasValidTable(const ScoreRecord& r) {
    return r.difficulty() <= 4 && r.typeIndex() <= 4;
}

// Entry i scored 100000 − 1000 i (score word 4 and row 0 of stage 1).
void fillDefaultScores(ScoreDataManager::Table& table) {
    // Writes only the two score words; the other words of each record keep their values. Entry 100
    // of a 101-entry table gets exactly 0, so the unsigned subtraction does not wrap at the sizes
    // used here.
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t score = kTopDefaultScore - kDefaultScoreStep * static_cast<uint32_t>(i);
        table[i].words[ScoreRecord::kScore] = score;
        table[i].words[ScoreRecord::kStageRows] = score;
    }
}

// Empties `shown`, refills it with the 101 default entries and copies entries
// 0-99 of `incoming` (grown to 100 when shorter) over it.
void publishTable(ScoreDataManager::Table& shown, ScoreDataManager::Table& incoming,
                  const ScoreRecord& blank) {
    // Starting from a full default list means nothing of the previous list survives. Entry 100 is
    // never copied from `incoming`, so it always shows the default with score 0.
    shown.assign(ScoreDataManager::kOnlineEntries, blank);
    fillDefaultScores(shown);
    // copy_n below reads 100 entries, so a shorter or still empty list must grow first.
    if (incoming.size() < static_cast<size_t>(ScoreDataManager::kListEntries)) {
        incoming.resize(ScoreDataManager::kListEntries, blank);
    }
    std::copy_n(incoming.begin(), ScoreDataManager::kListEntries, shown.begin());
}

}  // namespace

// ---- Construction ---------------------------------------------------------------

ScoreDataManager::ScoreDataManager() {
    // Every table is usable before any file is read or any reply arrives. The incoming sets stay
    // empty here, and the category maps get their keys only when a replay list is stored or
    // published.
    const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
    for (int k = 0; k < kTables; ++k) {
        Table& local = localTables_[static_cast<size_t>(k)];
        local.assign(kLocalEntries, blank);
        fillDefaultScores(local);
        for (ScoreRecord& r : local) {
            // Difficulty in the high four bits, type index in the low four, the same layout
            // updateScore writes. Table 13 is difficulty 2, type index 3, and gets 16 × 2 + 3 =
            // 35.
            r.words[ScoreRecord::kTableCode] = static_cast<uint32_t>(16 * (k / 5) + k % 5);
        }
        for (TableSet* set : {&onlineTables_, &replayTables_}) {
            Table& table = (*set)[static_cast<size_t>(k)];
            table.assign(kOnlineEntries, blank);
            fillDefaultScores(table);
        }
        for (auto& bests : stageBests_[static_cast<size_t>(k)]) {
            bests.fill(kInitialStageBest);
        }
    }
}

ScoreDataManager::~ScoreDataManager() = default;

// Testing the first table is enough, because all 25 are filled in the same pass and later calls
// only resize them to 100 or 101 entries.
ScoreDataManager::TableSet& ScoreDataManager::incoming(TableSet& set) {
    if (set[0].empty()) {
        const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
        for (Table& table : set) {
            table.assign(kOnlineEntries, blank);
            fillDefaultScores(table);
        }
    }
    return set;
}

// ---- Files ----------------------------------------------------------------------

std::string ScoreDataManager::scoreFilePath() const {
    return userDataPath("UserData/data/score2.dat");
}

std::string ScoreDataManager::cacheFilePath() const {
    return userDataPath("UserData/data/cache.dat");
}

int32_t ScoreDataManager::readScoreFile() {
    const std::string path = scoreFilePath();
    // Read one byte more than a valid file holds, so a longer file is seen as
    // such without reading it whole.
    const auto bytes = readUserFile(path, kScoreFileWithTablesBytes + 1);
    // A missing file counts as a first start: the machine identity is obtained and the first-boot
    // flag set. A damaged file also returns 1 but does neither.
    if (!bytes) {
        if (gameInfo != nullptr) {
            gameInfo->readMachineId();
            gameInfo->firstBoot_ = 1;
        }
        return 1;
    }
    const std::span<const uint8_t> file(*bytes);
    // Clamped because `first` must not be asked for more bytes than the file has.
    const std::span<const uint8_t> all = file.first(std::min(file.size(), kScoreFileBytes));
    const bool sized = file.size() == kScoreFileBytes || file.size() == kScoreFileWithTablesBytes;
    // The size test has to come first: a file shorter than four bytes has no checksum word to
    // load. The CRC covers bytes 4 to 515, the 128 words of the block.
    if (!sized || loadLE32(all.data()) != crc32(all.subspan(4))) {
        writeDebugLine(kChecksumMismatch);
        markUserFileDamaged(path);
        return 1;
    }
    // The block's checksum does not cover the tables, so the section is checked on its own and can
    // fail without losing the block.
    if (file.size() == kScoreFileWithTablesBytes && !readLocalTables(file.subspan(kScoreFileBytes))) {
        // The block stands; the tables keep their defaults and the next write
        // replaces the section.
        writeDebugLine(kChecksumMismatch);
        markUserFileDamaged(path);
    }
    std::array<uint32_t, kBlockKeys> block{};
    for (size_t k = 0; k < block.size(); ++k) {
        block[k] = loadLE32(all.data() + 4 + 4 * k);
    }
    // Handed over only after the checksum has matched, so a damaged file never reaches the game
    // state.
    if (gameInfo != nullptr) {
        gameInfo->setPersistentBlock(block);
    }
    return 0;
}

// Needs the game state for the block. Must be called without `mutex_` held, since writeLocalTables
// locks it.
int32_t ScoreDataManager::writeScoreFile() {
    if (gameInfo == nullptr) {
        return 1;
    }
    const auto block = gameInfo->persistentBlock();
    std::vector<uint8_t> bytes(kScoreFileBytes);
    for (size_t k = 0; k < block.size(); ++k) {
        storeLE32(bytes.data() + 4 + 4 * k, block[k]);
    }
    // Has to be computed before the tables are appended. Afterwards the span would include them,
    // and readScoreFile, which checks the first 516 bytes alone, would reject the file.
    storeLE32(bytes.data(), crc32(std::span(bytes).subspan(4)));
    writeLocalTables(bytes);
    return saveUserFile(scoreFilePath(), bytes) ? 0 : 1;
}

// The local-tables section after the block: a CRC-32 of the rest, then per
// table its ranking entries' words and its stage bests (little-endian u32
// each, tables in order).
void ScoreDataManager::writeLocalTables(std::vector<uint8_t>& bytes) const {
    // The section starts where the block ends, at byte 516. Its first four bytes are left free for
    // the checksum, which can be stored only once all words are in place.
    const size_t start = bytes.size();
    bytes.resize(kScoreFileWithTablesBytes);
    uint8_t* out = bytes.data() + start + 4;
    std::lock_guard lock(mutex_);
    for (size_t k = 0; k < localTables_.size(); ++k) {
        // Entry 10 is not stored: it is the working slot that updateScore overwrites before each
        // sort.
        for (size_t e = 0; e < kStoredEntries; ++e) {
            for (const uint32_t word : localTables_[k][e].words) {
                storeLE32(out, word);
                out += 4;
            }
        }
        for (const auto& bests : stageBests_[k]) {
            for (const UInt128& best : bests) {
                for (const uint32_t word : best.w) {
                    storeLE32(out, word);
                    out += 4;
                }
            }
        }
    }
    storeLE32(bytes.data() + start, crc32(std::span(bytes).subspan(start + 4)));
}

// Size and checksum are tested before any table is touched, so a false return leaves all tables as
// they were. The loops must run in the same order as in writeLocalTables, because the section
// carries no indices.
bool ScoreDataManager::readLocalTables(std::span<const uint8_t> section) {
    if (section.size() != kLocalTablesBytes || loadLE32(section.data()) != crc32(section.subspan(4))) {
        return false;
    }
    const uint8_t* in = section.data() + 4;
    std::lock_guard lock(mutex_);
    for (size_t k = 0; k < localTables_.size(); ++k) {
        for (size_t e = 0; e < kStoredEntries; ++e) {
            for (uint32_t& word : localTables_[k][e].words) {
                word = loadLE32(in);
                in += 4;
            }
        }
        for (auto& bests : stageBests_[k]) {
            for (UInt128& best : bests) {
                for (uint32_t& word : best.w) {
                    word = loadLE32(in);
                    in += 4;
                }
            }
        }
    }
    return true;
}

int32_t ScoreDataManager::loadCache() {
    const auto bytes = readUserFile(cacheFilePath(), kCacheBytes);
    if (!bytes) {
        return 1;
    }
    const size_t slots = std::min(bytes->size(), kCacheBytes) / kCacheSlotBytes;
    // A slot's record lies in its first 324 bytes; a last slot cut inside
    // them is not taken.
    const size_t tail = bytes->size() - slots * kCacheSlotBytes;
    // A file of 1000 bytes holds one full slot and a tail of 360 bytes, enough for a second
    // record. With 700 bytes the tail is 60 and only the first slot is used.
    const size_t usable = slots + (tail >= ScoreRecord::kPackedBytes ? 1 : 0);
    std::lock_guard lock(mutex_);
    // Slots run through 100 entries per table: slot 250 is entry 50 of table 2. Entry 100 of each
    // online table has no slot and keeps its default.
    for (size_t slot = 0; slot < usable; ++slot) {
        const size_t table = slot / kListEntries;
        const size_t entry = slot % kListEntries;
        onlineTables_[table][entry].expandPacked(
            std::span<const uint8_t, ScoreRecord::kPackedBytes>(bytes->data() +
                                                                slot * kCacheSlotBytes,
                                                                ScoreRecord::kPackedBytes));
    }
    return 0;
}

// ---- Commands -----------------------------------------------------------------------

void ScoreDataManager::setHiscoreInfo() {
    const int32_t d = intVar(game_var::difficulty);
    const int32_t type = intVar(game_var::vellisType);
    const int32_t flag = intVar(game_var::stageFlag);
    const int32_t stage = intVar(game_var::stageNum);
    // Documents pass difficulty 0-4, type 1-5 and stage 1-8; values that name
    // no table do nothing (a stage above 8 counts as 8, as when recording).
    if (d < 0 || d > 4 || type < 1 || type > 5 || stage < 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Keeps the stage as passed; only the index into the stage bests below is limited to 8.
    hiscoreSel_ = {d, type, flag, stage};
    const size_t table = static_cast<size_t>(5 * d + type - 1);
    const ScoreRecord& best = localTables_[table][0];
    sidebarTotal_ = scoreWords(&best.words[ScoreRecord::kScore]);
    sidebarSubtotal_ =
        stageBests_[table][flag == 0 ? 0 : 1][static_cast<size_t>(std::min(stage, 8) - 1)];
    // The replay manager holds its own copy of the total, so it has to be refreshed with each new
    // selection.
    if (replayManager != nullptr) {
        replayManager->hiscoreTotal_ = sidebarTotal_;
    }
}

void ScoreDataManager::commitStageScore() {
    // A stage that has run for fewer than two frames is not recorded.
    if (frameCounter == nullptr || frameCounter->stagePlayFrames < 2 || gameInfo == nullptr) {
        return;
    }
    int32_t s = intVar(game_var::stageNum);
    // One more than the stage flag, so that 0 can mean "not played" in the two-bit stage states.
    const int32_t f = intVar(game_var::stageFlag) + 1;
    if (s < 1) {
        return;
    }
    s = std::min(s, 8);
    const uint32_t bit = f >= 1 && f <= 4 ? 1u << (f - 1) : 0u;
    const int32_t t = intVar(game_var::vellisType) - 1;
    const int32_t d = intVar(game_var::difficulty);
    if (t < 0 || t > 4 || d < 0 || d > 4) {
        return;  // names no table
    }
    const size_t table = static_cast<size_t>(5 * d + t);
    const UInt128 score = currentScore();
    const uint32_t continues = static_cast<uint32_t>(intVar(game_var::continueNum));
    const bool practice = intVar(game_var::practiceMode) != 0;

    std::lock_guard lock(mutex_);
    // Only a live run without continues, restart or practice may raise a best. The test of f also
    // keeps the index f - 1 within the two lists.
    if (replayExists() && !replayPlaysBack() && !replayRestarted() && continues == 0 &&
        !practice && (f == 1 || f == 2)) {
        UInt128& best = stageBests_[table][static_cast<size_t>(f - 1)][static_cast<size_t>(s - 1)];
        if (isLower(best, score)) {
            best = score;
        }
    }
    if (replayExists() && !replayPlaysBack() && gameInfo->maxStageUpdate_ != 0) {
        const int which = intVar(weaponTypeName()) == 0 ? 1 : 2;
        // Four bits per stage, one for each f from 1 to 4. Stage 3 with f 2 sets 2 << 8 = 0x200,
        // and stage 8 uses the top four bits of the word.
        gameInfo->reachedStageTable(which)[table] |= bit << (4 * s - 4);
    }
    // Two bits per stage, the layout categoryKeyOf decodes. Stage 3 with f 2 sets 2 << 4 = 0x20.
    // This also happens during playback.
    gameInfo->stageStates_ |= static_cast<uint32_t>(f) << (2 * s - 2);

    const size_t col = static_cast<size_t>(s - 1);
    for (size_t i = 0; i < 4; ++i) {
        runningRows_[i][col] = score.w[i];
    }
    // Adds the continue count to the low score word, capped at 9 so it fits one decimal digit:
    // 123450 after two continues becomes 123452. The stage best above was compared without it.
    runningRows_[0][col] += std::min(continues, 9u);
    // Rows 4 and 5 are frame counts; updateScore adds them up over the stages for the record's
    // totals.
    runningRows_[4][col] = frameCounter->stagePlayFrames;
    runningRows_[5][col] = frameCounter->activeFrames;
    runningRows_[6][col] = static_cast<uint32_t>(frameCounter->getAverageFps100());
    runningRows_[7][col] = static_cast<uint32_t>(intVar(stageMissCountName()));
    runningRows_[8][col] = gameInfo2 != nullptr ? gameInfo2->getScoreRateFrac() : 0u;
    runningRows_[9][col] = gameInfo2 != nullptr ? gameInfo2->getScoreRateInt() : 0u;
    runningRows_[10][col] = gameInfo2 != nullptr ? gameInfo2->scoreBase_.w[0] : 0u;
}

// Clears only the four score rows. Rows 4 to 10 keep their values until commitStageScore writes
// that stage again.
void ScoreDataManager::clearSidebar() {
    std::lock_guard lock(mutex_);
    for (size_t r = 0; r < 4; ++r) {
        runningRows_[r].fill(0);
    }
}

void ScoreDataManager::sortTable(Table& table) {
    // Insertion sort ascending (stable), then reversed: descending, and of
    // equal scores the later entry first, so a new equal score ranks above.
    for (size_t i = 1; i < table.size(); ++i) {
        // Held as a copy, because shifting the higher scores up overwrites its place.
        ScoreRecord moving = table[i];
        const UInt128 key = scoreWords(&moving.words[ScoreRecord::kScore]);
        size_t j = i;
        while (j > 0 && isLower(key, scoreWords(&table[j - 1].words[ScoreRecord::kScore]))) {
            table[j] = table[j - 1];
            --j;
        }
        table[j] = moving;
    }
    std::reverse(table.begin(), table.end());
}

void ScoreDataManager::updateScore() {
    if (gameInfo == nullptr) {
        return;
    }
    const UInt128 score = currentScore();
    const bool replayOption = systemInfo != nullptr && systemInfo->replaySlot_ >= 1;
    // Replays, restarted or practice runs, runs with continues and zero scores leave no record.
    // They return before the change flag is set.
    if (replayOption || !replayExists() || replayPlaysBack() || replayRestarted() ||
        intVar(game_var::practiceMode) != 0 || score == UInt128{} ||
        static_cast<uint32_t>(intVar(game_var::continueNum)) != 0) {
        return;
    }
    scoreChanged_.store(1);
    uint32_t flags = 0;
    int32_t typeIndex = 0;
    int32_t savedTable = 0;
    const int32_t type = intVar(game_var::vellisType);
    // A type outside 1 to 5 is recorded under type index 0. savedTable then stays 0, which skips
    // the merge below.
    if (type >= 1 && type <= 5) {
        typeIndex = type - 1;
        flags |= static_cast<uint32_t>(typeIndex);
        savedTable = 12 + typeIndex;
    }
    if (savedTable != 0) {
        auto* current = gameInfo->intTable(10);
        auto* saved = gameInfo->intTable(savedTable);
        // Table 10 is read as a list that ends at the first missing or zero key. Each value
        // becomes one bit of the same key in the type's own table, added to the bits already
        // there.
        for (int32_t key = 0; key < kBlockKeys; ++key) {
            const auto it = current->find(key);
            if (it == current->end() || it->second == 0) {
                break;
            }
            // Value 1 is bit 0 and value 32 is bit 31; 33 wraps round to bit 0. The unsigned
            // arithmetic keeps the shift within 0 to 31 even for a negative value.
            const uint32_t bit = 1u << ((static_cast<uint32_t>(it->second) - 1u) % 32u);
            (*saved)[key] = static_cast<int32_t>(static_cast<uint32_t>((*saved)[key]) | bit);
        }
    }
    int32_t difficulty = 0;
    const int32_t d = intVar(game_var::difficulty);
    if (d >= 0 && d <= 4) {
        difficulty = d;
        flags |= static_cast<uint32_t>(d) * 16u;
    }
    // Bit 12 lies above the type and difficulty digits, so it does not disturb them.
    if (intVar(weaponTypeName()) == 1) {
        flags |= 0x1000u;
    }
    gameInfo->recordFlags_ = flags;

    const platform::os::LocalTime now = platform::os::localTimeNow();
    ScoreRecord r = ScoreRecord::makeDefault(programVersion());
    for (size_t i = 0; i < 4; ++i) {
        r.words[ScoreRecord::kName + i] = gameInfo->myName()[i];
        r.words[ScoreRecord::kScore + i] = score.w[i];
    }
    r.words[ScoreRecord::kRateLow] = gameInfo2 != nullptr ? gameInfo2->getScoreRateFrac() : 0u;
    r.words[ScoreRecord::kRateHigh] = gameInfo2 != nullptr ? gameInfo2->getScoreRateInt() : 0u;
    r.words[ScoreRecord::kScoreBase] = gameInfo2 != nullptr ? gameInfo2->scoreBase_.w[0] : 0u;
    r.words[ScoreRecord::kMissCount] = static_cast<uint32_t>(intVar(stageMissCountName()));
    r.words[ScoreRecord::kTableCode] = flags;
    r.words[ScoreRecord::kStageStates] = gameInfo->stageStates_;
    // Packed as decimal digits: four for the year, two each for month and day. The time below
    // works the same way, so 9:05 is 905.
    r.words[ScoreRecord::kDate] =
        static_cast<uint32_t>(now.year * 10000 + now.month * 100 + now.day);
    r.words[ScoreRecord::kTime] = static_cast<uint32_t>(now.hour * 100 + now.minute);
    // updateScoreName later finds the player's own entries by these two words.
    r.words[ScoreRecord::kPlayerId] = gameInfo->machineId()[0];
    r.words[ScoreRecord::kPlayerId + 1] = gameInfo->machineId()[1];
    if (frameCounter != nullptr) {
        r.words[ScoreRecord::kPlaySeconds] = static_cast<uint32_t>(frameCounter->getPlaySeconds());
        r.words[ScoreRecord::kAverageFps100] =
            static_cast<uint32_t>(frameCounter->getAverageFps100());
    }

    // Locked only now, when everything that comes from outside this class has been gathered. The
    // rest must stay under one lock so that no reader sees the table before it is sorted.
    std::lock_guard lock(mutex_);
    for (int row = 0; row < ScoreRecord::kRows; ++row) {
        for (int s = 0; s < ScoreRecord::kStages; ++s) {
            r.row(row, s) = runningRows_[static_cast<size_t>(row)][static_cast<size_t>(s)];
        }
    }
    for (int s = 0; s < ScoreRecord::kStages; ++s) {
        r.words[ScoreRecord::kTotalFrames] += r.row(4, s);
        r.words[ScoreRecord::kDFrames] += r.row(5, s);
    }
    const size_t table = static_cast<size_t>(5 * difficulty + typeIndex);
    Table& local = localTables_[table];
    // After the previous sort the last slot holds the lowest score, so overwriting it loses
    // nothing from the ten ranked entries. A new score too low to rank stays here and is replaced
    // by the next run.
    local[kLocalEntries - 1] = r;
    sortTable(local);

    // The top entry after sorting, which is the new run only if that run came first; otherwise an
    // older run or a default entry is used.
    const ScoreRecord& best = local[0];
    for (int s = 1; s <= ScoreRecord::kStages; ++s) {
        const auto words = best.stageScoreWords(s - 1);
        const UInt128 stageScore = scoreWords(words.data());
        // State 1 means stage flag 0 and selects list 0. Every other state selects list 1,
        // including 0 for a stage not played.
        const size_t which = best.stageState(s) == 1 ? 0 : 1;
        UInt128& slot = stageBests_[table][which][static_cast<size_t>(s - 1)];
        if (isLower(slot, stageScore)) {
            slot = stageScore;
        }
    }
}

// Renames the player's own ranked entries after a name change. Both identity words must match, so
// entries with another identity keep their names. The change flag is set even when there is no
// game state.
void ScoreDataManager::updateScoreName() {
    scoreChanged_.store(1);
    if (gameInfo == nullptr) {
        return;
    }
    gameInfo->recordFlags_ = 0;
    const auto& id = gameInfo->machineId();
    const auto& name = gameInfo->myName();
    std::lock_guard lock(mutex_);
    for (Table& table : localTables_) {
        for (int e = 0; e < 10; ++e) {
            ScoreRecord& r = table[static_cast<size_t>(e)];
            if (r.words[ScoreRecord::kPlayerId] == id[0] &&
                r.words[ScoreRecord::kPlayerId + 1] == id[1]) {
                std::copy(name.begin(), name.end(), r.words.begin() + ScoreRecord::kName);
            }
        }
    }
}

// Leaves the stage key alone; setOnlineReplayStage sets that separately.
void ScoreDataManager::setOnlineReplay(int32_t column, int32_t row, int32_t mode) {
    std::lock_guard lock(mutex_);
    replaySel_.column = column;
    replaySel_.row = row;
    replaySel_.mode = mode;
}

void ScoreDataManager::setOnlineReplayStage(int32_t stageKey) {
    std::lock_guard lock(mutex_);
    replaySel_.stageKey = stageKey;
}

void ScoreDataManager::requestOnlineReplay(int32_t slot, int32_t entry) {
    if (replayManager != nullptr) {
        // Set before the request is queued, so the slot is already known when a reply can arrive.
        replayManager->receiveSlot_.store(slot);
        replayManager->moveToRemoved(slot);
    }
    ScoreRecord chosen = ScoreRecord::makeDefault(programVersion());
    {
        std::lock_guard lock(mutex_);
        // The pointer refers into a table that the client thread may refill, so the record is
        // copied while the lock is held. With no such entry the default record stays, and the
        // request is still sent with its values.
        if (const ScoreRecord* r = selectedReplay(entry, false)) {
            chosen = *r;
        }
    }
    if (networkManager != nullptr && networkManager->socket_ != nullptr) {
        const auto& w = chosen.words;
        auto arg = [&w](size_t i) { return static_cast<int32_t>(w[i]); };
        // The run is named by player identity, date, time and the four score words. The casts only
        // change the type the words are passed as.
        networkManager->socket_->queueRequest(
            5, arg(ScoreRecord::kPlayerId), arg(ScoreRecord::kPlayerId + 1), arg(ScoreRecord::kDate),
            arg(ScoreRecord::kTime), arg(ScoreRecord::kScore), arg(ScoreRecord::kScore + 1),
            arg(ScoreRecord::kScore + 2), arg(ScoreRecord::kScore + 3));
    }
}

// ---- Client-thread operations ---------------------------------------------------------

void ScoreDataManager::collectTopScores(std::array<ScoreRecord, kTables>& out) const {
    std::lock_guard lock(mutex_);
    // Relies on updateScore leaving each table sorted, so that entry 0 is the best.
    for (size_t k = 0; k < out.size(); ++k) {
        out[k] = localTables_[k][0];
    }
}

void ScoreDataManager::resetOnlineTables() {
    const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
    std::lock_guard lock(mutex_);
    for (Table& table : incoming(onlineIncoming_)) {
        // Brings the tables back to 101 entries after storeRankingList has cut them to 100.
        table.resize(kOnlineEntries, blank);
        fillDefaultScores(table);
    }
}

void ScoreDataManager::storeRankingList(const ScoreRecord* records, int count) {
    const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
    // A negative count becomes 0, so nothing is read from `records`.
    const int taken = std::clamp(count, 0, kListEntries);
    std::lock_guard lock(mutex_);
    TableSet& lists = incoming(onlineIncoming_);
    for (Table& table : lists) {
        table.resize(kListEntries, blank);
    }
    for (int i = 0; i < taken; ++i) {
        const ScoreRecord& r = records[i];
        if (hasValidTable(r)) {
            // The position in the reply is kept rather than packed per table. Record 4 with
            // difficulty 1 and type index 2 goes to entry 4 of table 7, and entry 4 of the other
            // tables stays as it was.
            lists[static_cast<size_t>(tableIndexOf(r))][static_cast<size_t>(i)] = r;
        }
    }
}

void ScoreDataManager::clearOnlineRanking() {
    const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
    std::lock_guard lock(mutex_);
    // Cleared under the same lock that publishes the tables. A later updateScore or name change
    // sets it again.
    scoreChanged_.store(0);
    TableSet& lists = incoming(onlineIncoming_);
    for (size_t k = 0; k < onlineTables_.size(); ++k) {
        publishTable(onlineTables_[k], lists[k], blank);
    }
}

void ScoreDataManager::storeReplayList(const ScoreRecord* records, int count) {
    const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
    const int taken = std::clamp(count, 0, kListEntries);
    std::lock_guard lock(mutex_);
    TableSet& lists = incoming(replayIncoming_);
    for (Table& table : lists) {
        table.resize(kListEntries, blank);
    }
    // Creates all twelve lists for each of the five types, so the indexed store further down
    // always finds 100 entries.
    for (CategoryMap& map : replayCategoriesIncoming_) {
        for (int32_t key : kCategoryKeys) {
            map[key].resize(kListEntries, blank);
        }
    }
    // Only positions 0-99 exist in the lists; later records are not stored.
    for (int i = 0; i < taken; ++i) {
        const ScoreRecord& r = records[i];
        // Unlike storeRankingList, this also skips records without a player identity.
        if (!r.hasPlayerId() || !hasValidTable(r)) {
            continue;
        }
        if (r.entryKind() != 1) {
            lists[static_cast<size_t>(tableIndexOf(r))][static_cast<size_t>(i)] = r;
            continue;
        }
        const int32_t key = categoryKeyOf(r);
        // Without this test the map's `[]` would insert an unknown key with an empty list, and the
        // write to entry i would run past its end.
        if (isCategoryKey(key)) {
            replayCategoriesIncoming_[r.typeIndex()][key][static_cast<size_t>(i)] = r;
        }
    }
}

void ScoreDataManager::finishReplayList() {
    const ScoreRecord blank = ScoreRecord::makeDefault(programVersion());
    std::lock_guard lock(mutex_);
    TableSet& lists = incoming(replayIncoming_);
    // Tables and category lists are published under one lock, so a reader sees either the old
    // lists or the new ones. If no list was stored, the incoming ones are created on the way and
    // defaults appear.
    for (size_t k = 0; k < replayTables_.size(); ++k) {
        publishTable(replayTables_[k], lists[k], blank);
    }
    for (size_t m = 0; m < replayCategories_.size(); ++m) {
        for (int32_t key : kCategoryKeys) {
            publishTable(replayCategories_[m][key], replayCategoriesIncoming_[m][key], blank);
        }
    }
}

void ScoreDataManager::setOwnRanks(const std::array<int32_t, kTables>& ranks) {
    std::lock_guard lock(mutex_);
    ownRanks_ = ranks;
}

// ---- Direct reads ---------------------------------------------------------------------

ScoreRecord ScoreDataManager::localEntry(int table, int entry) const {
    // Returns a copy, since a reference would outlive the lock. An index out of range throws, and
    // a negative one becomes a huge unsigned value and throws as well.
    std::lock_guard lock(mutex_);
    return localTables_.at(static_cast<size_t>(table)).at(static_cast<size_t>(entry));
}

ScoreRecord ScoreDataManager::onlineEntry(int table, int entry) const {
    std::lock_guard lock(mutex_);
    return onlineTables_.at(static_cast<size_t>(table)).at(static_cast<size_t>(entry));
}

ScoreRecord ScoreDataManager::replayEntry(int table, int entry) const {
    std::lock_guard lock(mutex_);
    return replayTables_.at(static_cast<size_t>(table)).at(static_cast<size_t>(entry));
}

ScoreRecord ScoreDataManager::categoryEntry(int type, int32_t key, int entry) const {
    std::lock_guard lock(mutex_);
    const CategoryMap& map = replayCategories_.at(static_cast<size_t>(type));
    // An unknown type throws, but an unknown key or entry gives a default record. Using `find`
    // keeps the lookup from adding a key.
    const auto it = map.find(key);
    if (it == map.end() || entry < 0 || static_cast<size_t>(entry) >= it->second.size()) {
        return ScoreRecord::makeDefault(programVersion());
    }
    return it->second[static_cast<size_t>(entry)];
}

// The stage counts from 1 here; 0 wraps to a huge index and throws.
UInt128 ScoreDataManager::stageBest(int table, int which, int stage) const {
    std::lock_guard lock(mutex_);
    return stageBests_.at(static_cast<size_t>(table))
        .at(static_cast<size_t>(which))
        .at(static_cast<size_t>(stage - 1));
}

// The stage counts from 0 here, unlike in stageBest.
uint32_t ScoreDataManager::runningRow(int row, int stage) const {
    std::lock_guard lock(mutex_);
    return runningRows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(stage));
}

// The total as of the last setHiscoreInfo that named a table; a run recorded later does not change
// it.
UInt128 ScoreDataManager::sidebarTotal() const {
    std::lock_guard lock(mutex_);
    return sidebarTotal_;
}
