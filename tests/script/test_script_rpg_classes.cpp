// The role-playing, magic and database classes as scripts see them:
// CharacterInfoManager, PartyCommonInfo, RPGGameInfo, RPGSaveDataInfo,
// MagicManager, DBManager and DBResult.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/rpg_script_fixture.h"

namespace {

using ScriptRpgClasses = RpgScriptTest;

// Drives the role-playing, magic and database bindings from Lua and checks the outcome on both
// sides. A test prepares engine records directly, runs a script through the fixture's run(), then
// reads Lua globals back with number() and text() or looks at the engine objects behind the
// bindings. Lua globals outlive a single run(), so later scripts and tables reuse variables such
// as m and p. A table of these rows is evaluated from top to bottom against the same state, so a
// row with side effects decides what the rows below it see.
struct Case {
    const char* expression;  // Lua evaluated after the set-up
    double expected;
};

// Runs `setup`, then each expression as `v = <expression>`.
#define EXPECT_CASES(setup, cases)                                       \
    do {                                                                 \
        run(setup);                                                      \
        for (const Case& c : cases) {                                    \
            run(std::string("v = ") + c.expression);                     \
            EXPECT_DOUBLE_EQ(number("v"), c.expected) << c.expression;   \
        }                                                                \
    } while (0)

// The order of the first three rows matters, because getAvailableID counts up on each call:
// argument 3 gives 1 and then 2, while argument 4 starts at 1 again, so the counters are separate.
// The rate of character 1 is 30 / 120 = 0.25.
TEST_F(ScriptRpgClasses, CharacterManagerCountersRatesAndLife) {
    character(1).hpBase_ = 120;
    character(1).hp_ = 30;
    character(2).hp_ = 0;
    // HP above zero with a maximum of zero separates the two readers: the rate is 0, yet the
    // character counts as alive.
    character(3).hp_ = 7;
    character(3).hpBase_ = 0;  // maximum HP 0: no rate
    const Case cases[] = {
        {"m:getAvailableID(3)", 1},   {"m:getAvailableID(3)", 2},  {"m:getAvailableID(4)", 1},
        {"m:getHPRate(1)", 0.25},     {"m:getHPRate(3)", 0},       {"m:isCharacterAlive(1)", 1},
        {"m:isCharacterAlive(2)", 0}, {"m:isCharacterAlive(3)", 1},
    };
    EXPECT_CASES("m = GetCharacterInfoManager()", cases);
}

TEST_F(ScriptRpgClasses, LevelChecksReturnNothingAndTheirEffectReadsBack) {
    RPGCharacterInfo& hero = character(1);
    hero.available_ = 1;
    hero.level_ = 1;
    hero.exp_ = 150;
    // Experience 150 lies past the 100 set for level 1 and short of the 200 set for level 2, so
    // the check has to raise the hero by exactly one level.
    rpgCharacterInfoManager->setLevelExp(1, 1, 100);
    rpgCharacterInfoManager->setLevelExp(1, 2, 200);
    // Gives level 2 a base HP of its own, so the test can see that the level's values reach the
    // hero's record and not just the level number.
    rpgCharacterInfoManager->getCharacterLevelInfo(1, 2)->hpBase_ = 55;
    // The level check comes before the experience calls, because the expected remainder is counted
    // from the new level: 200 - 150 = 50. That number has two digits, and digit 1, counted from
    // the ones place, is 5. Assigning a call that returns nothing leaves nil in a, b and c.
    run("m = GetCharacterInfoManager() a = m:checkOneCharacterLevel(1) b = m:calcNextExp(1) "
        "c = m:correctNextExp(1) level = m:getCharacterInfo(1, 1):getLevel() nextExp = m:getNextExp(1) "
        "fig = m:getNextExp_Fig(1) d1 = m:getNextExp_NumFig(1, 1)");
    EXPECT_EQ(text("a"), "nil");
    EXPECT_EQ(text("b"), "nil");
    EXPECT_EQ(text("c"), "nil");
    EXPECT_EQ(number("level"), 2.0);
    EXPECT_EQ(hero.hpBase_, 55);
    EXPECT_EQ(number("nextExp"), 50.0);
    EXPECT_EQ(number("fig"), 2.0);
    EXPECT_EQ(number("d1"), 5.0);
}

TEST_F(ScriptRpgClasses, ReferencesAreTheEngineRecordsAndAbsentRecordsAreNil) {
    // Writes through references obtained from the manager and then reaches the same character
    // again by position. Position 1 gives id 4, so the level read through r1 must be the 12
    // written through c.
    run("m = GetCharacterInfoManager() c = m:getCharacterInfo(1, 4) c:setLevel(12) "
        "l = m:getCharacterLevelInfo(4, 30) l:setMaxBaseHP(77) p = m:getPartyCommonInfo() p:setLevel(5) "
        "n = m:getCharacterInfoNum(1) first = m:getCharacterInfoInDirect(1, 0) "
        "id1 = m:getCharacterIDInDirect(1) r1 = m:getCharacterInfoInDirect(1, 1) lv = r1:getLevel() "
        "same = rawequal(m:getCharacterInfo(1, 4), c)");
    EXPECT_EQ(character(4).level_, 12);
    EXPECT_EQ(rpgCharacterInfoManager->levelRecord(4, 30)->hpBase_, 77);
    // Writing the base HP must leave the record's own level number as it was.
    EXPECT_EQ(rpgCharacterInfoManager->levelRecord(4, 30)->level_, 30);
    EXPECT_EQ(party().level_, 5);
    EXPECT_EQ(number("n"), 2.0) << "position 0, then the group's one id";
    EXPECT_EQ(text("first"), "nil") << "position 0 holds id 0, which the group does not hold";
    EXPECT_EQ(number("id1"), 4.0);
    EXPECT_EQ(number("lv"), 12.0);
}

// The rows build on each other, since the setters inside them leave their amount for the readers
// that follow. A Lua -1 enters as 4294967295, which has 10 digits and a 4 in front. Taking 1 from
// 0 wraps to 2^128 - 1, whose last digit is 5. That number has 39 digits, but the digit count
// stops at 32 and the digit index is held within 0 to 31. Multiplying 7 by -1 gives 7 * 4294967295
// = 30064771065, so 11 digits.
TEST_F(ScriptRpgClasses, MoneyIsUnsigned128BitWithDigits) {
    const Case cases[] = {
        {"(function() p:setMoney(-1) return p:getMoney_Fig() end)()", 10},
        {"p:getMoney_NumFig(9)", 4},
        {"(function() p:setMoney(0) p:subMoney(1) return p:getMoney_NumFig(0) end)()", 5},
        {"p:getMoney_NumFig(40)", 6},  // digit 31 of 2^128 - 1
        {"p:getMoney_NumFig(-3)", 5},  // digit 0
        {"p:getMoney_Fig()", 32},
        {"(function() p:setMoney(7) p:mulMoney(-1) return p:getMoney_Fig() end)()", 11},
        {"(function() p:setMoney(-1) p:addMoney(1) return p:getMoney() end)()", 0},
    };
    EXPECT_CASES("p = GetCharacterInfoManager():getPartyCommonInfo()", cases);
    // The last row left 4294967295 + 1 here. Its getMoney() answered 0 because scripts receive the
    // low 32 bits, while the stored amount keeps the carry.
    EXPECT_EQ(party().money(), UInt128(1ull << 32));
    run("p:setMoney(-1)");
    EXPECT_EQ(party().money(), UInt128(4294967295ull));
    run("p:setMoney(0) p:subMoney(1)");
    // The borrow has to run through all four 32-bit words, not just the lowest.
    EXPECT_EQ(party().money(), UInt128(~0u, ~0u, ~0u, ~0u));
}

TEST_F(ScriptRpgClasses, AffectionIsClampedAndSymmetric) {
    character(2).available_ = 1;
    character(5).available_ = 1;
    // Each call names a pair in one order, and the checks read the other order too. The amounts
    // are chosen to hit the limits: 150 is above the upper one, and the negative ones show which
    // tables accept values below zero.
    run("p = GetCharacterInfoManager():getPartyCommonInfo() p:setLoveBase(2, 5, 150) "
        "p:addTmpLove(3, 5, -4) p:setLoveAcs(2, 5, -3) p:addLoveBase(7, 8, -10)");
    EXPECT_EQ(party().loveBase_[2][5], 99);
    EXPECT_EQ(party().loveBase_[5][2], 99);
    // The script calls no calcAvailableLover, so setting the base affection must by itself leave
    // both characters with each other's id.
    EXPECT_EQ(party().loverId_[2], 5);
    EXPECT_EQ(party().loverId_[5], 2);
    // Temporary affection may go negative, unlike the base and accessory values, which stop at 0.
    EXPECT_EQ(party().tmpLove_[3][5], -4);
    EXPECT_EQ(party().tmpLove_[5][3], -4);
    EXPECT_EQ(party().loveAcs_[2][5], 0);
    EXPECT_EQ(party().loveBase_[8][7], 0);
    const Case cases[] = {
        {"p:getLove(5, 2)", 99}, {"p:getLoverID(2)", 5}, {"p:getLoveBase(2, 5)", 99}, {"p:getTmpLoverID(3)", 0},
    };
    // The set-up is empty because p is still the global assigned by the script above.
    EXPECT_CASES("", cases);
}

TEST_F(ScriptRpgClasses, ChapterFlagsAndTheirOutputLines) {
    captureOutput();
    // Setting a flag stores 1 and adding brings it to 1 + 4 = 5.
    run("g = GetRPGGameInfo() g:setChapterFlag(2, 10, 1) g:addChapterFlag(2, 10, 4) v = g:getChapterFlag(2, 10) "
        "g:setChapter(3) c = g:getChapter() g:setLocation(8) l = g:getLocation()");
    // Compared as a whole, so this also shows that adding to a flag, reading it and setting the
    // chapter or location print nothing.
    EXPECT_EQ(output(), "フラグ設定 Chapter2 No.10 = 1\n");
    EXPECT_EQ(number("v"), 5.0);
    EXPECT_EQ(number("c"), 3.0);
    EXPECT_EQ(number("l"), 8.0);
    // Starts a fresh capture, so that the next comparison holds the reset's line alone.
    captureOutput();
    run("g:resetAllFlag() v = g:getChapterFlag(2, 10)");
    EXPECT_EQ(output(), "全フラグをリセットしました\n");
    EXPECT_EQ(number("v"), 0.0);
}

// The digit readers count from 0 at the ones place. The Fig readers of a save slot give the index
// of the highest digit and not the number of digits: level 7 gives 0, and 1500000000 gives 9. This
// differs from getMoney_Fig, which answers 10 for a ten-digit amount. In the date 20110601, year
// digit 3 is 2, month digit 0 is 6 and day digit 0 is 1.
TEST_F(ScriptRpgClasses, SaveSlotDescriptionDigits) {
    RPGSaveDataInfo& slot = *rpgSaveManager->getSaveDataInfo(3);
    slot.level_ = 7;
    slot.exp_ = 1500000000;
    slot.saveDate_ = 20110601;
    slot.saveTime_ = 1942;
    // A negative amount must not upset the digit count, which is expected to be 0.
    slot.crystal_ = -5;
    // Called for its effect and not for its answer, which is dropped: the next line dereferences
    // chapterFlags_[4].
    slot.getChapterFlag(4, 2);
    slot.chapterFlags_[4]->flags_[2] = 9;
    const Case cases[] = {
        {"s:getLevel(0)", 7},          {"s:getLevel(1)", 0},          {"s:getLevelFig()", 0},
        {"s:getExpFig()", 9},          {"s:getExp(9)", 1},            {"s:getExp(10)", 0},
        {"s:getExp(11)", 0},           {"s:getExp(-1)", 0},           {"s:getSaveDateMM(0)", 6},
        {"s:getSaveDateMM(1)", 0},     {"s:getSaveDateYYYY(3)", 2},   {"s:getSaveDateDD(0)", 1},
        {"s:getSaveTimeHH(1)", 1},     {"s:getSaveTimeMM(0)", 2},     {"s:getCrystalFig()", 0},
        {"s:getChapterFlag(4, 2)", 9}, {"s:getChapterFlag(11, 2)", 0}, {"s:getChapterFlag(-1, 2)", 0},
    };
    EXPECT_CASES("s = GetSaveDataInfo(3)", cases);
    // A slot number outside the table gives nil instead of an object.
    run("out = GetSaveDataInfo(100)");
    EXPECT_EQ(text("out"), "nil");
}

TEST_F(ScriptRpgClasses, MagicCreatorsTable) {
    // One creator call with the record it must leave behind. The id picks the slot within the
    // target, and creators that act on the same quantity share it: StrMul, StrAdd, StrRevMul and
    // StrSub all use id 4 and differ in op alone.
    struct Creator {
        const char* call;  // on m, target 2 (value 1.5 and frames 300 where taken)
        MagicSide side;
        int32_t op, mode, id;
    };
    const MagicSide party = MagicSide::Party;
    const MagicSide enemy = MagicSide::Enemy;
    // The mode follows from the duration argument where there is one: 300 frames gives 0, while 0
    // or a negative count gives 2. The HP and MP Add and Sub calls take no duration and get mode
    // 1.
    const Creator creators[] = {
        {"createMagicPartyStrMul(2, 1.5, 300)", party, 1, 0, 4},
        {"createMagicPartyDefMul(2, 1.5, 300)", party, 1, 0, 5},
        {"createMagicPartyAglMul(2, 1.5, 300)", party, 1, 0, 6},
        {"createMagicPartyStrAdd(2, 1.5, 300)", party, 0, 0, 4},
        {"createMagicPartyDefAdd(2, 1.5, 300)", party, 0, 0, 5},
        {"createMagicPartyAglAdd(2, 1.5, 300)", party, 0, 0, 6},
        {"createMagicPartyHPAdd(2, 1.5)", party, 0, 1, 0},
        {"createMagicPartyMPAdd(2, 1.5)", party, 0, 1, 1},
        {"createMagicPartyStrRevMul(2, 1.5, 300)", party, 3, 0, 4},
        {"createMagicPartyDefRevMul(2, 1.5, 300)", party, 3, 0, 5},
        {"createMagicPartyAglRevMul(2, 1.5, 300)", party, 3, 0, 6},
        {"createMagicPartyStrSub(2, 1.5, 300)", party, 2, 0, 4},
        {"createMagicPartyDefSub(2, 1.5, 300)", party, 2, 0, 5},
        {"createMagicPartyAglSub(2, 1.5, 300)", party, 2, 0, 6},
        {"createMagicPartyHPSub(2, 1.5)", party, 2, 1, 0},
        {"createMagicPartyMPSub(2, 1.5)", party, 2, 1, 1},
        {"createMagicPartyNoMove(2, 300)", party, 4, 0, 15},
        {"createMagicPartyDoT(2, 1.5, 300)", party, 4, 0, 10},
        {"createMagicPartyNoAttack(2, 300)", party, 4, 0, 18},
        {"createMagicPartyShield(2, 5)", party, kMagicOpBarrier, 2, 16},
        {"createMagicPartyForcefield(2, 5)", party, kMagicOpBarrier, 2, 17},
        {"createMagicPartyCrystalMul(2, 1.5, 300)", party, 1, 0, 19},
        {"createMagicPartyExpMul(2, 1.5, 0)", party, 1, 2, 9},
        {"createMagicPartyHPHeal(2, 1.5, 300)", party, 0, 0, 24},
        {"createMagicPartyMPHeal(2, 1.5, -1)", party, 0, 2, 20},
        {"createMagicPartyKeepCrystal(2, 1.5, 300)", party, 4, 0, 21},
        {"createMagicPartyGuard(2, 1.5, 300)", party, 4, 0, 22},
        {"createMagicPartyKeep(2, 1.5, 300)", party, 4, 0, 23},
        {"createMagicEnemyStrRevMul(2, 1.5, 300)", enemy, 3, 0, 4},
        {"createMagicEnemyDefRevMul(2, 1.5, 300)", enemy, 3, 0, 5},
        {"createMagicEnemyStrSub(2, 1.5, 300)", enemy, 2, 0, 4},
        {"createMagicEnemyDefSub(2, 1.5, 300)", enemy, 2, 0, 5},
        {"createMagicEnemySpeedRevMul(2, 1.5, 300)", enemy, 3, 0, 8},
    };
    for (const Creator& c : creators) {
        // The reset keeps rows apart. Without it a creator that did nothing could pass on an
        // effect left in the same slot by an earlier row.
        run("m = GetMagicManager() m:reset() m:" + std::string(c.call));
        const MagicEffect* effect = magicManager->slot(c.side, 2, c.id);
        // Fatal, because the checks below read through the pointer.
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->active_, 1) << c.call;
        EXPECT_EQ(effect->op_, c.op) << c.call;
        EXPECT_EQ(effect->mode_, c.mode) << c.call;
        EXPECT_EQ(effect->target_, 2) << c.call;
        // NoMove and NoAttack, ids 15 and 18, take a duration but no value, so theirs must be 0.
        // The two barrier calls take their strength, 5, as second argument, and the other rows
        // pass 1.5.
        const bool lock = c.id == 15 || c.id == 18;
        const bool barrier = c.op == kMagicOpBarrier;
        EXPECT_EQ(effect->value_, lock ? 0.0 : barrier ? 5.0 : 1.5) << c.call;
        // A one-step effect has a single update left, however it was created.
        if (c.mode == kMagicOneStep) {
            EXPECT_EQ(effect->remaining_, 1) << c.call;
        }
    }
}

