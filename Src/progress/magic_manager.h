#pragma once
// Magic effects: timed buffs and debuffs on the characters of the party
// (group 1) and of the enemies (group 2).
//
// The manager holds one effect slot per (side, target 0..19, effect id
// 0..27); all 2 x 20 x 28 slots exist from construction, inactive, and are
// never freed before the manager. Creating an effect replaces the slot's
// previous one. Once per object-update step `updateParty` then
// `updateEnemy` apply every active effect to its character's stats, in
// ascending target and effect-id order, and end the effects whose time is
// up. Targets or ids outside the table read 0 and change nothing.
//
// Every public method binds to one script method of "MagicManager".
// Main thread only.

#include <array>
#include <cstdint>

class RPGCharacterInfo;
class RPGCharacterInfoManager;

// The operator of an effect: apply(base, value).
class MagicOp {
public:
    virtual ~MagicOp() = default;
    virtual double apply(double base, double value) const = 0;
};
class MagicAdd final : public MagicOp {
public:
    double apply(double base, double value) const override { return base + value; }
};
class MagicMul final : public MagicOp {
public:
    double apply(double base, double value) const override { return base * value; }
};
class MagicSub final : public MagicOp {
public:
    double apply(double base, double value) const override { return base - value; }
};
// Multiplies like MagicMul; its op code marks a lowering effect for the
// cancel operations.
class MagicRevMul final : public MagicOp {
public:
    double apply(double base, double value) const override { return base * value; }
};
class MagicSpecial final : public MagicOp {
public:
    double apply(double base, double /*value*/) const override { return base; }
};

// Op codes; any other code applies as MagicAdd.
enum MagicOpCode : int32_t {
    kMagicOpAdd = 0,
    kMagicOpMul = 1,
    kMagicOpSub = 2,
    kMagicOpRevMul = 3,
    kMagicOpSpecial = 4,
    kMagicOpBarrier = 5,  // shields and forcefields
};

// Modes.
enum MagicMode : int32_t { kMagicTimed = 0, kMagicOneStep = 1, kMagicUntilCancelled = 2 };

struct MagicEffect {
    int32_t op_ = 0;
    int32_t mode_ = 0;
    int32_t id_ = 0;
    int32_t target_ = 0;
    double value_ = 0.0;
    int32_t remaining_ = 0;  // frames left (mode 0)
    int32_t steps_ = 0;      // steps counted since creation
    int32_t active_ = 0;
    int32_t cancelled_ = 0;
};

enum class MagicSide : int32_t { Party = 0, Enemy = 1 };

class MagicManager {
public:
    static constexpr int32_t kTargets = 20;
    static constexpr int32_t kEffects = 28;
    // Effect ids with a meaning of their own.
    enum EffectId : int32_t {
        kHP = 0, kMP = 1, kMaxHP = 2, kMaxMP = 3, kStr = 4, kDef = 5, kAgl = 6, kSpeed = 8,
        kExpRate = 9, kDoT = 10, kStun = 11, kNoMove = 15, kShield = 16, kForcefield = 17,
        kNoAttack = 18, kMoneyRate = 19, kMPHeal = 20, kKeepCrystal = 21, kGuard = 22,
        kKeep = 23, kHPHeal = 24,
    };

    // The characters whose stats the passes change; must outlive the manager.
    explicit MagicManager(RPGCharacterInfoManager& characters);

    // The mode of the creators whose frames decide it: timed when frames > 0,
    // else until cancelled.
    static int32_t modeForFrames(int32_t frames) { return frames > 0 ? kMagicTimed : kMagicUntilCancelled; }
    void createMagic(MagicSide side, int32_t op, int32_t mode, int32_t id, int32_t target,
                     int32_t frames, double value);
    void createMagicPartyShield(int32_t target, int32_t amount);
    void createMagicPartyForcefield(int32_t target, int32_t amount);

    void cancelMagicPartyStrDown(int32_t target) { cancelLowering(kStr, target); }
    void cancelMagicPartyDefDown(int32_t target) { cancelLowering(kDef, target); }
    void cancelMagicPartyAglDown(int32_t target) { cancelLowering(kAgl, target); }
    void cancelMagicPartySpeedDown(int32_t target) { cancelLowering(kSpeed, target); }
    void cancelMagicPartyStun(int32_t target) { cancelSpecial(kStun, target); }
    void cancelMagicPartyDoT(int32_t target) { cancelSpecial(kDoT, target); }
    void cancelMagicPartyNoMove(int32_t target) { cancelSpecial(kNoMove, target); }
    void cancelMagicPartyNoAttack(int32_t target) { cancelSpecial(kNoAttack, target); }

    // Every slot of the side inactive and not cancelled; stats untouched.
    void reset(MagicSide side);
    // The script reset and the scene switch: both sides, then calcOn_ = 1.
    void resetAll();
    void setCalcOn(int32_t on) { calcOn_ = on; }
    int32_t getCalcOn() const { return calcOn_; }

    // Whole seconds left of a timed effect, -1 for one until cancelled, else 0.
    int32_t getPartyMagicEffectTerm(int32_t target, int32_t id) const;
    int32_t getMagicEffectEnabled(MagicSide side, int32_t target, int32_t id) const;
    int32_t getMagicEffectOp(MagicSide side, int32_t target, int32_t id) const;
    double getMagicEffectNum(MagicSide side, int32_t target, int32_t id) const;

    void updateParty() { updateSide(MagicSide::Party); }
    void updateEnemy() { updateSide(MagicSide::Enemy); }

    static bool isExpired(const MagicEffect& effect);
    // The slot, or null out of range (tests and script readers).
    const MagicEffect* slot(MagicSide side, int32_t target, int32_t id) const;

    int32_t calcOn_ = 1;

private:
    MagicEffect* mutableSlot(MagicSide side, int32_t target, int32_t id);
    void cancelLowering(int32_t id, int32_t target);
    void cancelSpecial(int32_t id, int32_t target);
    void createBarrier(int32_t id, int32_t target, int32_t amount);
    void updateSide(MagicSide side);
    void step(MagicEffect& effect, RPGCharacterInfo& info);
    void applyEffect(MagicEffect& effect, RPGCharacterInfo& info, const MagicOp& op);
    void endEffect(MagicEffect& effect, RPGCharacterInfo& info);
    const MagicOp& op(int32_t code) const;

    RPGCharacterInfoManager& characters_;
    // [side][target][id]; visited in ascending target, then id.
    std::array<std::array<std::array<MagicEffect, kEffects>, kTargets>, 2> tables_{};
    // Active slots per side, so that a pass over a quiet side costs nothing.
    std::array<int32_t, 2> activeCount_{};
    MagicAdd add_;
    MagicMul mul_;
    MagicSub sub_;
    MagicRevMul revMul_;
    MagicSpecial special_;
};

// The singleton; null before the game initialisation and after release.
extern MagicManager* magicManager;
