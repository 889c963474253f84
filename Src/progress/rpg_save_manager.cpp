/*
 * Turns the live game state into a save record and back, and describes the slots for the menus. A
 * save runs captureState, converts the record to words, packs them and writes the file. A load
 * runs readRecord, which reads, unpacks and checks, and only then restoreState. scanSlots uses the
 * same readRecord but hands the result to describe, which fills a party state owned by the slot
 * instead of the live one. Both ways of reading share readPartyPart, and transferTables is the
 * single list of tables for saving and loading, so a change there affects both directions.
 */
#include "Src/progress/rpg_save_manager.h"

#include <algorithm>
#include <iostream>

#include "Src/core/frame_counter.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/game_variable_tables.h"
#include "platform/os/clock.h"
#include "shared/debug_info.h"
#include "shared/user_file.h"

RPGSaveManager* rpgSaveManager = nullptr;

namespace {

constexpr int32_t kSlotChapters = 11;  // chapters 0..10 of a slot description
// Equals 999 hours, 59 minutes and 59 seconds (999 * 3600 + 59 * 60 + 59), which keeps the hours
// of a description within three digits.
constexpr int32_t kMaxPlaySeconds = 3599999;

// A plain file name inside the save folder: no folder parts.
bool isPlainFileName(const std::string& name) {
    // The name is appended to the folder text as it stands, so a slash could lead elsewhere. A
    // zero character inside a std::string would cut the path short once it is passed on as a C
    // string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The tables a record and a party state hold alike, in record order:
// copy(word of the record, value of the party) moves one value, the way the
// caller wants (a save reads the party, a load writes it). Map entries that
// are missing are created with 0, so they are saved from then on.
template <class Image, class Copy>
void transferTables(Image& image, RPGPartyCommonInfo& party, Copy copy) {
    for (int32_t c = 0; c < kRpgCharacters; ++c) {
        for (int32_t kind = 0; kind < kMagicKinds; ++kind) {
            for (int32_t id = 0; id < SaveImage::kMagicIds; ++id) {
                // The record orders by character and then kind, the party by kind and then
                // character. Swapping the indices on one side only would mix up the magic of
                // different characters.
                copy(image.magic[c][kind][id], party.magicAvailable_[kind][c][id]);
            }
        }
    }
    for (int32_t item = 0; item < SaveImage::kItems; ++item) {
        copy(image.items[item], party.fukuroAvailable_[item]);
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        for (int32_t a = 1; a <= 4; ++a) {
            for (int32_t b = 1; b <= 4; ++b) {
                // The record starts at 0 where the party starts at 1: character 1, a = 1, b = 4 is
                // stored at [0][0][3].
                copy(image.actionSlots[c - 1][a - 1][b - 1], party.actionSlots_[c][a][b]);
            }
        }
    }
    for (int32_t c = 0; c < kRpgCharacters; ++c) {
        for (int32_t id = 0; id < SaveImage::kAccessories; ++id) {
            copy(image.accessoryAvailable[c][id], party.accessoryAvailable_[c][id]);
        }
    }
    // Four words per character from its slot 0: its three slots and the
    // word after them, which is the next character's slot 0 (read again by
    // that character) and, after the last one, the first affection cell.
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        auto& words = image.accessoryWords[c - 1];
        for (int32_t slot = 0; slot < kAccessorySlots; ++slot) {
            copy(words[slot], party.accessories_[c][slot]);
        }
        // On a load this writes slot 0 of the next character, and the next round overwrites it
        // with that character's own words[0]. The own word therefore wins as long as the
        // characters are visited in ascending order.
        copy(words[3], c + 1 < kRpgCharacters ? party.accessories_[c + 1][0] : party.loveBase_[0][0]);
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        for (int32_t p = 1; p < kRpgCharacters; ++p) {
            // Only the base affection is recorded. Values are copied straight into the table, so
            // neither the clamp nor the lover choice of storeLove runs here.
            copy(image.love[c - 1][p - 1], party.loveBase_[c][p]);
        }
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        // The lovers come back as they were saved and are not worked out again from the affection
        // values.
        copy(image.lover[c - 1], party.loverId_[c]);
    }
}

// The record's header into a party state's own header fields.
void readHeader(const SaveImage& image, RPGGameInfo& party) {
    party.saveDate_ = image.saveDate;
    party.saveTime_ = image.saveTime;
    party.playSeconds_ = image.playSeconds;
    party.chapter_ = image.chapter;
    party.location_ = image.location;
    party.dateCount_ = image.dateCount;
}

}  // namespace

