// BulletObject: construction, reuse, flags, family, local variables, vital.

#include "Src/objects/bullet_object.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Src/objects/bullet_object_manager.h"

namespace {

// Compares pointers without looking into the child, so it also works while that child is being
// destroyed. A child missing from the list is no error.
void eraseChild(std::vector<BulletObject*>& children, const BulletObject* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) {
        children.erase(it);
    }
}

// The slots of the runtimes an object owns.
std::array<ObjectRuntime**, 4> runtimeSlots(BulletObject& o) {
    // Returns addresses of the members, not their values, so that callers can null a slot after
    // deleting or retiring its runtime.
    return {&o.runtime_, &o.presentRuntime_, &o.revengeRuntime_, &o.damageRuntime_};
}

// The sub-functions an object owns, gone with their enabled flags.
void deleteSubFunctions(ObjectCold& c) {
    for (ScriptHook* hook : c.subFuncs_) {
        delete hook;
    }
    c.subFuncs_.clear();
    c.subFuncEnabled_.clear();
}

}  // namespace

BulletObject::BulletObject() { objectClass_ = ObjectClass::Bullet; }

BulletObject::BulletObject(HotRow* listRow) : GameObject(listRow) {
    objectClass_ = ObjectClass::Bullet;
}

// The family links are cut here because parent and children hold plain pointers to this object,
// which would dangle otherwise.
BulletObject::~BulletObject() {
    releaseOwned();
    detachFromFamily();
}

// Each pointer is nulled or its list cleared after deletion, so a second call finds nothing left
// to delete. The character record is not touched: the object merely points at it.
void BulletObject::releaseOwned() {
    emptyProgramPending_ = 0;
    for (ObjectRuntime** slot : runtimeSlots(*this)) {
        delete *slot;
        *slot = nullptr;
    }
    if (cold_ != nullptr) {
        ObjectCold& c = *cold_;
        // These are the runtimes that reset() took out of their slots; this is where they are
        // freed.
        for (ObjectRuntime* runtime : c.retiredRuntimes) {
            delete runtime;
        }
        c.retiredRuntimes.clear();
        ScriptHook** hooks[] = {&c.execFunc_, &c.presentFunc_,     &c.revengeFunc_,
                                &c.damageFunc_, &c.dotFunc_,       &c.stunFunc_,
                                &c.stunPresentFunc_, &c.keyFunc_, &c.clickFunc_};
        for (ScriptHook** slot : hooks) {
            delete *slot;
            *slot = nullptr;
        }
        deleteSubFunctions(c);
    }
    releaseRouteFinder();
}

// Prepares the object for reuse without freeing its runtimes and single hooks: those are told to
// finish or vanish and stay allocated until releaseOwned. Values set after resetState() are meant
// to override what it left.
void BulletObject::reset() {
    markGeneral();
    ResourceObject::reset();
    resetState();
    vital_ = -1;
    score_ = 0;
    directionKind_ = 1536;
    if (cold_ != nullptr) {
        // A default-built CommandValues supplies the starting values. This has to follow
        // resetState(), which sets pRate to 0; the fresh pRate is the one that stays.
        const CommandValues fresh;
        CommandValues& values = cold_->commandValues_;
        values.pRate = fresh.pRate;
        for (int i = 1; i <= 4; ++i) {
            values[i] = fresh[i];
        }
    }
    for (ObjectRuntime** slot : runtimeSlots(*this)) {
        if (*slot != nullptr) {
            (*slot)->setFinished(1);
            // The slot is free for a new runtime at once, while pointers to the old one held
            // elsewhere stay valid until releaseOwned.
            cold().retiredRuntimes.push_back(*slot);
            *slot = nullptr;
        }
    }
    if (coldView().parent_ != nullptr) {
        // Leave the parent's list too, so that it never names this object
        // after it has been deleted.
        BulletObject* parent = cold_->parent_;
        // Must come before the parent's setVanish: with childMode_ bit 0x4 that call walks the
        // parent's children and would vanish this object in the middle of its own reset. Resetting
        // a child thus also ends its parent.
        eraseChild(parent->cold().children_, this);
        cold_->parent_ = nullptr;
        parent->setVanish(1);
    }
    if (cold_ != nullptr) {
        ObjectCold& c = *cold_;
        deleteSubFunctions(c);
        ScriptHook* hooks[] = {c.execFunc_, c.presentFunc_, c.revengeFunc_,    c.damageFunc_,
                               c.dotFunc_,  c.stunFunc_,    c.stunPresentFunc_, c.clickFunc_};
        for (ScriptHook* hook : hooks) {
            if (hook != nullptr) {
                hook->setVanish(1);
            }
        }
    }
    runMainInRevenge_ = 0;
    damageRuntimeActive_ = 0;
    damagePending_ = 0;
    dotHit_ = 0;
    meshSync_ = 0;
    commandTimer_ = 0;
    releaseRouteFinder();
}

