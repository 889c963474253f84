/*
 * Stores magic effects in a fixed table and plays them out on the characters' stats. Creating
 * writes a slot and cancelling only marks it; the next pass over that side does the rest. A pass
 * finds the side's character group, then for each active slot counts time, applies the operator,
 * tests for expiry and, if over, puts the stat back to neutral. The per-side active count ties
 * these together: createMagic raises it, updateSide lowers it and reset clears it, so any new path
 * that changes active_ must adjust it too.
 */
#include "Src/progress/magic_manager.h"

#include <algorithm>

#include "Src/progress/rpg_state.h"
#include "Src/runtime/game_variable_tables.h"

MagicManager* magicManager = nullptr;

namespace {

// Frames in one second of effect time: heal ticks and DoT pulses are spaced by it, and the
// remaining term is divided by it.
constexpr int32_t kTickFrames = 60;

int32_t sideIndex(MagicSide side) { return static_cast<int32_t>(side); }
int32_t groupOf(MagicSide side) { return side == MagicSide::Party ? kPartyGroup : kEnemyGroup; }

// A stat part: op(base, value) - base, truncated toward zero.
int32_t buffOf(const MagicOp& op, int32_t base, double value) {
    // With base 50, multiplying by 1.5 gives 75 - 50 = 25, and multiplying by 0.5 gives -25.
    // MagicSpecial returns the base, so its part is 0.
    return truncToInt32(op.apply(base, value) - base);
}

}  // namespace

MagicManager::MagicManager(RPGCharacterInfoManager& characters) : characters_(characters) {}

// The one bounds check for the table. Creators, cancels and readers all go through it and treat
// null as nothing to do.
MagicEffect* MagicManager::mutableSlot(MagicSide side, int32_t target, int32_t id) {
    if (target < 0 || target >= kTargets || id < 0 || id >= kEffects) {
        return nullptr;
    }
    return &tables_[sideIndex(side)][target][id];
}

const MagicEffect* MagicManager::slot(MagicSide side, int32_t target, int32_t id) const {
    // The cast only shares the bounds check; the result is const again, so readers cannot change
    // the slot.
    return const_cast<MagicManager*>(this)->mutableSlot(side, target, id);
}

const MagicOp& MagicManager::op(int32_t code) const {
    switch (code) {
        case kMagicOpMul: return mul_;
        case kMagicOpSub: return sub_;
        case kMagicOpRevMul: return revMul_;
        case kMagicOpSpecial: return special_;
        // kMagicOpBarrier lands here as well. That has no effect on shields and forcefields,
        // because applyEffect does nothing for their ids.
        default: return add_;
    }
}

// The slot is overwritten whole, so time, step count and cancel mark start afresh. endEffect is
// not run for a replaced effect; the new one has the same id and target and writes the same stat
// on the next pass.
void MagicManager::createMagic(MagicSide side, int32_t op, int32_t mode, int32_t id, int32_t target,
                               int32_t frames, double value) {
    MagicEffect* effect = mutableSlot(side, target, id);
    if (effect == nullptr) {
        return;
    }
    // Replacing an active effect must not count twice, or the count would never fall back to 0 and
    // the early exit in updateSide would be lost.
    if (effect->active_ == 0) {
        ++activeCount_[sideIndex(side)];
    }
    *effect = MagicEffect{op, mode, id, target, value, frames, 0, 1, 0};
}

void MagicManager::createBarrier(int32_t id, int32_t target, int32_t amount) {
    if (amount > 0) {
        // The amount becomes the effect's value. The frame count of 1 is never counted down, since
        // only timed effects lose frames.
        createMagic(MagicSide::Party, kMagicOpBarrier, kMagicUntilCancelled, id, target, 1, amount);
        return;
    }
    MagicEffect* effect = mutableSlot(MagicSide::Party, target, id);
    // Only a slot last written as a barrier is marked. A mark on one that has already ended does
    // nothing: passes skip inactive slots, and createMagic clears the mark.
    if (effect != nullptr && effect->op_ == kMagicOpBarrier && effect->mode_ == kMagicUntilCancelled &&
        effect->target_ == target) {
        effect->cancelled_ = 1;
    }
}

void MagicManager::createMagicPartyShield(int32_t target, int32_t amount) {
    createBarrier(kShield, target, amount);
}

void MagicManager::createMagicPartyForcefield(int32_t target, int32_t amount) {
    createBarrier(kForcefield, target, amount);
}