// ---- RPGSaveDataInfo ----

RPGSaveDataInfo::RPGSaveDataInfo() {
    for (int32_t chapter = 0; chapter < kSlotChapters; ++chapter) {
        chapterFlags_[chapter] = std::make_shared<RPGChapterFlag>();
    }
    // Unsigned arithmetic, because the products beyond 10^9 exceed 32 bits: unsigned wrapping is
    // defined, while signed overflow is not.
    uint32_t power = 1;
    for (int32_t& p : pow10_) {
        p = static_cast<int32_t>(power);
        power *= 10;
    }
}

int32_t RPGSaveDataInfo::digit(int32_t value, int32_t i) const {
    // 10^10 and 10^11 do not fit 32 bits: those positions read 0.
    if (i < 0 || i > 9) {
        return 0;
    }
    // For the month of 20110601 the caller passes 201106, so position 0 gives 6 and position 1
    // gives 201106 / 10 = 20110, then 0.
    return (value / pow10_[i]) % 10;
}

int32_t RPGSaveDataInfo::highestDigit(int32_t value) const {
    int32_t k = 0;
    // The powers rise, so the last one that fits decides: 345 passes 10 and 100 and gives 2, the
    // position at which digit returns the leading 3. The loop ends at 9 because 10^9 is the
    // largest power an int32_t can hold.
    for (int32_t i = 1; i <= 9; ++i) {
        if (value >= pow10_[i]) {
            k = i;
        }
    }
    return k;
}

int32_t RPGSaveDataInfo::getChapterFlag(int32_t chapter, int32_t no) {
    // Checked before the lookup, since indexing the map with another chapter would add an entry to
    // it.
    if (chapter < 0 || chapter >= kSlotChapters) {
        return 0;
    }
    return obtain(chapterFlags_[chapter]).flags_[no];
}

// ---- SaveEnvironment (the game's) ----

int32_t SaveEnvironment::dateCount() const {
    return gameInfo != nullptr ? truncToInt32(gameInfo->getGlobalVarById(game_var::dateCount)) : 0;
}
void SaveEnvironment::setDateCount(int32_t value) {
    if (gameInfo != nullptr) {
        gameInfo->setGlobalVarById(game_var::dateCount, value);
    }
}
int32_t SaveEnvironment::difficulty() const {
    return gameInfo != nullptr ? truncToInt32(gameInfo->getGlobalVarById(game_var::difficulty)) : 0;
}
void SaveEnvironment::setDifficulty(int32_t value) {
    if (gameInfo != nullptr) {
        gameInfo->setGlobalVarById(game_var::difficulty, value);
    }
}
int32_t SaveEnvironment::playSeconds() const {
    return frameCounter != nullptr ? frameCounter->getPlaySeconds() : 0;
}
void SaveEnvironment::restartPlayClock(int32_t seconds) {
    if (frameCounter != nullptr) {
        // The saved seconds become the base and the start tick moves to now. Both must change
        // together, or time that passed before the load would be added to the loaded play time.
        frameCounter->playSecondsBefore = seconds;
        frameCounter->playStart = platform::os::tickCountMs();
    }
}
int32_t SaveEnvironment::date() const {
    const platform::os::LocalTime now = platform::os::localTimeNow();
    // The year has the highest weight and the day the lowest, so a later date is a larger number
    // and scanSlots can compare dates as integers.
    return now.year * 10000 + now.month * 100 + now.day;
}
int32_t SaveEnvironment::time() const {
    const platform::os::LocalTime now = platform::os::localTimeNow();
    return now.hour * 100 + now.minute;
}