void BulletObject::resetState() {
    GameObject::resetState();
    setDirection(0.0f);
    directionAnimActive_ = 0;
    speedAnimActive_ = 0;
    extSpeedAnimActive_ = 0;
    accelAnimActive_ = 0;
    // The motion and cold parts are optional. They are reset where they exist and not created
    // merely to hold zeros.
    if (motion_ != nullptr) {
        ObjectMotion& m = *motion_;
        m.directionTarget_ = 0.0f;
        m.directionStep_ = 0.0f;
        m.speedTarget_ = 0.0f;
        m.speedStep_ = 0.0f;
        m.extSpeedTarget_ = 0.0f;
        m.accelTotalX_ = 0.0f;
        m.accelTotalY_ = 0.0f;
        m.accelX_ = 0.0f;
        m.accelY_ = 0.0f;
        m.accelFrames_ = 0;
    }
    dropPlainFrames();
    frameCount_ = 0;
    invincibleFrames_ = 0;
    meshSync_ = 0;
    commandTimer_ = 0;
    if (cold_ != nullptr) {
        cold_->collisionDirection_ = 0.0f;
        cold_->minVitalEnabled_ = 0;
        cold_->minVital_ = 0;
        cold_->imgRotating_ = 0;
        cold_->imgAngle_ = 0.0f;
        cold_->imgRotateSpeed_ = 0.0f;
        cold_->imgRotateFrames_ = 0;
        cold_->imgDirMode_ = 1536;
    }
    extras_ &= static_cast<uint8_t>(~object_extras::kImageDir);
    breakable_ = 1;
    if (cold_ != nullptr) {
        CommandValues& values = cold_->commandValues_;
        values.pRate = 0.0f;
        values.collectCountdown() = -1;
        values.spirit() = 0;
        values.buzzCounted() = 0;
        values.sharesParentVital() = 0;
    }
    releaseRouteFinder();
}

// The value is handed on as it is, so 0 also reaches the runtimes, hooks and children and takes an
// earlier vanish back.
uint8_t BulletObject::setVanish(uint8_t vanish) {
    if (vanish != 0) {
        emptyProgramPending_ = 0;  // finished, like a runtime
    }
    ObjectRuntime* runtimes[] = {runtime_, presentRuntime_, revengeRuntime_};
    for (ObjectRuntime* runtime : runtimes) {
        if (runtime != nullptr) {
            runtime->setFinished(vanish);
        }
    }
    if (coldView().execFunc_ != nullptr) {
        coldView().execFunc_->setVanish(vanish);
    }
    for (ScriptHook* hook : coldView().subFuncs_) {
        if (hook != nullptr) {
            hook->setVanish(vanish);
        }
    }
    // Bit 0x4 wins over 0x1 here, while propagateRevenge tests 0x1 first: with childMode_ 5 the
    // children vanish with the parent, but receive its revenge flags instead of vanishing on
    // revenge. Children already in revenge are left alone.
    if ((coldView().childMode_ & 0x4) != 0) {
        // The size is read again on each pass and no iterator is kept, because a call on a child
        // may change this list; reset() on a child removes it, for instance.
        for (size_t i = 0; i < coldView().children_.size(); ++i) {
            if (!coldView().children_[i]->isInRevenge()) {
                coldView().children_[i]->setVanish(vanish);
            }
        }
    } else if ((coldView().childMode_ & 0x1) != 0) {
        for (size_t i = 0; i < coldView().children_.size(); ++i) {
            if (!coldView().children_[i]->isInRevenge()) {
                coldView().children_[i]->addFlags(object_flags::kFromParent);
            }
        }
    }
    return GameObject::setVanish(vanish);
}

void BulletObject::setFlags(int f) {
    GameObject::setFlags(f);
    if (!coldView().children_.empty()) {
        propagateRevenge(f);
    }
}

