#pragma once
// The role-playing state: story progress (chapter, location, chapter flags),
// the party's common values and one stats record per character.
//
// Two singletons hold it, created by the game initialisation in this order
// and released at shutdown: the character manager `rpgCharacterInfoManager`
// (which owns the party state) and the story progress `rpgGameInfo`. Both
// live for the whole run; characters, groups, level records and flags appear
// on first use and are never removed, so a record handed out stays valid
// while its manager lives.
//
// Lookups never fail: reading a flag, character, level record or
// availability entry that does not exist yet yields 0 or a default record
// and leaves the entry in place (so that it is saved from then on). Indexes
// into the fixed tables (character 0..19, action slots [5][5], accessory
// slots 0..2, levels 0..999, magic kinds 0..2, money digits 0..31) come from
// scripts: an index out of range reads 0 and writes nothing.
//
// The character manager is also the money commands' party control and the
// system variables' view of the characters ("_my...").
//
// Every method binds to one script method of the classes "CharacterInfo",
// "CharacterInfoManager", "PartyCommonInfo" and "RPGGameInfo".
//
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Src/objects/object_services.h"
#include "Src/progress/int_map.h"
#include "Src/runtime/command_targets.h"
#include "Src/runtime/system_variable_sources.h"
#include "Src/runtime/uint128.h"

inline constexpr int32_t kRpgCharacters = 20;   // ids 0..19 of the per-character tables
inline constexpr int32_t kRpgLevels = 1000;     // levels 0..999 of the experience tables
inline constexpr int32_t kMagicKinds = 3;
inline constexpr int32_t kActionSlots = 5;      // [5][5] per character
inline constexpr int32_t kAccessorySlots = 3;
inline constexpr int32_t kMoneyDigits = 32;
inline constexpr int32_t kPartyGroup = 1;
// The level of a character record when it is made.
inline constexpr int32_t kNewCharacterLevel = 1;
inline constexpr int32_t kEnemyGroup = 2;

class RPGCharacterInfoManager;

// 32-bit two's-complement arithmetic, the way the scripts' ints wrap, and
// the index checks of the fixed tables.
namespace rpg_int {
inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline bool isCharacter(int32_t c) { return c >= 0 && c < kRpgCharacters; }
inline bool isLevel(int32_t level) { return level >= 0 && level < kRpgLevels; }
}  // namespace rpg_int

// Decimal digit n of value, (value / 10^n) mod 10 with truncating division;
// n of 0 or less gives the units. A negative value gives negative digits.
int32_t getNumFig(int32_t n, int32_t value);
// The number of decimal digits of value: 1 when value / 10 is 0.
int32_t getFigure(int32_t value);

// The flags of one chapter.
struct RPGChapterFlag {
    IntMap flags_;
};

// Story progress; the party state derives from it for a save's header.
class RPGGameInfo {
public:
    // The chapter's flags, inserted empty when missing.
    RPGChapterFlag& getOrCreateChapterFlag(int32_t chapter);
    void setChapterFlag(int32_t chapter, int32_t no, int32_t value);
    void addChapterFlag(int32_t chapter, int32_t no, int32_t delta);
    // 0 for a flag never set; the read inserts it, so it is saved.
    int32_t getChapterFlag(int32_t chapter, int32_t no);
    // The script setter: the standard-output line, then setChapterFlag.
    void setChapterFlagLogged(int32_t chapter, int32_t no, int32_t value);
    // The script reset: the standard-output line, then no chapter at all.
    void resetAllFlag();
    void clearChapterFlags() { chapterFlags_.clear(); }
    int32_t totalFlagCount() const;

    int32_t getChapter() const { return chapter_; }
    void setChapter(int32_t chapter) { chapter_ = chapter; }
    int32_t getLocation() const { return location_; }
    void setLocation(int32_t location) { location_ = location; }

    IntSharedMap<RPGChapterFlag> chapterFlags_;
    int32_t chapter_ = 1;
    int32_t location_ = 0;
    // Header of a save; only the party's copy uses them.
    int32_t playSeconds_ = 0;
    int32_t saveDate_ = 0;  // yyyymmdd
    int32_t saveTime_ = 0;  // hhmm
    int32_t dateCount_ = 0;
};

// The standard-output lines of flag changes and resets.
inline constexpr const char* kFlagResetLine = "全フラグをリセットしました";
inline constexpr const char* kFlagSetPrefix = "フラグ設定 Chapter";

// The party's common state.
class RPGPartyCommonInfo : public RPGGameInfo {
public:
    RPGPartyCommonInfo() { init(); }

    // pow10_, money 0 with its digits, level/wmagic/exp 0, affection 0,
    // partners 1, action slots of characters 1..19 -1, staged exp 0.
    void init();