// Follows effects from creation through one update to a reset. A duration of 0 means until
// cancelled and reads back as -1, while 300 frames read back as 5, one unit for 60 frames. Target
// 25 and effect 28 lie outside the tables, so their readers answer 0.
TEST_F(ScriptRpgClasses, MagicTimingReadersAndTheNextStep) {
    RPGCharacterInfo& hero = character(1);
    hero.hpBase_ = 100;
    hero.hp_ = 80;
    run("m = GetMagicManager() m:createMagicPartyCrystalMul(1, 2, 0) mode0 = m:getPartyMagicEffectTerm(1, 19) "
        "m:createMagicPartyCrystalMul(3, 2, 300) term = m:getPartyMagicEffectTerm(3, 19) "
        "m:createMagicPartyHPSub(1, 10) on = m:getPartyMagicEffectEnabled(1, 0) "
        "op = m:getPartyMagicEffectOp(1, 0) num = m:getPartyMagicEffectNum(1, 0) "
        "none = m:getPartyMagicEffectEnabled(25, 0) bad = m:getPartyMagicEffectEnabled(1, 28) "
        "m:createMagicEnemySpeedRevMul(4, 0.5, 60) eon = m:getEnemyMagicEffectEnabled(4, 8) "
        "eop = m:getEnemyMagicEffectOp(4, 8) enum = m:getEnemyMagicEffectNum(4, 8) "
        "m:setCalcOn(0) calc = m:getCalcOn()");
    EXPECT_EQ(magicManager->slot(MagicSide::Party, 1, 19)->mode_, kMagicUntilCancelled);
    EXPECT_EQ(number("mode0"), -1.0);
    EXPECT_EQ(magicManager->slot(MagicSide::Party, 3, 19)->mode_, kMagicTimed);
    EXPECT_EQ(number("term"), 5.0);
    const Case cases[] = {{"on", 1}, {"op", 2}, {"num", 10}, {"none", 0}, {"bad", 0},
                          {"eon", 1}, {"eop", 3}, {"enum", 0.5}, {"calc", 0}};
    EXPECT_CASES("", cases);
    // One step takes the 10 of the HPSub effect from the hero, 80 - 10 = 70. The script has
    // switched the calculation flag off by now, and the effect is applied all the same.
    magicManager->updateParty();
    EXPECT_EQ(hero.hp_, 70);
    EXPECT_EQ(magicManager->getMagicEffectEnabled(MagicSide::Party, 1, 0), 0) << "applied once, then ended";
    // A reset puts the calculation flag back to 1 and also ends the effect on slot 19, which would
    // otherwise last until cancelled.
    run("m:reset() calc = m:getCalcOn() on = m:getPartyMagicEffectEnabled(1, 19)");
    EXPECT_EQ(number("calc"), 1.0);
    EXPECT_EQ(number("on"), 0.0);
}