// Flags go down to the children if f itself holds a revenge bit, childMode_ has 0x1 and
// objectFlags_ lacks 0x8. The child's own addFlags repeats the test, so the flags travel on to
// grandchildren. Unlike setFlags, mode 0x4 vanishes nobody here.
void BulletObject::addFlags(int f) {
    GameObject::addFlags(f);
    if (!coldView().children_.empty() && (static_cast<uint32_t>(f) & object_flags::kRevenge) != 0 &&
        (coldView().childMode_ & 0x1) != 0 && (objectFlags_ & 0x8) == 0) {
        for (size_t i = 0; i < coldView().children_.size(); ++i) {
            coldView().children_[i]->addFlags(f | static_cast<int>(object_flags::kFromParent));
        }
    }
}

// Going down depends on neither childMode_ nor objectFlags_, so children lose these bits even if
// they got them by themselves. The kFromParent mark stays unless f contains it.
void BulletObject::clearFlags(int f) {
    GameObject::clearFlags(f);
    if (!coldView().children_.empty() && (static_cast<uint32_t>(f) & object_flags::kRevenge) != 0) {
        for (size_t i = 0; i < coldView().children_.size(); ++i) {
            coldView().children_[i]->clearFlags(f);
        }
    }
}

// f is the set just applied, not the object's whole state, so a call without revenge bits leaves
// the children as they are.
void BulletObject::propagateRevenge(int f) {
    if ((objectFlags_ & 0x8) != 0 || (static_cast<uint32_t>(f) & object_flags::kRevenge) == 0) {
        return;
    }
    if ((coldView().childMode_ & 0x1) != 0) {
        for (size_t i = 0; i < coldView().children_.size(); ++i) {
            coldView().children_[i]->setFlags(f | static_cast<int>(object_flags::kFromParent));
        }
    } else if ((coldView().childMode_ & 0x4) != 0) {
        for (size_t i = 0; i < coldView().children_.size(); ++i) {
            coldView().children_[i]->setVanish(1);
        }
    }
}

void BulletObject::copyFrom(const BulletObject& src) {
    GameObject::copyFrom(src);
    direction_ = src.direction_;
    speed_ = src.speed_;
    // The changes in progress; the steps of the speed changes and their
    // frame counts stay the copy's own.
    if (motion_ != nullptr || src.motion_ != nullptr) {
        // One side having a motion part is enough. If the source has none, motionView() still
        // supplies values, which replace whatever the copy had in progress.
        ObjectMotion& m = motion();
        const ObjectMotion& from = src.motionView();
        m.directionTarget_ = from.directionTarget_;
        m.directionStep_ = from.directionStep_;
        m.directionAnimFrames_ = from.directionAnimFrames_;
        m.speedTarget_ = from.speedTarget_;
        m.extDirection_ = from.extDirection_;
        m.extSpeed_ = from.extSpeed_;
        m.extSpeedTarget_ = from.extSpeedTarget_;
        m.accelTotalX_ = from.accelTotalX_;
        m.accelTotalY_ = from.accelTotalY_;
        m.accelX_ = from.accelX_;
        m.accelY_ = from.accelY_;
        m.accelFrames_ = from.accelFrames_;
    }
    invincibleFrames_ = src.invincibleFrames_;
    breakable_ = src.breakable_;
    directionKind_ = src.directionKind_;
    if (cold_ != nullptr || src.cold_ != nullptr) {
        CommandValues& values = cold().commandValues_;
        const CommandValues& from = src.coldView().commandValues_;
        values.buzzable() = from.buzzable();
        values.buzzCounted() = from.buzzCounted();
        values.sharesParentVital() = from.sharesParentVital();
    }
    dropPlainFrames();
    frameCount_ = 0;
    vanishDelay_ = 0;
    meshSync_ = 0;
    commandTimer_ = 0;
    // Runs after the command values were copied, as that step may have created the cold part. The
    // vital floor is not inherited: a copy starts without one.
    if (cold_ != nullptr) {
        cold_->minVitalEnabled_ = 0;
        cold_->minVital_ = 0;
        CommandValues& values = cold_->commandValues_;
        values.pRate = 0.0f;
        values.collectCountdown() = -1;
        values.spirit() = 0;
    }
    releaseRouteFinder();
}

void BulletObject::copyKind(const BulletObject& src) {
    drawLevel_ = src.drawLevel_;
    objectKind_ = src.objectKind_;
}

// --- family -------------------------------------------------------------------