// The op code tells a lowering from a raise in the same slot, so an Add or Mul buff survives. The
// mark is acted on in the next party pass, where isExpired sees it and endEffect clears the stat.
void MagicManager::cancelLowering(int32_t id, int32_t target) {
    MagicEffect* effect = mutableSlot(MagicSide::Party, target, id);
    if (effect != nullptr && effect->target_ == target &&
        (effect->op_ == kMagicOpSub || effect->op_ == kMagicOpRevMul) &&
        (effect->mode_ == kMagicTimed || effect->mode_ == kMagicOneStep)) {
        effect->cancelled_ = 1;
    }
}

void MagicManager::cancelSpecial(int32_t id, int32_t target) {
    MagicEffect* effect = mutableSlot(MagicSide::Party, target, id);
    if (effect != nullptr && effect->target_ == target && effect->op_ == kMagicOpSpecial &&
        effect->mode_ == kMagicTimed) {
        effect->cancelled_ = 1;
    }
}

// endEffect is not run, so a buff written by the last pass stays on the character until something
// else clears it.
void MagicManager::reset(MagicSide side) {
    for (auto& target : tables_[sideIndex(side)]) {
        for (MagicEffect& effect : target) {
            effect.active_ = 0;
            effect.cancelled_ = 0;
        }
    }
    activeCount_[sideIndex(side)] = 0;
}

void MagicManager::resetAll() {
    reset(MagicSide::Party);
    reset(MagicSide::Enemy);
    calcOn_ = 1;
}

int32_t MagicManager::getPartyMagicEffectTerm(int32_t target, int32_t id) const {
    const MagicEffect* effect = slot(MagicSide::Party, target, id);
    if (effect == nullptr) {
        return 0;
    }
    if (effect->mode_ == kMagicTimed && effect->remaining_ > 0) {
        // Rounds down: 150 frames left read 2, and 59 read 0.
        return effect->remaining_ / kTickFrames;
    }
    return effect->mode_ == kMagicUntilCancelled ? -1 : 0;
}

int32_t MagicManager::getMagicEffectEnabled(MagicSide side, int32_t target, int32_t id) const {
    const MagicEffect* effect = slot(side, target, id);
    return effect != nullptr && effect->active_ != 0 ? 1 : 0;
}

int32_t MagicManager::getMagicEffectOp(MagicSide side, int32_t target, int32_t id) const {
    const MagicEffect* effect = slot(side, target, id);
    return effect != nullptr ? effect->op_ : 0;
}

double MagicManager::getMagicEffectNum(MagicSide side, int32_t target, int32_t id) const {
    const MagicEffect* effect = slot(side, target, id);
    return effect != nullptr ? effect->value_ : 0.0;
}

// Decides after the effect has been applied in this pass. One-step effects are over at once, and a
// barrier is over at value 0 or below whatever its mode.
bool MagicManager::isExpired(const MagicEffect& effect) {
    if (effect.active_ == 0) {
        return false;
    }
    if (effect.mode_ == kMagicTimed && effect.remaining_ <= 0) {
        return true;
    }
    if (effect.mode_ == kMagicOneStep) {
        return true;
    }
    if ((effect.id_ == kShield || effect.id_ == kForcefield) && effect.value_ <= 0.0) {
        return true;
    }
    return effect.cancelled_ != 0;
}

void MagicManager::updateSide(MagicSide side) {
    const int32_t s = sideIndex(side);
    if (activeCount_[s] == 0) {
        return;
    }
    // A side whose character group does not exist yet has nobody to act on.
    RPGCharacterInfoGroup* group = characters_.findGroup(groupOf(side));
    if (group == nullptr) {
        return;
    }
    for (auto& target : tables_[s]) {
        for (MagicEffect& effect : target) {
            if (effect.active_ == 0) {
                continue;
            }
            // Looks up without creating. An effect whose character is absent stays active and its
            // time stands still.
            std::shared_ptr<RPGCharacterInfo>* info = group->infos_.find(effect.target_);
            if (info == nullptr || !*info) {
                continue;
            }
            step(effect, **info);
            // step clears active_ but leaves the count alone, so it is lowered here, once per
            // ended effect.
            if (effect.active_ == 0) {
                --activeCount_[s];
            }
        }
    }
}

// Count, apply, expire, end, in that order: an effect of 3 frames is applied on three passes, the
// last with 0 left. A one-step or cancelled effect is still applied once before it ends.
void MagicManager::step(MagicEffect& effect, RPGCharacterInfo& info) {
    // With calcOn_ at 0 time stands still, yet effects are still applied and may still end.
    if (calcOn_ != 0) {
        ++effect.steps_;
        if (effect.mode_ == kMagicTimed && effect.remaining_ > 0) {
            --effect.remaining_;
        }
    }
    applyEffect(effect, info, op(effect.op_));
    if (isExpired(effect)) {
        effect.active_ = 0;
        effect.cancelled_ = 0;
        endEffect(effect, info);
    }
}