// Out of range, a reader answers 0 (nil for a record) and a writer changes
// nothing.
TEST_F(ScriptRpgClasses, IndexesOutsideTheFixedTables) {
    character(1).hp_ = 5;
    // The rows try negative indexes and indexes past the end in each position of the argument
    // list, since one valid index must not let a wrong one through.
    const Case readers[] = {
        {"p:getActionSlot(1, 5, 0)", 0},      {"p:getActionSlot(20, 0, 0)", 0},   {"p:getActionSlot(1, 0, -1)", 0},
        {"p:getAccessory(1, 3)", 0},          {"p:getAccessory(-1, 0)", 0},        {"p:getLove(20, 1)", 0},
        {"p:getLoveAcs(1, -1)", 0},           {"p:getLoverID(20)", 0},             {"p:getTmpLoverID(-1)", 0},
        {"p:getMagicAvailable(1, 3, 0)", 0}, {"p:getAccessoryAvailable(20, 1)", 0}, {"m:getNextExp(20)", 0},
        {"m:getHPRate(-1)", 0},               {"m:isCharacterAlive(20)", 0},       {"m:isCharacterAvailable(-2)", 0},
        {"m:getToNextRate(25)", 0},           {"m:getCharacterIDInDirect(-1)", 0}, {"m:getCharacterIDInDirect(99)", 0},
        {"g:getEnemyMagicEffectOp(20, 4)", 0}, {"g:getPartyMagicEffectNum(0, -1)", 0},
        {"g:getPartyMagicEffectTerm(-1, 0)", 0},
    };
    EXPECT_CASES("m = GetCharacterInfoManager() p = m:getPartyCommonInfo() g = GetMagicManager()", readers);
    // Taken before the writers run, so the tables can be compared as a whole afterwards: a stray
    // write to a neighbouring entry would show as well as one to the addressed entry.
    const auto actionSlots = party().actionSlots_;
    const auto accessories = party().accessories_;
    const auto loveBase = party().loveBase_;
    const auto loveAcs = party().loveAcs_;
    const auto tmpLove = party().tmpLove_;
    // Two calls in this run are valid on purpose, the enemy StrSub and the party HPSub on target
    // 1. They show that the manager still works after the rejected calls around them.
    run("p:setActionSlot(1, 5, 0, 9) p:setActionSlot(-1, 0, 0, 9) p:setAccessory(1, 3, 9) p:setAccessory(20, 0, 9) "
        "p:setLoveBase(20, 1, 9) p:addLoveAcs(1, 20, 9) p:setTmpLove(-1, 2, 9) p:addTmpLove(3, 20, 9) "
        "p:setMagicAvailable(1, -1, 0, 9) p:setAccessoryAvailable(20, 0, 9) m:setLevelExp(20, 1, 9) "
        "m:setLevelExp(1, 1000, 9) m:forceOneCharacterLevel(20, 3) m:forceOneCharacterLevel(1, 1000) "
        "m:checkOneCharacterLevel(-4) m:calcNextExp(20) g:createMagicPartyStrAdd(20, 1, 60) "
        "g:createMagicEnemyStrSub(1, 1, 60) g:createMagicPartyHPSub(1, 1) "
        "g:createMagicEnemyDefSub(-1, 1, 60) g:createMagicPartyShield(1, 28) "
        "r1 = m:getCharacterLevelInfo(20, 1) r2 = m:getCharacterLevelInfo(1, 1000) "
        "r3 = m:getCharacterLevelInfo(-1, 0) r4 = m:getCharacterInfoInDirect(1, 7) "
        "r5 = m:getCharacterInfoInDirect(1, -1)");
    EXPECT_EQ(party().actionSlots_, actionSlots);
    EXPECT_EQ(party().accessories_, accessories);
    EXPECT_EQ(party().loveBase_, loveBase);
    EXPECT_EQ(party().loveAcs_, loveAcs);
    EXPECT_EQ(party().tmpLove_, tmpLove);
    // The level and experience calls for ids 20 and -4 must not add a character record as a side
    // effect.
    EXPECT_EQ(rpgCharacterInfoManager->findCharacterInfo(1, 20), nullptr);
    EXPECT_EQ(rpgCharacterInfoManager->findCharacterInfo(1, -4), nullptr);
    // Character 1 exists, so here it is the level that is refused: forcing level 1000 leaves it at
    // 1.
    EXPECT_EQ(character(1).level_, 1);
    EXPECT_EQ(magicManager->getMagicEffectEnabled(MagicSide::Enemy, 1, 4), 1) << "in range: made";
    EXPECT_EQ(magicManager->getMagicEffectEnabled(MagicSide::Party, 1, 0), 1);
    magicManager->resetAll();
    for (const char* record : {"r1", "r2", "r3", "r4", "r5"}) {
        EXPECT_EQ(text(record), "nil") << record;
    }
}