// ---- RPGSaveManager ----

RPGSaveManager::RPGSaveManager(RPGCharacterInfoManager& characters, RPGGameInfo& progress,
                               std::string folder, std::unique_ptr<SaveEnvironment> environment)
    : characters_(characters),
      progress_(progress),
      folder_(std::move(folder)),
      environment_(environment ? std::move(environment) : std::make_unique<SaveEnvironment>()) {
    slots_.reserve(kSlots);
    for (int32_t i = 0; i < kSlots; ++i) {
        slots_.push_back(std::make_unique<RPGSaveDataInfo>());
    }
    // Has to come last: the scan dereferences all slot descriptions and uses folder_.
    scanSlots();
}

std::string RPGSaveManager::slotFileName(int32_t slot) {
    // Two separate digits keep the leading zero: slot 7 gives 07 and slot 42 gives 42.
    return "zadazeradir_" + std::to_string(slot / 10) + std::to_string(slot % 10) + ".dat";
}

RPGSaveDataInfo* RPGSaveManager::getSaveDataInfo(int32_t n) {
    return n >= 0 && n < kSlots ? slots_[n].get() : nullptr;
}

// Not a pure read: besides the header and the level, the walk over the tables adds missing
// availability entries to the live party. Characters 0 to kRpgCharacters - 1 must exist, as their
// pointers are used without a test.
SaveImage RPGSaveManager::captureState() {
    RPGPartyCommonInfo& party = characters_.getPartyCommonInfo();
    SaveImage image;
    image.saveDate = environment_->date();
    image.saveTime = environment_->time();
    image.playSeconds = environment_->playSeconds();
    image.chapter = progress_.chapter_;
    image.location = progress_.location_;
    image.dateCount = environment_->dateCount();
    readHeader(image, party);
    // The flags come from the story progress and not from the party state, which has a flag map of
    // its own. Chapters without a flag object are passed over.
    progress_.chapterFlags_.forEach([&image](int32_t chapter, const std::shared_ptr<RPGChapterFlag>& flags) {
        if (flags) {
            flags->flags_.forEach([&](int32_t no, int32_t value) {
                image.flags.push_back(SaveFlag{chapter, no, value});
            });
        }
    });
    image.difficulty = environment_->difficulty();
    image.money = party.money().w[0];
    image.exp = party.exp_;
    // The party has no level of its own to save; it takes the level of character 1 at this moment.
    party.level_ = characters_.party(1)->level_;
    image.level = party.level_;
    for (int32_t c = 0; c < kRpgCharacters; ++c) {
        image.available[c] = characters_.party(c)->available_ != 0 ? 1 : 0;
    }
    transferTables(image, party, [](int32_t& word, int32_t& value) { word = value; });
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        // Only experience is recorded per character. Levels are built again from it in
        // restoreState.
        image.characterExp[c - 1] = characters_.party(c)->exp_;
    }
    return image;
}

void RPGSaveManager::readPartyPart(const SaveImage& image, RPGPartyCommonInfo& party) {
    readHeader(image, party);
    for (const SaveFlag& flag : image.flags) {
        party.setChapterFlag(flag.chapter, flag.no, flag.value);
    }
    party.difficulty_ = image.difficulty;
    // Goes through the setter so that the digits and their count match the loaded amount.
    party.setMoneyValue(UInt128(image.money));
    party.exp_ = image.exp;
    party.level_ = image.level;
    transferTables(image, party, [](const int32_t& word, int32_t& value) { value = word; });
    for (int32_t c = 0; c < kRpgCharacters; ++c) {
        // Availability and experience are parked in the party state, because this method also
        // serves slot descriptions and must not touch live characters. restoreState moves them on.
        party.savedAvailable_[c] = image.available[c];
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        party.savedExp_[c] = image.characterExp[c - 1];
    }
}