    // ---- Money (128-bit; the figure counts up to 32 digits) -------------
    const UInt128& money() const { return money_; }
    uint32_t getMoney() const { return money_.w[0]; }
    int32_t getMoneyFig() const { return moneyFigure_; }
    // n clamped to 0..31.
    int32_t getMoneyNumFig(int32_t n) const;
    // Stores the value and rebuilds the digits; returns the figure.
    int32_t setMoneyValue(const UInt128& value);
    void setMoney(int32_t v) { setMoneyValue(UInt128(static_cast<uint32_t>(v))); }
    void mulMoney(int32_t f);
    // Adds an unsigned 32-bit amount with carry (item pickups, scripts).
    void addMoneyValue(uint32_t amount);
    void addMoney(int32_t a) { addMoneyValue(static_cast<uint32_t>(a)); }
    void subMoney(int32_t a);

    // ---- Party level, experience, magic gauge ---------------------------
    int32_t getLevel() const { return level_; }
    void setLevel(int32_t v) { level_ = v; }
    int32_t getExp() const { return exp_; }
    void setExp(int32_t v) { exp_ = v; }
    void addExp(int32_t a) { exp_ = rpg_int::add(exp_, a); }
    int32_t getWMagic() const { return wmagic_; }
    // Clamped to 0 .. the global variable "maxwmagic" (truncated).
    void setWMagic(int32_t value);
    void addWMagic(int32_t delta);

    // ---- Tables indexed by scripts ---------------------------------------
    void setActionSlot(int32_t c, int32_t a, int32_t b, int32_t v);
    int32_t getActionSlot(int32_t c, int32_t a, int32_t b) const;
    void resetMagicAvailable();
    void setMagicAvailable(int32_t c, int32_t kind, int32_t magic, int32_t v);
    int32_t getMagicAvailable(int32_t c, int32_t kind, int32_t magic);
    void setFukuroAvailable(int32_t item, int32_t v) { fukuroAvailable_[item] = v; }
    int32_t getFukuroAvailable(int32_t item) { return fukuroAvailable_[item]; }
    void setAccessory(int32_t c, int32_t slot, int32_t id);
    int32_t getAccessory(int32_t c, int32_t slot) const;
    void resetAccessoryAvailable();
    void setAccessoryAvailable(int32_t c, int32_t acc, int32_t v);
    int32_t getAccessoryAvailable(int32_t c, int32_t acc);

    // ---- Affection ---------------------------------------------------------
    int32_t getLove(int32_t c, int32_t p) const;
    int32_t getLoveBase(int32_t c, int32_t p) const;
    int32_t getLoveAcs(int32_t c, int32_t p) const;
    // Clamped to 0..99, stored in [c][p] and [p][c], then the partners of
    // the available characters are recomputed.
    void setLoveBase(int32_t c, int32_t p, int32_t v);
    void addLoveBase(int32_t c, int32_t p, int32_t d);
    void setLoveAcs(int32_t c, int32_t p, int32_t v);
    void addLoveAcs(int32_t c, int32_t p, int32_t d);
    int32_t getLoverID(int32_t c) const;
    void calcAvailableLover();
    void resetTmpLove();
    void setTmpLove(int32_t c, int32_t p, int32_t v);
    void addTmpLove(int32_t c, int32_t p, int32_t d);
    int32_t getTmpLoverID(int32_t c) const;
    void calcTmpLover();

    using Table20 = std::array<std::array<int32_t, kRpgCharacters>, kRpgCharacters>;

    std::array<UInt128, kMoneyDigits> pow10_{};
    std::array<int32_t, kMoneyDigits> moneyDigits_{};
    int32_t moneyFigure_ = 1;
    UInt128 money_;
    int32_t level_ = 0;
    int32_t wmagic_ = 0;
    int32_t exp_ = 0;
    int32_t difficulty_ = 0;
    std::array<std::array<std::array<int32_t, kActionSlots>, kActionSlots>, kRpgCharacters> actionSlots_{};
    std::array<std::array<int32_t, kAccessorySlots>, kRpgCharacters> accessories_{};
    Table20 loveBase_{};
    Table20 loveAcs_{};
    Table20 tmpLove_{};
    std::array<int32_t, kRpgCharacters> tmpLoverId_{};
    std::array<int32_t, kRpgCharacters> loverId_{};
    std::array<std::array<IntMap, kRpgCharacters>, kMagicKinds> magicAvailable_;
    IntMap fukuroAvailable_;
    std::array<IntMap, kRpgCharacters> accessoryAvailable_;
    std::array<int32_t, kRpgCharacters> savedExp_{};
    std::array<int32_t, kRpgCharacters> savedAvailable_{};
    // The manager whose characters calcAvailableLover asks; null for the
    // copies that save-slot descriptions hold.
    RPGCharacterInfoManager* owner_ = nullptr;

private:
    void storeLove(Table20& table, int32_t c, int32_t p, int32_t v);
};