// A statement that fails is reported through the return value, as false, and not as a script
// error. The insert into a table that was not created shows this with an open database, and the
// constructed manager shows it without one.
TEST_F(ScriptRpgClasses, DatabaseStatementsAnswerWhetherTheyRan) {
    captureOutput();
    run("d = GetDBManager() ok = d:Xtal_execSQL('CREATE TABLE results (stage INTEGER, score INTEGER)') "
        "ins = d:Xtal_execSQL('INSERT INTO results VALUES (1, 500)') "
        "bad = d:Xtal_execSQL('INSERT INTO missing VALUES (1)') "
        "own = DBManager():Xtal_execSQL('CREATE TABLE x (a)')");
    const std::string lines = output();
    EXPECT_EQ(text("ok"), "true");
    EXPECT_EQ(text("ins"), "true");
    EXPECT_EQ(text("bad"), "false");
    EXPECT_EQ(text("own"), "false") << "a constructed manager has no database";
    // The failing insert is echoed like the others, whereas the statement given to the manager
    // without a database leaves no line.
    EXPECT_EQ(lines,
              "CREATE TABLE results (stage INTEGER, score INTEGER)\n"
              "INSERT INTO results VALUES (1, 500)\n"
              "INSERT INTO missing VALUES (1)\n");
    captureOutput();
    // Works on the row inserted by the first script, through the d that script assigned. The rows
    // are read from the engine's manager, because the script side gets only whether the statement
    // ran.
    run("d:Xtal_execSQL('SELECT score FROM results WHERE stage = 1')");
    // Called to take the echoed statement out of the capture; the text itself is not needed.
    output();
    // Fatal, because the next line indexes the first row. The value comes back as text although
    // the column was declared INTEGER.
    ASSERT_EQ(dbManager->lastResult()->rows_.size(), 1u);
    EXPECT_EQ(dbManager->lastResult()->rows_[0].columns_[0].second, "500");
}