void RPGSaveManager::restoreState(const SaveImage& image) {
    environment_->setDateCount(image.dateCount);
    std::cout << kFlagResetLine << '\n';
    // Cleared before the record's flags are set, so a flag raised since the save and absent from
    // the record does not survive the load.
    progress_.clearChapterFlags();
    for (const SaveFlag& flag : image.flags) {
        progress_.setChapterFlagLogged(flag.chapter, flag.no, flag.value);
    }
    environment_->restartPlayClock(image.playSeconds);
    progress_.chapter_ = image.chapter;
    progress_.location_ = image.location;
    RPGPartyCommonInfo& party = characters_.getPartyCommonInfo();
    // Must run before the character loops below, which read savedAvailable_ and savedExp_ that it
    // fills.
    readPartyPart(image, party);
    environment_->setDifficulty(image.difficulty);
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        characters_.party(c)->available_ = party.savedAvailable_[c] != 0 ? 1 : 0;
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        RPGCharacterInfo& info = *characters_.party(c);
        // Starting from 1 keeps the level held before the load out of the result; checkAllLevels
        // runs only after all characters have their saved experience.
        info.level_ = 1;
        info.exp_ = party.savedExp_[c];
    }
    characters_.checkAllLevels();
    characters_.syncCharacterLevelInfo();
}

int32_t RPGSaveManager::saveData(const std::string& name) {
    // Tested before captureState, so a refused name leaves the party's header fields and level
    // untouched.
    if (!isPlainFileName(name)) {
        writeDebugLine(folder_ + name + kSaveWriteFailed + "not a file name of the save folder");
        return 1;
    }
    const std::string path = folder_ + name;
    const std::vector<uint32_t> words = saveImageToWords(captureState());
    const std::vector<uint8_t> packed = packSaveWords(words);
    // A rejected file in the slot is kept as "<file>.bad" first.
    if (!saveUserFile(path, packed)) {
        writeDebugLine(path + kSaveWriteFailed + platform::os::lastWriteError());
        return 1;
    }
    return 0;
}

bool RPGSaveManager::readRecord(const std::string& path, SaveImage& image, std::string& reason,
                                bool& missing) {
    missing = false;
    platform::os::FileError error;
    const auto bytes = readUserFile(path, kSaveMaxPackedBytes, &error);
    if (!bytes) {
        if (error.kind == platform::os::FileError::Kind::TooLarge) {
            reason = "larger than any save";
        } else {
            // Lets callers tell an absent file from one that exists but cannot be read.
            missing = error.kind == platform::os::FileError::Kind::Missing;
            reason = error.reason.empty() ? "cannot be opened" : error.reason;
        }
        return false;
    }
    // Counted once the bytes are in memory and before any check, so rejected files count too, as
    // do reads made by a load.
    ++filesRead_;
    std::vector<uint32_t> words;
    // The words are usable only if unpacking succeeded, so the order of the two checks matters.
    // Whichever fails first supplies the reason.
    if (unpackSaveFile(*bytes, words, reason) && saveImageFromWords(words, image, reason)) {
        return true;
    }
    // Reached only when the content was read and refused. Files that are absent, too large or
    // unreadable returned earlier and are not marked.
    markUserFileDamaged(path);
    return false;
}

int32_t RPGSaveManager::loadData(const std::string& name) {
    if (!isPlainFileName(name)) {
        return 1;
    }
    const std::string path = folder_ + name;
    auto image = std::make_unique<SaveImage>();
    std::string reason;
    bool missing = false;
    if (!readRecord(path, *image, reason, missing)) {
        // An absent file still returns 1 but leaves no log line.
        if (!missing) {
            writeDebugLine(path + kSaveRejected + reason);
        }
        return 1;
    }
    restoreState(*image);
    return 0;
}