void BulletObject::addChild(BulletObject* child, BulletObject* parent) {
    if (child != nullptr) {
        child->markGeneral();
    }
    if (parent != nullptr) {
        parent->markGeneral();
    }
    if (child == nullptr || parent == nullptr) {
        return;
    }
    // Fills the parent's list alone; the child's parent_ is not set here. Add a child once, since
    // eraseChild removes a single entry and a duplicate would stay behind.
    parent->cold().children_.push_back(child);
}

// A vanished parent counts as none, although the link itself remains. Code that maintains the
// links therefore reads parent_ directly.
BulletObject* BulletObject::getParent() const {
    BulletObject* parent = coldView().parent_;
    return parent != nullptr && parent->isVanished() == 0 ? parent : nullptr;
}

// Cuts the links in both directions: this object leaves its parent's list, and each child forgets
// it as parent. The children themselves live on.
void BulletObject::detachFromFamily() {
    if (cold_ == nullptr) {
        return;  // no family
    }
    ObjectCold& c = *cold_;
    c.childMode_ = 0;
    if (c.parent_ != nullptr) {
        eraseChild(c.parent_->cold().children_, this);
        c.parent_ = nullptr;
    }
    for (BulletObject* child : c.children_) {
        child->cold().parent_ = nullptr;
    }
    c.children_.clear();
}

void BulletObject::detachGuardedChildren() {
    if (cold_ == nullptr) {
        return;
    }
    std::erase_if(cold_->children_, [](BulletObject* child) {
        // The mask covers 0x10000, 0x20000 and 0x40000; revengeChildren hands out the first two.
        // The child's parent link is cleared in the same step, so neither side keeps a one-sided
        // link.
        if ((child->flags_ & 0x70000) != 0) {
            child->cold().parent_ = nullptr;
            return true;
        }
        return false;
    });
}

// Works whatever childMode_ says. Children of kind 3, or with object flag 0x1, get 0x10000 or
// 0x20000 depending on this object's own kGuardA flag, which makes them candidates for
// detachGuardedChildren; the others get 0x100.
void BulletObject::revengeChildren() {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        BulletObject* child = coldView().children_[i];
        if (child->isVanished() != 0 || child->isInRevenge()) {
            continue;
        }
        if (child->objectKind_ == 3 || (child->objectFlags_ & 0x1) != 0) {
            child->addFlags((flags_ & object_flags::kGuardA) != 0 ? 0x10000 : 0x20000);
        } else {
            child->setFlags(0x100);
        }
    }
}

// Shares its conditions with childRevengeExceptBullet; the two split the children by kind 3, so
// calling both reaches each child once.
void BulletObject::childRevengeForBullet() {
    if ((objectFlags_ & 0x8) != 0 || (coldView().childMode_ & 0x1) == 0) {
        return;
    }
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        if (coldView().children_[i]->objectKind_ == 3) {
            coldView().children_[i]->setFlags(0x300);
        }
    }
}

void BulletObject::childRevengeExceptBullet() {
    if ((objectFlags_ & 0x8) != 0 || (coldView().childMode_ & 0x1) == 0) {
        return;
    }
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        if (coldView().children_[i]->objectKind_ != 3) {
            coldView().children_[i]->setFlags(0x300);
        }
    }
}

// Stronger than the cascade in setVanish: neither childMode_ nor a child's revenge state holds it
// back.
void BulletObject::childVanish() {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        coldView().children_[i]->setVanish(1);
    }
}

void BulletObject::childVanishForBullet() {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        if (coldView().children_[i]->objectKind_ == 3) {
            coldView().children_[i]->setVanish(1);
        }
    }
}

void BulletObject::childVanishExceptBullet() {
    for (size_t i = 0; i < coldView().children_.size(); ++i) {
        if (coldView().children_[i]->objectKind_ != 3) {
            coldView().children_[i]->setVanish(1);
        }
    }
}

// --- local variables and strings ---------------------------------------------

double& BulletObject::refLocalVar(NameId name) { return cold().localVars[name]; }
void BulletObject::setLocalVar(NameId name, double v) { cold().localVars[name] = v; }
void BulletObject::incLocalVar(NameId name) { cold().localVars[name] += 1.0; }
// Even this read goes through cold(), which creates the cold part when the object has none;
// coldView() would not.
double BulletObject::getLocalVar(NameId name) { return cold().localVars[name]; }
void BulletObject::setLocalStr(NameId name, NameId value) { cold().localStrs[name] = value; }
const std::string& BulletObject::getLocalStr(NameId name) { return cold().localStrs[name].text(); }