// HP and MP are changed in place, so repeated passes add up. The heals add their value whatever
// the op code. With 120 frames, a timed heal ticks at 60 and at 0 frames left, twice in all.
void MagicManager::applyEffect(MagicEffect& effect, RPGCharacterInfo& info, const MagicOp& o) {
    const double v = effect.value_;
    // A healing tick: every 60th frame left (timed) or step (until cancelled).
    const bool tick = (effect.mode_ == kMagicTimed && effect.remaining_ % kTickFrames == 0) ||
                      (effect.mode_ == kMagicUntilCancelled && effect.steps_ % kTickFrames == 0);
    switch (effect.id_) {
        case kHP:
            // Capped at the maximum only; there is no floor at 0.
            info.hp_ = std::min(truncToInt32(o.apply(info.hp_, v)), info.maxHP());
            break;
        case kMP:
            info.mp_ = std::min(truncToInt32(o.apply(info.mp_, v)), info.maxMP());
            break;
        // Worked out from the base and not from the current buff, so repeating it each pass gives
        // the same number instead of growing.
        case kMaxHP: info.hpBuff_ = buffOf(o, info.hpBase_, v); break;
        case kMaxMP: info.mpBuff_ = buffOf(o, info.mpBase_, v); break;
        case kStr: info.strBuff_ = buffOf(o, info.strBase_, v); break;
        case kDef: info.defBuff_ = buffOf(o, info.defBase_, v); break;
        case kAgl: info.aglBuff_ = buffOf(o, info.aglBase_, v); break;
        case kSpeed: info.speedBuff_ = o.apply(info.speedBase_, v); break;
        // The rates and keepCrystal_ belong to the manager, not to one character, so with several
        // such effects each overwrites the one before it.
        case kExpRate: characters_.addExpRate_ = v; break;
        case kDoT:
            // The value shows for a single pass whenever the frames left divide by 60, and reads 0
            // in between. HP itself is not touched here.
            if (effect.remaining_ % kTickFrames == 0) {
                info.dotValue_ = truncToInt32(v);
            } else {
                info.dotValue_ = 0;
            }
            info.dotState_ = 0;
            break;
        case kNoMove:
        case kNoAttack: info.noMove_ = 1; break;
        case kMoneyRate: characters_.addMoneyRate_ = v; break;
        case kMPHeal:
            if (tick) {
                info.mp_ = std::min(truncToInt32(info.mp_ + v), info.maxMP());
            }
            break;
        case kKeepCrystal: characters_.keepCrystal_ = truncToInt32(v); break;
        case kGuard: info.guardTerm_ = truncToInt32(v); break;
        case kKeep: info.keepRate_ = static_cast<float>(v); break;
        case kHPHeal:
            if (tick) {
                info.hp_ = std::min(truncToInt32(info.hp_ + v), info.maxHP());
            }
            break;
        default: break;  // shields, forcefields, stun and the unused ids
    }
}

// Buffs go back to 0 and rates to 1.0, the neutral factor. HP and MP gained or lost through kHP,
// kMP and the heals are kept.
void MagicManager::endEffect(MagicEffect& effect, RPGCharacterInfo& info) {
    switch (effect.id_) {
        case kMaxHP: info.hpBuff_ = 0; break;
        case kMaxMP: info.mpBuff_ = 0; break;
        case kStr: info.strBuff_ = 0; break;
        case kDef: info.defBuff_ = 0; break;
        case kAgl: info.aglBuff_ = 0; break;
        case kSpeed: info.speedBuff_ = 0.0; break;
        case kExpRate: characters_.addExpRate_ = 1.0; break;
        case kDoT: info.dotValue_ = info.dotState_ = 0; break;
        case kNoMove:
        case kNoAttack: info.noMove_ = 0; break;
        case kShield:
        // Makes getMagicEffectNum read 0 for a barrier that was cancelled with value left.
        case kForcefield: effect.value_ = 0.0; break;
        case kMoneyRate: characters_.addMoneyRate_ = 1.0; break;
        case kKeepCrystal: characters_.keepCrystal_ = 0; break;
        case kGuard: info.guardTerm_ = 0; break;
        case kKeep: info.keepRate_ = 0.0f; break;
        default: break;
    }
}
