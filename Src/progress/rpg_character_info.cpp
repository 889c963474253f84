// Character records, level records, levels and experience, party status.

#include <algorithm>

#include "Src/progress/rpg_state.h"
#include "Src/runtime/game_variable_tables.h"

RPGCharacterInfoManager* rpgCharacterInfoManager = nullptr;

using rpg_int::isCharacter;
using rpg_int::isLevel;

// ---- RPGCharacterInfo ----

void RPGCharacterInfo::setHP(int32_t v) { hp_ = std::min(v, maxHP()); }
// This and the next two go through setHP, so their results are capped at maxHP() but have no floor
// of their own.
void RPGCharacterInfo::mulHP(int32_t f) { setHP(rpg_int::mul(hp_, f)); }
void RPGCharacterInfo::addHP(int32_t d) { setHP(rpg_int::add(hp_, d)); }
void RPGCharacterInfo::subHP(int32_t d) { setHP(rpg_int::sub(hp_, d)); }
void RPGCharacterInfo::setMP(int32_t v) { mp_ = std::min(v, maxMP()); }
void RPGCharacterInfo::mulMP(int32_t f) { setMP(rpg_int::mul(mp_, f)); }
void RPGCharacterInfo::addMP(int32_t d) { setMP(rpg_int::add(mp_, d)); }
// Spending more than there is leaves 0: with 5 MP, subtracting 8 gives 0. subHP has no such floor.
void RPGCharacterInfo::subMP(int32_t d) { setMP(d > mp_ ? 0 : rpg_int::sub(mp_, d)); }

// ---- RPGCharacterInfoManager ----

RPGCharacterInfoManager::RPGCharacterInfoManager()
    : party_(std::make_unique<RPGPartyCommonInfo>()), levelExp_(kRpgCharacters) {
    party_->owner_ = this;
    for (auto& table : levelExp_) {
        // Thresholds start at 0 until setLevelExp fills them in.
        table.fill(0);
    }
    groups_.reserve(kEnemyGroup);  // the party's and the enemies'
    // The party's group and records are made ahead; characterGroup and getCharacterInfo hand them
    // over on first use.
    sparePartyGroup_ = std::make_shared<RPGCharacterInfoGroup>();
    sparePartyGroup_->infos_.reserve(kRpgCharacters);
    for (auto& record : sparePartyRecords_) {
        record = std::make_shared<RPGCharacterInfo>();
    }
}

RPGCharacterInfoGroup& RPGCharacterInfoManager::group(IntSharedMap<RPGCharacterInfoGroup>& groups,
                                                      int32_t id) {
    return obtain(groups[id]);
}

// Looks up without adding an entry, so null means the group has not been used yet. MagicManager
// relies on this to skip a side without characters.
RPGCharacterInfoGroup* RPGCharacterInfoManager::findGroup(int32_t id) {
    std::shared_ptr<RPGCharacterInfoGroup>* slot = groups_.find(id);
    return slot != nullptr ? slot->get() : nullptr;
}

RPGCharacterInfoGroup& RPGCharacterInfoManager::characterGroup(int32_t id) {
    std::shared_ptr<RPGCharacterInfoGroup>& slot = groups_[id];
    if (!slot && id == kPartyGroup) {
        // Moving leaves the spare null, so it can be handed out only once; other groups go
        // straight to obtain().
        slot = std::move(sparePartyGroup_);
    }
    return obtain(slot);
}

RPGCharacterInfo* RPGCharacterInfoManager::getCharacterInfo(int32_t groupId, int32_t id) {
    std::shared_ptr<RPGCharacterInfo>& slot = characterGroup(groupId).infos_[id];
    // isCharacter also keeps the id inside the array of spares. Other ids still get a record,
    // through obtain().
    if (!slot && groupId == kPartyGroup && isCharacter(id)) {
        slot = std::move(sparePartyRecords_[id]);
    }
    return &obtain(slot);
}