// The stats of one character; the same record serves as a level record.
// It is the character record that objects link to (their vital is its HP).
class RPGCharacterInfo final : public CharacterRecord {
public:
    // Sums of parts wrap as 32-bit ints.
    int32_t maxHP() const { return sum3(hpBase_, hpAcs_, hpBuff_); }
    int32_t maxMP() const { return sum3(mpBase_, mpAcs_, mpBuff_); }
    int32_t strCurr() const { return sum3(strBase_, strAcs_, strBuff_); }
    int32_t defCurr() const { return sum3(defBase_, defAcs_, defBuff_); }
    int32_t aglCurr() const { return sum3(aglBase_, aglAcs_, aglBuff_); }
    double speedCurr() const { return speedAcs_ + speedBase_ + speedBuff_; }

    // Current HP and MP changes, each lowered to the maximum afterwards.
    void setHP(int32_t v);
    void mulHP(int32_t f);
    void addHP(int32_t d);
    void subHP(int32_t d);  // no lower bound
    void setMP(int32_t v);
    void mulMP(int32_t f);
    void addMP(int32_t d);
    void subMP(int32_t d);  // 0 when d exceeds the MP

    // CharacterRecord.
    int32_t hitPoints() const override { return hp_; }
    void setHitPoints(int32_t hp) override { hp_ = hp; }
    int32_t maxHitPoints() const override { return maxHP(); }
    int32_t damageOverTime() const override { return dotValue_; }
    double speed() const override { return speedCurr(); }

    int32_t level_ = kNewCharacterLevel;
    int32_t hp_ = 0, hpBase_ = 0, hpAcs_ = 0, hpBuff_ = 0;
    int32_t mp_ = 0, mpBase_ = 0, mpAcs_ = 0, mpBuff_ = 0;
    int32_t strBase_ = 0, defBase_ = 0, aglBase_ = 0, lucky_ = 0;
    double speedBase_ = 1.0;
    int32_t strTmpBuff_ = 0, defTmpBuff_ = 0;
    double speedTmpBuff_ = 0.0;
    int32_t aglTmpBuff_ = 0, luckyTmpBuff_ = 0;
    int32_t strAcs_ = 0, defAcs_ = 0, aglAcs_ = 0, luckyAcs_ = 0;
    double speedAcs_ = 0.0;
    int32_t strBuff_ = 0, defBuff_ = 0, aglBuff_ = 0, luckyBuff_ = 0;
    double speedBuff_ = 0.0;
    int32_t semiAutoOn_ = 0, autoSightRange_ = 800, autoWait_ = 60;
    int32_t exp_ = 0;
    int32_t available_ = 0;
    // Both the move lock and the attack lock (one flag).
    int32_t noMove_ = 0;
    int32_t dotState_ = 0, dotValue_ = 0;
    float keepRate_ = 0.0f;
    int32_t guardTerm_ = 0;

private:
    static int32_t sum3(int32_t a, int32_t b, int32_t c) { return rpg_int::add(rpg_int::add(a, b), c); }
};

struct RPGCharacterInfoGroup {
    // The pointer stored for an id (an empty slot is inserted when missing).
    std::shared_ptr<RPGCharacterInfo>& getInfo(int32_t id) { return infos_[id]; }
    IntSharedMap<RPGCharacterInfo> infos_;
};

class RPGCharacterInfoManager final : public PartyControl, public CharacterView {
public:
    RPGCharacterInfoManager();

    RPGPartyCommonInfo& getPartyCommonInfo() { return *party_; }
    // The party's money (`addmoney`).
    UInt128 money() const override { return party_->money(); }
    void setMoneyValue(const UInt128& money) override { party_->setMoneyValue(money); }

    // The record of (group, id), created with its group when missing; never
    // null. A hit allocates nothing.
    RPGCharacterInfo* getCharacterInfo(int32_t group, int32_t id) override;
    // The stats of a record of this manager; false for any other record.
    bool readStats(const CharacterRecord& record, CharacterStats& out) const override;
    int32_t selectedParty() const override { return selectedPartyChara_; }
    // The record if it exists; creates nothing.
    RPGCharacterInfo* findCharacterInfo(int32_t group, int32_t id);
    // The party character c (group 1).
    RPGCharacterInfo* party(int32_t c) { return getCharacterInfo(kPartyGroup, c); }
    // The level record (c, level), created when missing.
    RPGCharacterInfo* levelRecord(int32_t c, int32_t level);
    // The script method: also stores the level into the record's level_;
    // null for a character outside 0..19 or a level outside 0..999.
    RPGCharacterInfo* getCharacterLevelInfo(int32_t c, int32_t level);