// Each constructor makes an object of its own, so the changes made through it must show up in the
// script's readers and leave the engine's shared objects at their starting values.
TEST_F(ScriptRpgClasses, ConstructedObjectsAreIndependent) {
    run("m = CharacterInfoManager() c = m:getCharacterInfo(1, 2) c:setLevel(40) p = m:getPartyCommonInfo() "
        "p:setMoney(12) g = RPGGameInfo() g:setChapter(9) s = RPGSaveDataInfo() sl = s:getLevel(0) "
        "mg = MagicManager() mg:createMagicPartyStrAdd(1, 3, 60) on = mg:getPartyMagicEffectEnabled(1, 4) "
        "pc = PartyCommonInfo() pc:setLoveBase(1, 2, 50) lb = pc:getLoveBase(2, 1)");
    EXPECT_EQ(rpgCharacterInfoManager->findCharacterInfo(1, 2), nullptr);
    EXPECT_TRUE(party().money().isZero());
    // The script set chapter 9 on its own object; the engine's keeps its initial 1.
    EXPECT_EQ(rpgGameInfo->chapter_, 1);
    // A newly constructed save slot starts at level 1, so its ones digit is 1.
    EXPECT_EQ(number("sl"), 1.0);
    EXPECT_EQ(number("on"), 1.0);
    EXPECT_EQ(magicManager->getMagicEffectEnabled(MagicSide::Party, 1, 4), 0);
    EXPECT_EQ(number("lb"), 50.0);
    // The manager goes with its holder; its records' references hold no
    // object from then on.
    run("m = nil p = nil");
    // Dropping the Lua variables does not destroy the manager by itself. The full collection does,
    // and it has to run before c is used again for the check to mean anything.
    runtime().collectFull();
    run("lv = c:getLevel() c:setLevel(3)");
    // Using a reference whose object is gone is not a script error: the getter answers 0 in place
    // of the 40 written earlier, and the setter does nothing.
    EXPECT_FALSE(runtime().hasPendingError());
    EXPECT_EQ(number("lv"), 0.0);
}