bool RPGCharacterInfoManager::readStats(const CharacterRecord& record, CharacterStats& out) const {
    // A record of another kind gives false and leaves out as it was.
    const auto* info = dynamic_cast<const RPGCharacterInfo*>(&record);
    if (info == nullptr) {
        return false;
    }
    out = CharacterStats{};
    out.hp = info->hp_;
    out.hpBase = info->hpBase_;
    out.hpAccessory = info->hpAcs_;
    out.hpBuff = info->hpBuff_;
    out.mp = info->mp_;
    out.mpBase = info->mpBase_;
    out.mpAccessory = info->mpAcs_;
    out.mpBuff = info->mpBuff_;
    out.strBase = info->strBase_;
    out.strAccessory = info->strAcs_;
    out.strBuff = info->strBuff_;
    out.defBase = info->defBase_;
    out.defAccessory = info->defAcs_;
    out.defBuff = info->defBuff_;
    out.aglBase = info->aglBase_;
    out.aglAccessory = info->aglAcs_;
    out.aglBuff = info->aglBuff_;
    // Speeds are held as doubles and lose their fraction here: 2.9 reads 2.
    out.speedBase = truncToInt32(info->speedBase_);
    out.speedAccessory = truncToInt32(info->speedAcs_);
    out.speedBuff = truncToInt32(info->speedBuff_);
    out.luck = info->lucky_;
    return true;
}

// The lookup that creates nothing: null when either the group or the record is absent.
// getCharacterInfo always gives a record.
RPGCharacterInfo* RPGCharacterInfoManager::findCharacterInfo(int32_t groupId, int32_t id) {
    RPGCharacterInfoGroup* g = findGroup(groupId);
    if (g == nullptr) {
        return nullptr;
    }
    std::shared_ptr<RPGCharacterInfo>* slot = g->infos_.find(id);
    return slot != nullptr ? slot->get() : nullptr;
}

// Level records are kept by level first and then by character, apart from the live groups. Nothing
// is checked here, so range tests are up to the callers.
RPGCharacterInfo* RPGCharacterInfoManager::levelRecord(int32_t c, int32_t level) {
    return &obtain(group(levelGroups_, level).infos_[c]);
}

RPGCharacterInfo* RPGCharacterInfoManager::getCharacterLevelInfo(int32_t c, int32_t level) {
    if (!isCharacter(c) || !isLevel(level)) {
        return nullptr;
    }
    RPGCharacterInfo* record = levelRecord(c, level);
    // syncCharacterLevelInfo copies this field into the character, so the record has to carry its
    // own level.
    record->level_ = level;
    return record;
}

// Rebuilds the list that the two InDirect getters read, so call it before them and again when the
// group changes. Entry 0 is a filler, and the count includes it: 3 records give 4, with the
// characters at 1 to 3.
int32_t RPGCharacterInfoManager::getCharacterInfoNum(int32_t groupId) {
    indirectIds_.clear();
    indirectIds_.push_back(0);
    characterGroup(groupId).infos_.forEach(
        [this](int32_t id, const std::shared_ptr<RPGCharacterInfo>&) { indirectIds_.push_back(id); });
    return static_cast<int32_t>(indirectIds_.size());
}

RPGCharacterInfo* RPGCharacterInfoManager::getCharacterInfoInDirect(int32_t groupId, int32_t n) {
    if (n < 0 || static_cast<size_t>(n) >= indirectIds_.size()) {
        return nullptr;
    }
    // The list does not remember its group, so pass the one it was built from. A record that is
    // gone by now gives null.
    return findCharacterInfo(groupId, indirectIds_[n]);
}

int32_t RPGCharacterInfoManager::getCharacterIDInDirect(int32_t n) const {
    return n >= 0 && static_cast<size_t>(n) < indirectIds_.size() ? indirectIds_[n] : 0;
}

void RPGCharacterInfoManager::setLevelExp(int32_t c, int32_t level, int32_t exp) {
    if (isCharacter(c) && isLevel(level)) {
        // The entry for a level is the total experience at which that level is left for the next
        // one.
        levelExp_[c][level] = exp;
    }
}

int32_t RPGCharacterInfoManager::getLevelExp(int32_t c, int32_t level) const {
    return isCharacter(c) && isLevel(level) ? levelExp_[c][level] : 0;
}

// Only base values change. Current HP and MP, accessories, buffs and experience stay, so a level
// gained raises the maximum without healing.
void RPGCharacterInfoManager::copyLevelStats(RPGCharacterInfo& info, const RPGCharacterInfo& record) {
    info.hpBase_ = record.hpBase_;
    info.mpBase_ = record.mpBase_;
    info.strBase_ = record.strBase_;
    info.defBase_ = record.defBase_;
    info.speedBase_ = record.speedBase_;
    info.aglBase_ = record.aglBase_;
}