void RPGSaveManager::describe(RPGSaveDataInfo& slot, const SaveImage& image) {
    if (!slot.party_) {
        slot.party_ = std::make_unique<RPGPartyCommonInfo>();
    }
    RPGPartyCommonInfo& party = *slot.party_;
    readPartyPart(image, party);
    slot.enabled_ = 1;
    slot.saveDate_ = party.saveDate_;
    slot.saveTime_ = party.saveTime_;
    slot.location_ = party.location_;
    slot.level_ = party.level_;
    slot.difficulty_ = party.difficulty_;
    slot.exp_ = party.exp_;
    slot.chapter_ = party.chapter_;
    slot.crystal_ = static_cast<int32_t>(party.money().w[0]);
    // Capped before the split, so all three parts stay consistent: 3725 seconds become 1 hour, 2
    // minutes and 5 seconds.
    const int32_t seconds = std::min(party.playSeconds_, kMaxPlaySeconds);
    slot.playHours_ = seconds / 3600;
    slot.playMinutes_ = (seconds / 60) % 60;
    slot.playSecondsPart_ = seconds % 60;
    for (int32_t chapter = 0; chapter < kSlotChapters; ++chapter) {
        // Uses find and not the index operator, so a chapter the party state lacks is not created
        // there. Chapters above 10 stay in party_ and are not copied to the description.
        std::shared_ptr<RPGChapterFlag>* flags = party.chapterFlags_.find(chapter);
        if (flags == nullptr || !*flags) {
            continue;
        }
        RPGChapterFlag& target = obtain(slot.chapterFlags_[chapter]);
        (*flags)->flags_.forEach([&target](int32_t no, int32_t value) { target.flags_[no] = value; });
    }
}

void RPGSaveManager::scanSlots() {
    // Both numbers are worked out afresh in each scan, also from slots whose files were not read
    // again. With no usable slot they stay 0, which is also the number of the first slot.
    latestSlot_ = latestManualSlot_ = 0;
    int32_t bestDate = 0, bestTime = 0, bestManualDate = 0, bestManualTime = 0;
    auto image = std::make_unique<SaveImage>();
    for (int32_t b = 0; b < kSlots; ++b) {
        RPGSaveDataInfo& slot = *slots_[b];
        const std::string path = folder_ + slotFileName(b);
        const std::optional<platform::os::FileStamp> stamp = platform::os::regularFileStamp(path);
        if (!stamp) {
            continue;  // no file: the description keeps what it had
        }
        // A slot that has not been scanned yet holds no stamp, which differs from any real one, so
        // its file is read.
        if (stamp != slot.stamp_) {
            std::string reason;
            bool missing = false;
            if (readRecord(path, *image, reason, missing)) {
                describe(slot, *image);
            } else if (missing) {
                // The file vanished between taking its stamp and opening it. The old stamp is
                // kept, so the next scan looks again.
                continue;
            } else {
                // Logged once: the stamp is kept, so an unchanged file is
                // not read again.
                slot.enabled_ = 0;
                writeDebugLine(path + kSaveRejected + reason);
            }
            slot.stamp_ = stamp;
        }
        if (slot.enabled_ == 0) {
            continue;
        }
        if (slot.saveDate_ >= bestDate && slot.saveTime_ >= bestTime) {
            latestSlot_ = b;
            bestDate = slot.saveDate_;
            bestTime = slot.saveTime_;
        }
        // Slot 0 is left out of the manual saves. The date decides first and the time only on
        // equal dates: 20110602 at 0905 beats 20110601 at 2350. Times hold whole minutes, so ties
        // can happen, and then the higher slot number wins.
        if (b >= 1 && (slot.saveDate_ > bestManualDate ||
                       (slot.saveDate_ == bestManualDate && slot.saveTime_ >= bestManualTime))) {
            latestManualSlot_ = b;
            bestManualDate = slot.saveDate_;
            bestManualTime = slot.saveTime_;
        }
    }
}