TEST_F(ScriptRpgClasses, MethodListsInRegistrationOrder) {
    // These lists fix the order as well as the names. A new binding has to be entered at the place
    // where it is registered, and the count in the class table below raised with it.
    const std::vector<std::string> manager = {
        "getCharacterInfo", "getCharacterLevelInfo", "getPartyCommonInfo", "getAvailableID",
        "getCharacterInfoNum", "getCharacterInfoInDirect", "getCharacterIDInDirect", "setSelectedPartyChara",
        "getSelectedPartyChara", "setLevelExp", "syncCharacterLevelInfo", "checkOneCharacterLevel",
        "forceOneCharacterLevel", "addExp", "setExp", "calcNextExp", "correctNextExp", "getNextExp",
        "getNextExp_Fig", "getNextExp_NumFig", "getToNextRate", "getHPRate", "getAverageLevel", "getAddExpRate",
        "setAddExpRate", "getAddMoneyRate", "setAddMoneyRate", "setKeepCrystal", "getKeepCrystal",
        "isCharacterAvailable", "isCharacterAlive", "getLivingCharaID"};
    const std::vector<std::string> party = {
        "init", "getMoney", "getMoney_Fig", "getMoney_NumFig", "setMoney", "mulMoney", "addMoney", "subMoney",
        "getLevel", "setLevel", "getLevel_Fig", "getLevel_NumFig", "getExp", "setExp", "getExp_Fig",
        "getExp_NumFig", "addExp", "getWMagic", "getWMagic_Fig", "getWMagic_NumFig", "setWMagic", "addWMagic",
        "setActionSlot", "getActionSlot", "resetMagicAvailable", "setMagicAvailable", "getMagicAvailable",
        "setFukuroAvailable", "getFukuroAvailable", "setAccessory", "getAccessory", "resetAccessoryAvailable",
        "setAccessoryAvailable", "getAccessoryAvailable", "getLove", "getLoveBase", "setLoveBase", "addLoveBase",
        "getLoveAcs", "setLoveAcs", "addLoveAcs", "getLoverID", "calcAvailableLover", "resetTmpLove",
        "setTmpLove", "addTmpLove", "getTmpLoverID", "calcTmpLover"};
    const std::vector<std::string> game = {"setChapter", "getChapter", "resetAllFlag", "setChapterFlag",
                                           "addChapterFlag", "getChapterFlag", "setLocation", "getLocation"};
    const std::vector<std::string> slot = {
        "getSaveDateYYYY", "getSaveDateMM", "getSaveDateDD", "getSaveTimeHH", "getSaveTimeMM", "getPlaytimeHH",
        "getPlaytimeMM", "getPlaytimeSS", "getLocation", "getLevel", "getDifficulty", "getExp", "getCrystal",
        "getLevelFig", "getExpFig", "getCrystalFig", "getEnabled", "getChapter", "getChapterFlag"};
    const std::vector<std::string> magic = {
        "reset", "setCalcOn", "getCalcOn", "createMagicPartyStrMul", "createMagicPartyDefMul",
        "createMagicPartyAglMul", "createMagicPartyStrAdd", "createMagicPartyDefAdd", "createMagicPartyAglAdd",
        "createMagicPartyHPAdd", "createMagicPartyMPAdd", "createMagicPartyStrRevMul", "createMagicPartyDefRevMul",
        "createMagicPartyAglRevMul", "createMagicPartyStrSub", "createMagicPartyDefSub", "createMagicPartyAglSub",
        "createMagicPartyHPSub", "createMagicPartyMPSub", "createMagicPartyNoMove", "createMagicPartyDoT",
        "createMagicPartyNoAttack", "createMagicPartyShield", "createMagicPartyForcefield",
        "createMagicPartyCrystalMul", "createMagicPartyExpMul", "cancelMagicPartyStrDown",
        "cancelMagicPartyDefDown", "cancelMagicPartyAglDown", "cancelMagicPartySpeedDown", "cancelMagicPartyStun",
        "cancelMagicPartyNoMove", "cancelMagicPartyDoT", "cancelMagicPartyNoAttack", "createMagicPartyHPHeal",
        "createMagicPartyMPHeal", "createMagicPartyKeepCrystal", "createMagicPartyGuard", "createMagicPartyKeep",
        "createMagicEnemyStrRevMul", "createMagicEnemyDefRevMul", "createMagicEnemyStrSub",
        "createMagicEnemyDefSub", "createMagicEnemySpeedRevMul", "getPartyMagicEffectEnabled",
        "getPartyMagicEffectOp", "getPartyMagicEffectNum", "getPartyMagicEffectTerm", "getEnemyMagicEffectEnabled",
        "getEnemyMagicEffectOp", "getEnemyMagicEffectNum"};
    const std::vector<std::string> db = {"Xtal_execSQL"};
    struct ClassList {
        const char* filed;
        const char* global;
        // A reference to one of the vectors above, which have to stay alive as long as the table
        // does.
        const std::vector<std::string>& names;
        size_t count;
    };
    const ClassList classes[] = {
        {script::kRPGCharacterInfoManagerClass, "CharacterInfoManager", manager, 32},
        {script::kRPGPartyCommonInfoClass, "PartyCommonInfo", party, 48},
        {script::kRPGGameInfoClass, "RPGGameInfo", game, 8},
        {script::kRPGSaveDataInfoClass, "RPGSaveDataInfo", slot, 19},
        {script::kMagicManagerClass, "MagicManager", magic, 51},
        {script::kDBManagerClass, "DBManager", db, 1},
    };
    for (const ClassList& c : classes) {
        // Checks the list written here against a separate number, so that a name dropped from both
        // the list and the binding is still noticed.
        EXPECT_EQ(c.names.size(), c.count) << c.filed;
        // Vector equality covers order, missing names and extra names in one comparison; the loop
        // below then asks the runtime for each name through the class id.
        EXPECT_EQ(methodNames(c.filed), c.names) << c.filed;
        const script::ClassId cls = script::scriptClass(c.filed);
        for (const std::string& name : c.names) {
            EXPECT_TRUE(runtime().hasMethod(cls, name)) << c.filed << ":" << name;
        }
    }
    // DBResult has no methods and no global name, only its constructor.
    EXPECT_TRUE(methodNames(script::kDBResultClass).empty());
    const script::ClassId result = script::scriptClass(script::kDBResultClass);
    // Fatal, because classInfo is asked about this id next.
    ASSERT_NE(result, script::kNoClass);
    EXPECT_NE(runtime().classInfo(result).create, nullptr);
    EXPECT_FALSE(runtime().hasLibraryName("DBResult"));
}

}  // namespace