// Always gains one level before it tests, so the caller must already have found the threshold met.
// With thresholds 10, 30 and 60 for levels 1 to 3 and 35 experience, level 1 goes to 2, then to 3,
// and stops there because 35 is below 60.
int32_t RPGCharacterInfoManager::raiseLevel(RPGCharacterInfo& info, int32_t c, int32_t level,
                                            int32_t exp) {
    // Level 1000 has no threshold: the loop ends before reading one.
    while (level < kRpgLevels) {
        copyLevelStats(info, *levelRecord(c, level + 1));
        info.level_ = level + 1;
        ++level;
        if (level >= kRpgLevels || exp < levelExp_[c][level]) {
            break;
        }
    }
    return level;
}

// Returns the level after the check, or 0 for an invalid character. Members who are not available
// keep their level.
int32_t RPGCharacterInfoManager::checkOneCharacterLevel(int32_t c) {
    if (!isCharacter(c)) {
        return 0;
    }
    RPGCharacterInfo& info = *party(c);
    if (info.available_ == 0) {
        return info.level_;
    }
    const int32_t level = info.level_;
    // Level 0 and the top level are not raised here; this also keeps the threshold index in range.
    if (level < 1 || level >= kRpgLevels) {
        return level;
    }
    const int32_t exp = info.exp_;
    // Reaching the threshold exactly is enough to rise.
    if (exp < levelExp_[c][level]) {
        return level;
    }
    return raiseLevel(info, c, level, exp);
}

void RPGCharacterInfoManager::checkAllLevels() {
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        checkOneCharacterLevel(c);
    }
}

void RPGCharacterInfoManager::forceOneCharacterLevel(int32_t c, int32_t level) {
    if (!isCharacter(c) || !isLevel(level)) {
        return;
    }
    RPGCharacterInfo& info = *party(c);
    copyLevelStats(info, *levelRecord(c, level));
    info.level_ = level;
    // Full HP including buff and accessory, which needs the new base copied above. MP is not
    // refilled.
    info.hp_ = rpg_int::add(rpg_int::add(info.hpBuff_, info.hpAcs_), info.hpBase_);
    // Taken from the record one level below, not from levelExp_: level 5 gets the exp_ of record
    // 4.
    info.exp_ = level > 0 ? levelRecord(c, level - 1)->exp_ : 0;
}

// Reloads every party member from the record of its current level, available or not. HP and MP are
// set to the bare base, without accessories; experience is kept.
void RPGCharacterInfoManager::syncCharacterLevelInfo() {
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        RPGCharacterInfo& info = *party(c);
        const RPGCharacterInfo& record = *levelRecord(c, info.level_);
        info.level_ = record.level_;
        info.hp_ = info.hpBase_ = record.hpBase_;
        info.mp_ = info.mpBase_ = record.mpBase_;
        info.strBase_ = record.strBase_;
        info.defBase_ = record.defBase_;
        info.speedBase_ = record.speedBase_;
        info.aglBase_ = record.aglBase_;
    }
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        // May raise the level again when the experience is already past the threshold, which
        // replaces the base values just loaded.
        calcNextExp(c);
    }
}

// Stores what is still needed for the next level: threshold 10 with 4 experience gives 6. At
// exactly 10 the level stays and 0 is stored.
void RPGCharacterInfoManager::calcNextExp(int32_t c) {
    if (!isCharacter(c)) {
        return;
    }
    RPGCharacterInfo& info = *party(c);
    int32_t level = info.level_;
    const int32_t exp = info.exp_;
    // raiseLevel also moves info.level_; the local copy has to follow, so that the difference
    // below uses the new threshold.
    if (isLevel(level) && exp > levelExp_[c][level]) {
        level = raiseLevel(info, c, level, exp);
    }
    // No threshold exists at level 1000 or beyond, nor below 0.
    nextExp_[c] = isLevel(level)
                      ? static_cast<int32_t>(int64_t{levelExp_[c][level]} - exp)
                      : 0;
}

int32_t RPGCharacterInfoManager::getNextExp(int32_t c) const {
    // Gives what the last calcNextExp stored; addExp and setExp do not refresh it.
    return isCharacter(c) ? nextExp_[c] : 0;
}

