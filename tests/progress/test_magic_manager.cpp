// Magic effects: every edge case of the effect steps in one table.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Src/progress/magic_manager.h"
#include "Src/progress/rpg_state.h"

namespace {

// A fresh set of characters and the effects acting on them. The member order matters: characters
// must be built before magic and the two references that are initialised from it. Party target 1
// is hero and enemy target 0 is enemy, which the createMagic calls below rely on.
struct Fixture {
    RPGCharacterInfoManager characters;
    MagicManager magic{characters};
    RPGCharacterInfo& hero = *characters.getCharacterInfo(kPartyGroup, 1);
    RPGCharacterInfo& enemy = *characters.getCharacterInfo(kEnemyGroup, 0);

    // One step is a party pass followed by an enemy pass; effects are applied and their time runs
    // down in these passes, not in createMagic.
    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            magic.updateParty();
            magic.updateEnemy();
        }
    }
    const MagicEffect& party(int32_t id) const { return *magic.slot(MagicSide::Party, 1, id); }
};

// One row of the table: a name for failure messages and a body that gets its own Fixture.
struct EdgeCase {
    std::string name;
    std::function<void(Fixture&)> run;
};

}  // namespace

TEST(MagicManagerTest, EdgeCases) {
    const EdgeCase cases[] = {
        {"Mul 1.5 on strength 40 gives 20, then 0 at the end",
         [](Fixture& f) {
             f.hero.strBase_ = 40;
             // The arguments are side, operation, mode, effect id, target, frames and value. A
             // multiplier is stored as the difference to add to the base: 40 * 1.5 - 40 = 20. With
             // 2 frames, step 1 applies it and step 2 ends it and clears the buff.
             f.magic.createMagic(MagicSide::Party, kMagicOpMul, kMagicTimed, MagicManager::kStr, 1, 2, 1.5);
             f.steps(1);
             EXPECT_EQ(f.hero.strBuff_, 20);
             EXPECT_EQ(f.magic.getMagicEffectEnabled(MagicSide::Party, 1, MagicManager::kStr), 1);
             f.steps(1);
             EXPECT_EQ(f.hero.strBuff_, 0);
             EXPECT_EQ(f.magic.getMagicEffectEnabled(MagicSide::Party, 1, MagicManager::kStr), 0);
         }},
        {"RevMul 0.5 on enemy speed 1.0 gives 0.5 (current 1.5)",
         [](Fixture& f) {
             f.magic.createMagic(MagicSide::Enemy, kMagicOpRevMul, kMagicTimed, MagicManager::kSpeed, 0, 10, 0.5);
             f.steps(1);
             EXPECT_DOUBLE_EQ(f.enemy.speedBuff_, 0.5);
             // The buff is an amount on top of the base: 1.0 + 0.5 = 1.5.
             EXPECT_DOUBLE_EQ(f.enemy.speedCurr(), 1.5);
         }},
        {"calcOn 0 never ends a timed effect; with 1 it ends 120 steps later",
         [](Fixture& f) {
             // With calculation off the effect is still applied, but its step count and timer
             // stand still. The 500 steps therefore use up none of the 120 frames, and the full
             // time is still needed once it is on again.
             f.magic.setCalcOn(0);
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, MagicManager::kDef, 1, 120, 3);
             f.steps(500);
             EXPECT_EQ(f.party(MagicManager::kDef).active_, 1);
             EXPECT_EQ(f.party(MagicManager::kDef).steps_, 0);
             EXPECT_EQ(f.hero.defBuff_, 3);  // still applied
             f.magic.setCalcOn(1);
             f.steps(119);
             EXPECT_EQ(f.party(MagicManager::kDef).active_, 1);
             f.steps(1);
             EXPECT_EQ(f.party(MagicManager::kDef).active_, 0);
             EXPECT_EQ(f.hero.defBuff_, 0);
         }},
        {"HPHeal over 180 frames heals three times",
         [](Fixture& f) {
             f.hero.hpBase_ = 1000;
             // Healing comes once per 60 steps: 180 / 60 = 3 ticks of 10 give 30. Running 200
             // steps shows that nothing is healed after the end. The base HP is raised first
             // because healing stops at the maximum.
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, MagicManager::kHPHeal, 1, 180, 10);
             f.steps(200);
             EXPECT_EQ(f.hero.hp_, 30);
         }},
        {"HPHeal until cancelled ticks every 60th step; HP is lowered to the maximum",
         [](Fixture& f) {
             f.hero.hpBase_ = 15;
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicUntilCancelled, MagicManager::kHPHeal, 1, 0, 10);
             f.steps(59);
             EXPECT_EQ(f.hero.hp_, 0);
             f.steps(1);
             EXPECT_EQ(f.hero.hp_, 10);
             // The second tick would give 10 + 10 = 20, which is lowered to the maximum of 15.
             f.steps(60);
             EXPECT_EQ(f.hero.hp_, 15);
         }},
        {"DoT of 120 sets its value at 60 left, and at 0 the end clears it",
         [](Fixture& f) {
             // The value is visible for a single step. After 59 steps 61 frames are left and
             // nothing is set; step 60 sets 7 and step 61 clears it. Code that uses dotValue_ must
             // read it after each step or it misses the pulse.
             f.magic.createMagic(MagicSide::Party, kMagicOpSpecial, kMagicTimed, MagicManager::kDoT, 1, 120, 7);
             f.steps(59);
             EXPECT_EQ(f.hero.dotValue_, 0);
             f.steps(1);  // 60 left
             EXPECT_EQ(f.hero.dotValue_, 7);
             f.steps(1);
             EXPECT_EQ(f.hero.dotValue_, 0);
             f.steps(59);  // 0 left: set, then ended in the same step
             EXPECT_EQ(f.hero.dotValue_, 0);
             EXPECT_EQ(f.party(MagicManager::kDoT).active_, 0);
         }},
        {"cancelStrDown spares Mul, Add and mode 2, and ends Sub after one more step",
         [](Fixture& f) {
             f.hero.strBase_ = 10;
             // These three must survive the cancel. Each creation reuses the same strength slot of
             // the same target, so it replaces the effect of the round before.
             for (const auto& [op, mode] : {std::pair{kMagicOpMul, kMagicTimed}, std::pair{kMagicOpAdd, kMagicTimed},
                                            std::pair{kMagicOpSub, kMagicUntilCancelled}}) {
                 f.magic.createMagic(MagicSide::Party, op, mode, MagicManager::kStr, 1, 100, 2);
                 f.magic.cancelMagicPartyStrDown(1);
                 f.steps(1);
                 EXPECT_EQ(f.party(MagicManager::kStr).active_, 1) << op << " " << mode;
             }
             f.magic.createMagic(MagicSide::Party, kMagicOpSub, kMagicTimed, MagicManager::kStr, 1, 100, 2);
             f.magic.cancelMagicPartyStrDown(1);
             // The cancel is carried out by the next pass, which ends the effect and clears its
             // buff, so the step must come before the checks.
             f.steps(1);
             EXPECT_EQ(f.party(MagicManager::kStr).active_, 0);
             EXPECT_EQ(f.hero.strBuff_, 0);
         }},
        {"re-creation restarts the step count and the timer",
         [](Fixture& f) {
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, MagicManager::kAgl, 1, 100, 1);
             f.steps(30);
             EXPECT_EQ(f.party(MagicManager::kAgl).remaining_, 70);
             // Creating the same effect again does not add to the time left: 100 - 30 = 70 goes
             // back to 100, not to 170.
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, MagicManager::kAgl, 1, 100, 1);
             EXPECT_EQ(f.party(MagicManager::kAgl).remaining_, 100);
             EXPECT_EQ(f.party(MagicManager::kAgl).steps_, 0);
             // The term reads 1 with the whole time still ahead; effects without a timer read -1
             // in the cases below.
             EXPECT_EQ(f.magic.getPartyMagicEffectTerm(1, MagicManager::kAgl), 1);
         }},
        {"ExpMul ending resets the experience rate only",
         [](Fixture& f) {
             // The money rate is set by hand to a value other than 1.0, so a reset that touched
             // both rates would show.
             f.characters.addMoneyRate_ = 3.0;
             f.magic.createMagic(MagicSide::Party, kMagicOpMul, kMagicTimed, MagicManager::kExpRate, 1, 2, 2.5);
             f.steps(1);
             EXPECT_EQ(f.characters.addExpRate_, 2.5);
             f.steps(1);
             // The neutral value of a rate is 1.0, unlike the stat buffs, which go back to 0.
             EXPECT_EQ(f.characters.addExpRate_, 1.0);
             EXPECT_EQ(f.characters.addMoneyRate_, 3.0);
         }},
        {"CrystalMul with frames 0 lasts until cancelled; with 300 it is timed",
         [](Fixture& f) {
             // modeForFrames picks the mode from the duration: 0 frames means until cancelled, so
             // 1000 steps do not end it.
             f.magic.createMagic(MagicSide::Party, kMagicOpMul, MagicManager::modeForFrames(0),
                                 MagicManager::kMoneyRate, 1, 0, 2.0);
             f.steps(1000);
             EXPECT_EQ(f.characters.addMoneyRate_, 2.0);
             EXPECT_EQ(f.magic.getPartyMagicEffectTerm(1, MagicManager::kMoneyRate), -1);
             // The timed effect takes over the slot without a cancel first, and its end resets the
             // rate to 1.0.
             f.magic.createMagic(MagicSide::Party, kMagicOpMul, MagicManager::modeForFrames(300),
                                 MagicManager::kMoneyRate, 1, 300, 2.0);
             f.steps(300);
             EXPECT_EQ(f.characters.addMoneyRate_, 1.0);
         }},
        {"HPSub is applied once and ends",
         [](Fixture& f) {
             f.hero.hpBase_ = 100;
             f.hero.hp_ = 50;
             // HP is changed directly and not through a buff, so the end gives nothing back. The
             // steps after the first must not subtract again: 50 - 10 = 40, not 20.
             f.magic.createMagic(MagicSide::Party, kMagicOpSub, kMagicOneStep, MagicManager::kHP, 1, 1, 10);
             f.steps(3);
             EXPECT_EQ(f.hero.hp_, 40);
         }},
        {"NoAttack shares the move lock",
         [](Fixture& f) {
             f.magic.createMagic(MagicSide::Party, kMagicOpSpecial, kMagicTimed, MagicManager::kNoAttack, 1, 5, 0);
             f.steps(1);
             EXPECT_EQ(f.hero.noMove_, 1);
             // At this point 4 of the 5 frames are left, so it is the cancel and not the timer
             // that clears the lock in the next step.
             f.magic.cancelMagicPartyNoAttack(1);
             f.steps(1);
             EXPECT_EQ(f.hero.noMove_, 0);
         }},
        {"a shield lasts until its amount goes, then its value is 0",
         [](Fixture& f) {
             f.magic.createMagicPartyShield(1, 30);
             f.steps(100);
             EXPECT_EQ(f.magic.getMagicEffectEnabled(MagicSide::Party, 1, MagicManager::kShield), 1);
             EXPECT_EQ(f.magic.getPartyMagicEffectTerm(1, MagicManager::kShield), -1);
             // A shield has no timer; writing the amount 0 is what ends it, and the next pass
             // closes the slot.
             f.magic.createMagicPartyShield(1, 0);
             f.steps(1);
             EXPECT_EQ(f.magic.getMagicEffectEnabled(MagicSide::Party, 1, MagicManager::kShield), 0);
             EXPECT_EQ(f.magic.getMagicEffectNum(MagicSide::Party, 1, MagicManager::kShield), 0.0);
         }},
        {"a side without its character group skips its pass",
         [](Fixture& f) {
             f.magic.createMagic(MagicSide::Enemy, kMagicOpAdd, kMagicTimed, MagicManager::kStr, 5, 3, 1);
             // No character was ever requested from this manager, unlike in Fixture. The effect
             // can still be created for target 5, but the pass leaves before counting, so steps_
             // stays 0.
             RPGCharacterInfoManager empty;
             MagicManager lone(empty);
             lone.createMagic(MagicSide::Enemy, kMagicOpAdd, kMagicTimed, MagicManager::kStr, 5, 3, 1);
             lone.updateEnemy();
             EXPECT_EQ(lone.slot(MagicSide::Enemy, 5, MagicManager::kStr)->steps_, 0);
         }},
        {"targets and ids out of range read 0 and change nothing",
         [](Fixture& f) {
             // Three bad calls: an id too high, a target too high, and both negative. They must be
             // ignored, and the getters below answer 0 for such indices.
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, 28, 1, 5, 1);
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, 4, 20, 5, 1);
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, -1, -1, 5, 1);
             EXPECT_EQ(f.magic.getMagicEffectEnabled(MagicSide::Party, 20, 4), 0);
             EXPECT_EQ(f.magic.getMagicEffectOp(MagicSide::Party, 1, 28), 0);
             EXPECT_EQ(f.magic.getPartyMagicEffectTerm(-1, 0), 0);
             f.magic.cancelMagicPartyStun(99);
         }},
        {"reset ends every slot without touching stats; the full reset turns calculation on",
         [](Fixture& f) {
             f.hero.strBase_ = 10;
             f.magic.createMagic(MagicSide::Party, kMagicOpAdd, kMagicTimed, MagicManager::kStr, 1, 50, 5);
             f.steps(1);
             // Turned off first, so that the 1 read after resetAll can only come from the reset.
             f.magic.setCalcOn(0);
             f.magic.resetAll();
             EXPECT_EQ(f.magic.getCalcOn(), 1);
             EXPECT_EQ(f.magic.getMagicEffectEnabled(MagicSide::Party, 1, MagicManager::kStr), 0);
             // The reset closes the slots without undoing what they applied. With no active slot
             // left, no later pass clears the buff, so the 5 stays until other code resets the
             // stats.
             EXPECT_EQ(f.hero.strBuff_, 5);
             f.steps(1);
             EXPECT_EQ(f.hero.strBuff_, 5);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no effect, rate or calculation switch carries over to the
        // next.
        Fixture f;
        c.run(f);
    }
}