// --- vital and score ------------------------------------------------------------

namespace {

// Sums are formed in 64 bits and brought back here, so 2147483647 + 1 stays at 2147483647 instead
// of overflowing.
int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// The extras_ bit mirrors whether a record is set, so pointer and bit must change together. With
// null, getVital falls back to vital_.
void BulletObject::setCharacter(CharacterRecord* record) {
    markGeneral();
    cold().charaInfo_ = record;
    if (record != nullptr) {
        extras_ |= object_extras::kCharacter;
    } else {
        extras_ &= static_cast<uint8_t>(~object_extras::kCharacter);
    }
}

// The record is capped at its maximum, vital_ is not: with maximum 100 and v = 150 the record
// holds 100 and vital_ 150, and getVital returns 100.
void BulletObject::setVital(int32_t v) {
    if (coldView().charaInfo_ != nullptr) {
        coldView().charaInfo_->setHitPoints(std::min(v, coldView().charaInfo_->maxHitPoints()));
    }
    vital_ = v;
}

void BulletObject::addVital(int32_t d) {
    int64_t delta = d;
    const ObjectCold& c = coldView();
    // The floor shortens the loss itself, so the record below gets the same reduced amount. With
    // vital 30, floor 10 and d = -50, delta becomes -20 and vital_ ends at 10. The floor is
    // measured against vital_, not the record's hit points.
    if (c.minVitalEnabled_ != 0 && delta < 0 && int64_t{vital_} + delta < c.minVital_) {
        delta = int64_t{c.minVital_} - vital_;
    }
    if (coldView().charaInfo_ != nullptr) {
        const int64_t hp = int64_t{coldView().charaInfo_->hitPoints()} + delta;
        coldView().charaInfo_->setHitPoints(
            clampToInt32(std::min<int64_t>(hp, coldView().charaInfo_->maxHitPoints())));
    }
    // A positive vital stops at 0, so 3 - 5 gives 0. One that is already 0 or negative keeps
    // counting down: the -1 left by reset() becomes -6 after -5.
    if (vital_ > 0) {
        const int64_t v = int64_t{vital_} + delta;
        vital_ = v < 0 ? 0 : clampToInt32(v);
    } else {
        vital_ = clampToInt32(int64_t{vital_} + delta);
    }
}

int32_t BulletObject::getVital() const {
    return coldView().charaInfo_ != nullptr ? coldView().charaInfo_->hitPoints() : vital_;
}

float BulletObject::getHPRate() const {
    // Without a character there is no maximum to compare with, so the object counts as full.
    if (coldView().charaInfo_ == nullptr) {
        return 1.0f;
    }
    const int32_t max = coldView().charaInfo_->maxHitPoints();
    // A character without maximum hit points has no meaningful rate.
    return max != 0
               ? static_cast<float>(coldView().charaInfo_->hitPoints()) / static_cast<float>(max)
               : 0.0f;
}

int BulletObject::getScoreFigure() const {
    // Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
    // bits. A score of -450 has 3 digits, 0 has 1.
    int64_t v = score_ < 0 ? -int64_t{score_} : score_;
    int digits = 1;
    while (v >= 10) {
        v /= 10;
        ++digits;
    }
    return digits;
}

// Returns the place value of the leading digit, not the digit: 450 gives 100 and 7 gives 1. Ten
// digits are the most a score can have, and 1000000000 still fits an int.
int BulletObject::getScoreHiDigit() const {
    int value = 1;
    for (int i = 1; i < getScoreFigure(); ++i) {
        value *= 10;
    }
    return value;
}

void BulletObject::applyDamageOverTime() {
    if (coldView().charaInfo_ == nullptr) {
        return;
    }
    const int32_t amount = coldView().charaInfo_->damageOverTime();
    if (amount == 0) {
        return;
    }
    // A positive amount is a loss and a negative one heals. The smallest int cannot be negated, so
    // it is replaced by the largest. The loss passes through addVital and so respects the vital
    // floor.
    addVital(amount == INT32_MIN ? INT32_MAX : -amount);
    // On defeat the host is told and the function ends, so neither dotHit_ nor the dotFunc_ hook
    // reacts to the final tick.
    if (getVital() <= 0) {
        objectHost().onDamageOverTimeDefeat(*this);
        return;
    }
    dotHit_ = 1;
    if (coldView().dotFunc_ != nullptr) {
        coldView().dotFunc_->rebind();
    }
}