// Share of the way from the previous level's threshold to this one's. At level 2, with thresholds
// 10 and 30, 15 experience gives (15 - 10) / 20 = 0.25. The result is not clamped.
float RPGCharacterInfoManager::getToNextRate(int32_t c) {
    if (!isCharacter(c)) {
        return 0.0f;
    }
    const RPGCharacterInfo& info = *party(c);
    const int32_t level = info.level_;
    if (level <= 0 || level >= kRpgLevels - 1) {
        return 0.0f;
    }
    const double low = levelExp_[c][level - 1];
    // Taken in double, where the difference of two int32 values cannot overflow.
    const double span = double(levelExp_[c][level]) - low;
    if (span == 0.0) {
        return 0.0f;  // an empty span has nothing to be done
    }
    return static_cast<float>((double(info.exp_) - low) / span);
}

// The party's total always grows, but only available members gain experience. Levels are checked
// after all have been paid.
void RPGCharacterInfoManager::addExp(int32_t amount) {
    RPGPartyCommonInfo& p = *party_;
    p.exp_ = rpg_int::add(p.exp_, amount);
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        RPGCharacterInfo& info = *party(c);
        if (info.available_ != 0) {
            info.exp_ = rpg_int::add(info.exp_, amount);
        }
    }
    checkAllLevels();
}

// A smaller value does not lower a level, since checkAllLevels only raises.
void RPGCharacterInfoManager::setExp(int32_t value) {
    party_->exp_ = value;
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        RPGCharacterInfo& info = *party(c);
        if (info.available_ != 0) {
            info.exp_ = value;
        }
    }
    checkAllLevels();
}

int32_t RPGCharacterInfoManager::getAverageLevel() {
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        const RPGCharacterInfo& info = *party(c);
        if (info.available_ != 0) {
            sum += info.level_;
            ++count;
        }
    }
    // The fraction is dropped: levels 3 and 4 average 3. With nobody available the answer is 1,
    // which also avoids dividing by zero.
    return count == 0 ? 1 : static_cast<int32_t>(sum / count);
}

float RPGCharacterInfoManager::getHPRate(int32_t c) {
    if (!isCharacter(c)) {
        return 0.0f;
    }
    const RPGCharacterInfo& info = *party(c);
    const int32_t maximum = info.maxHP();
    // A maximum of 0 has no rate: 0 rather than a value that is not finite.
    return maximum == 0 ? 0.0f : static_cast<float>(double(info.hp_) / double(maximum));
}

// The lowest-numbered available member with HP above 0, or -1 when there is none.
int32_t RPGCharacterInfoManager::getLivingCharaID() {
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        const RPGCharacterInfo& info = *party(c);
        if (info.hp_ > 0 && info.available_ != 0) {
            return c;
        }
    }
    return -1;
}

// Clears buffs and conditions and sets HP and MP to the base alone: base 100 with accessory 20
// gives 100. Effects still active in MagicManager would write their buffs again on the next pass,
// so they have to be reset there as well.
void RPGCharacterInfoManager::resetPartyStatus() {
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        RPGCharacterInfo& info = *party(c);
        info.hp_ = info.hpBase_;
        info.mp_ = info.mpBase_;
        info.hpBuff_ = info.mpBuff_ = info.strBuff_ = info.defBuff_ = info.aglBuff_ = info.luckyBuff_ = 0;
        info.speedBuff_ = 0.0;
        info.strTmpBuff_ = info.defTmpBuff_ = info.aglTmpBuff_ = info.luckyTmpBuff_ = 0;
        info.speedTmpBuff_ = 0.0;
        info.noMove_ = info.dotState_ = info.dotValue_ = info.guardTerm_ = 0;
        info.keepRate_ = 0.0f;
    }
    // The same neutral values that MagicManager::endEffect writes.
    addExpRate_ = addMoneyRate_ = 1.0;
    keepCrystal_ = 0;
}

// Refills HP and MP with accessories counted, so base 100 with accessory 20 gives 120. Unlike
// resetPartyStatus, it leaves buffs and conditions in place.
void RPGCharacterInfoManager::recoverPartyStatus() {
    for (int32_t c = 1; c < kRpgCharacters; ++c) {
        RPGCharacterInfo& info = *party(c);
        info.hp_ = rpg_int::add(info.hpBase_, info.hpAcs_);
        info.mp_ = rpg_int::add(info.mpBase_, info.mpAcs_);
    }
    addExpRate_ = addMoneyRate_ = 1.0;
    keepCrystal_ = 0;
}