    int32_t getAvailableID(int32_t key) { return ++idCounters_[key]; }
    // Rebuilds the indirect list: 0, then the group's ids in map order.
    int32_t getCharacterInfoNum(int32_t group);
    // The record of the group's id at position n, or null.
    RPGCharacterInfo* getCharacterInfoInDirect(int32_t group, int32_t n);
    int32_t getCharacterIDInDirect(int32_t n) const;
    void setSelectedPartyChara(int32_t c) { selectedPartyChara_ = c; }
    int32_t getSelectedPartyChara() const { return selectedPartyChara_; }

    // ---- Levels and experience ---------------------------------------------
    void setLevelExp(int32_t c, int32_t level, int32_t exp);
    int32_t getLevelExp(int32_t c, int32_t level) const;
    int32_t checkOneCharacterLevel(int32_t c);
    void checkAllLevels();
    void forceOneCharacterLevel(int32_t c, int32_t level);
    void syncCharacterLevelInfo();
    // Raises the level while the experience passes the thresholds, then
    // stores the experience still needed (0 at level 1000 and above, where
    // no threshold exists).
    void calcNextExp(int32_t c);
    int32_t getNextExp(int32_t c) const;
    int32_t getNextExpFig(int32_t c) const { return getFigure(getNextExp(c)); }
    int32_t getNextExpNumFig(int32_t c, int32_t n) const { return getNumFig(n, getNextExp(c)); }
    // The done part of the current level's span; 0 outside levels 1..998
    // and when the span is empty.
    float getToNextRate(int32_t c);
    void addExp(int32_t amount);
    void setExp(int32_t value);
    // Mean level of the available party characters (1 when none is).
    int32_t getAverageLevel();

    // ---- Party status ----------------------------------------------------------
    // HP over maximum HP of party character c; 0 for a maximum of 0 (no
    // rate) and for c outside 0..19.
    float getHPRate(int32_t c);
    int32_t isCharacterAvailable(int32_t c) { return rpg_int::isCharacter(c) ? party(c)->available_ : 0; }
    int32_t isCharacterAlive(int32_t c) { return rpg_int::isCharacter(c) && party(c)->hp_ > 0 ? 1 : 0; }
    int32_t getLivingCharaID();
    void resetPartyStatus();
    void recoverPartyStatus();

    double getAddExpRate() const { return addExpRate_; }
    void setAddExpRate(double rate) { addExpRate_ = rate; }
    double getAddMoneyRate() const { return addMoneyRate_; }
    void setAddMoneyRate(double rate) { addMoneyRate_ = rate; }
    int32_t getKeepCrystal() const { return keepCrystal_; }
    void setKeepCrystal(int32_t v) { keepCrystal_ = v; }

    // The group, or null; creates nothing.
    RPGCharacterInfoGroup* findGroup(int32_t group);

    std::unique_ptr<RPGPartyCommonInfo> party_;
    IntSharedMap<RPGCharacterInfoGroup> groups_;
    IntSharedMap<RPGCharacterInfoGroup> levelGroups_;
    IntMap idCounters_;
    std::vector<std::array<int32_t, kRpgLevels>> levelExp_;  // [20][1000]
    std::array<int32_t, kRpgCharacters> nextExp_{};
    int32_t selectedPartyChara_ = 0;
    std::vector<int32_t> indirectIds_;
    double addExpRate_ = 1.0;
    double addMoneyRate_ = 1.0;
    int32_t keepCrystal_ = 0;

private:
    RPGCharacterInfoGroup& group(IntSharedMap<RPGCharacterInfoGroup>& groups, int32_t id);
    // The character group `id`, created when missing (the party's from the
    // room made for it at construction).
    RPGCharacterInfoGroup& characterGroup(int32_t id);
    // The party group and its records 0..19, made with the manager and
    // handed over by the lookup that first creates each, so that creating
    // them (an enemy's defeat reads the whole party) takes nothing from
    // the heap in a frame. A slot is empty once its record is in the map.
    std::shared_ptr<RPGCharacterInfoGroup> sparePartyGroup_;
    std::array<std::shared_ptr<RPGCharacterInfo>, kRpgCharacters> sparePartyRecords_;
    // Raises c's level from L while E reaches the thresholds (step 3 of the
    // level-up); returns the final level.
    int32_t raiseLevel(RPGCharacterInfo& info, int32_t c, int32_t level, int32_t exp);
    void copyLevelStats(RPGCharacterInfo& info, const RPGCharacterInfo& record);
};

// The singletons; null before the game initialisation and after release.
extern RPGCharacterInfoManager* rpgCharacterInfoManager;
extern RPGGameInfo* rpgGameInfo;
