// Script functions: object control. Links to a parent, motion, hit points,
// position limits, revenge, stun and children of the current object, and
// revenge or vanishing of whole groups of objects chosen by key or name.

#include <cmath>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/game_variable_tables.h"
#include "Src/script/script_object_functions.h"
#include "shared/string_conv.h"

namespace script {

namespace {

// Degrees per radian, as the aiming rule writes it (not a computed 180 / pi).
constexpr double kDegreesPerRadian = 57.29577791868205;

// Both follow bits in one mask. syncTo and addFollowFlags test each bit on its own, so this value
// turns on both axes and a single flag only one.
constexpr int kFollowBoth = static_cast<int>(object_flags::kFollowParentX | object_flags::kFollowParentY);

// The current object, marked so that the list pass runs its own step (every
// caller changes something the plain-row kernel does not look at).
BulletObject* changing() {
    BulletObject* object = currentObject();
    if (object != nullptr) {
        // Marked before the caller does its work, so the object leaves the plain-row kernel even
        // when the call then changes nothing, as syncTo does with a null target.
        object->markGeneral();
    }
    return object;
}

// Enemies and bullets move at their character's speed: a speed given by a
// script is multiplied by it (1 without a character); other kinds take it
// as it stands.
float scaled(const BulletObject& object, float value) {
    // 2 and 3 are the codes the creation table gives to Enemy and Bullet.
    if (object.objectKind_ != 2 && object.objectKind_ != 3) {
        return value;
    }
    // The product is formed in double and narrowed once: a script speed of 3 with a character
    // speed of 1.5 gives 4.5.
    const double factor =
        object.coldView().charaInfo_ != nullptr ? object.coldView().charaInfo_->speed() : 1.0;
    return static_cast<float>(value * factor);
}

// Climbs the parent_ links from the candidate's parent, so an object is not its own descendant;
// linkToParent tests that case itself. The loop ends only because the links hold no cycle, which
// is the rule linkToParent keeps.
bool isDescendant(const BulletObject& candidate, const BulletObject& ancestor) {
    for (const BulletObject* p = candidate.coldView().parent_; p != nullptr;
         p = p->coldView().parent_) {
        if (p == &ancestor) {
            return true;
        }
    }
    return false;
}

// Links the current object below the target, then adds the follow flags asked for. With a missing
// or vanished target, or a refused link, the parent and the flags stay as they were.
void syncTo(BulletObject* target, int flags) {
    BulletObject* object = changing();
    if (object == nullptr || target == nullptr || target->isVanished() != 0) {
        return;
    }
    if (!linkToParent(*object, *target)) {
        return;
    }
    // A plain assignment, so other bits of childMode_ do not survive it; createPlaced ORs the same
    // bit in instead.
    target->cold().childMode_ = 0x1;
    // No follow flag is cleared here: syncToObjectX after syncToObjectY leaves the object
    // following on both axes.
    if ((flags & object_flags::kFollowParentX) != 0) {
        object->addFlags(static_cast<int>(object_flags::kFollowParentX));
    }
    if ((flags & object_flags::kFollowParentY) != 0) {
        object->addFlags(static_cast<int>(object_flags::kFollowParentY));
    }
}

// Adds the follow flags without touching the parent link. Whether a parent exists is not tested,
// so the flags are set on an object without one too.
void addFollowFlags(int flags) {
    if (BulletObject* object = changing()) {
        if ((flags & object_flags::kFollowParentX) != 0) {
            object->addFlags(static_cast<int>(object_flags::kFollowParentX));
        }
        if ((flags & object_flags::kFollowParentY) != 0) {
            object->addFlags(static_cast<int>(object_flags::kFollowParentY));
        }
    }
}

// Takes null, so both callers can pass their lookup result straight in. The mark is needed for an
// object found by liveObjectOf, which has not been through changing(); for the current object it
// is a harmless repeat.
void changeExtSpeedOf(BulletObject* object, float speed, float frames) {
    if (object != nullptr) {
        object->markGeneral();
        object->changeExtSpeed(truncToInt32(frames), speed);
    }
}

// maxOrMin is 0 for the maximum and 1 for the minimum, axis is 0 for x and 1 for y, as the four
// wrappers below pass them. Only the low byte of mode is kept, so 256 arrives as 0.
void setPositionPropertyOf(int maxOrMin, int axis, int32_t mode) {
    if (BulletObject* object = changing()) {
        GameObject::setPositionProperty(maxOrMin, object, axis, static_cast<uint8_t>(mode));
    }
}

// The member is a template argument, so each wrapper fixes its call at compile time. Only members
// without arguments and without a result fit.
template <void (BulletObject::*Member)()>
void onCurrent() {
    if (BulletObject* object = changing()) {
        (object->*Member)();
    }
}

// Turns the masked bit into 0 or 1, so scripts never see the bit's own value. No object also
// answers 0, the same as a flag that is not set.
int32_t hasFlag(const BulletObject* object, uint32_t flag) {
    return object != nullptr && (object->flags_ & flag) != 0 ? 1 : 0;
}

// Interns through scriptWideName, as createScriptObject does for the patternName_ it stores, so
// equal text gives the same id on both sides.
WNameId keyOf(ScriptValue key) { return scriptWideName(toWideString(key.text())); }

}  // namespace

// Both tests come before any change, so a refused link leaves the old parent in place. Example: A
// is the parent of B and B of C. Linking A below C climbs from C over B to A and is refused;
// linking C below A finds nothing and moves C up.
bool linkToParent(BulletObject& child, BulletObject& parent) {
    if (&child == &parent || isDescendant(parent, child)) {
        return false;  // a link to itself or below itself would make a cycle
    }
    // The old parent must drop its pointer before the new one gets it, or two lists would hold the
    // child. Linking again to the same parent passes here as well, so the child is not listed
    // twice.
    if (BulletObject* old = child.coldView().parent_) {
        std::erase(old->cold().children_, &child);
        child.cold().parent_ = nullptr;
    }
    child.cold().parent_ = &parent;
    BulletObject::addChild(&child, &parent);
    GameObject::copyMovableArea(&parent, &child);
    return true;
}

// ---- links to a parent --------------------------------------------------------------------

int32_t existParent() {
    const BulletObject* object = currentObject();
    return object != nullptr && object->getParent() != nullptr ? 1 : 0;
}

ScriptResult getParent() {
    const BulletObject* object = currentObject();
    return ScriptResult::bullet(object != nullptr ? object->getParent() : nullptr);
}

void syncToParent() { addFollowFlags(kFollowBoth); }
void syncToParentX() { addFollowFlags(static_cast<int>(object_flags::kFollowParentX)); }
void syncToParentY() { addFollowFlags(static_cast<int>(object_flags::kFollowParentY)); }
void syncToObject(BulletObject* target) { syncTo(target, kFollowBoth); }
void syncToObjectX(BulletObject* target) { syncTo(target, static_cast<int>(object_flags::kFollowParentX)); }
void syncToObjectY(BulletObject* target) { syncTo(target, static_cast<int>(object_flags::kFollowParentY)); }

void vanish() {
    if (BulletObject* object = changing()) {
        object->setVanish(1);
    }
}

// ---- motion ----------------------------------------------------------------------------------

void accel(float ax, float ay, int32_t frames) {
    if (BulletObject* object = changing()) {
        object->accel(ax, ay, frames);
    }
}

void setDirection(float degrees) {
    if (BulletObject* object = changing()) {
        object->setDirection(degrees);
    }
}

void changeDirection(float degrees, int32_t frames) {
    if (BulletObject* object = changing()) {
        // Scripts give the value first and the frames second; the object's member takes the frames
        // first. Both are numbers that convert into each other, so a swapped call would still
        // compile.
        object->changeDirection(frames, degrees);
    }
}

void changeDirectionRel(float delta, int32_t frames) {
    if (BulletObject* object = changing()) {
        object->changeDirectionRel(frames, delta);
    }
}

void changeDirectionSeq(float step, int32_t frames) {
    if (BulletObject* object = changing()) {
        object->changeDirectionSeq(frames, step);
    }
}

// The angle is worked out once, at the call, and handed over as a fixed target; a player who moves
// during the turn is not followed.
void changeDirectionAim(float offset, int32_t frames) {
    BulletObject* object = changing();
    if (object == nullptr) {
        return;
    }
    const BulletObjectManager* manager = bulletObjectManager;
    // Without a player the aim point is (0, 0), so the object still turns, towards that point.
    const bool player = manager != nullptr && manager->player_ != nullptr;
    const double aimX = player ? manager->getPlayerCx() : 0.0;
    const double aimY = player ? manager->getPlayerCy() : 0.0;
    // atan2 gives 0 for right, while scripts count from 0 for up, hence the 90. A player straight
    // below gives 90 + 90 = 180, and an offset of 10 makes it 190. The sum is not wrapped: before
    // the offset it lies between -90 and 270.
    const double target = std::atan2(aimY - object->cy(), aimX - object->cx()) * kDegreesPerRadian +
                          (double(offset) + 90.0);
    object->changeDirection(frames, static_cast<float>(target));
}

void setSpeed(float speed) {
    if (BulletObject* object = changing()) {
        object->setSpeed(scaled(*object, speed));
    }
}

void setSpeedObject(float speed, ScriptValue value) {
    if (BulletObject* object = liveObjectOf(value)) {
        // changing() marks only the current object, so one named by an argument is marked by hand.
        // The speed factor is also that object's, not the caller's.
        object->markGeneral();
        object->setSpeed(scaled(*object, speed));
    }
}

void changeSpeed(float speed, int32_t frames) {
    if (BulletObject* object = changing()) {
        object->changeSpeed(frames, scaled(*object, speed));
    }
}

void setVx(float v) {
    if (BulletObject* object = changing()) {
        object->setVx(scaled(*object, v));
    }
}

void setVy(float v) {
    if (BulletObject* object = changing()) {
        object->setVy(scaled(*object, v));
    }
}

// Written straight to the field and scaled like a speed, whereas accel() passes its values on
// unscaled.
void setAx(float a) {
    if (BulletObject* object = changing()) {
        object->ax_ = scaled(*object, a);
    }
}

void setAy(float a) {
    if (BulletObject* object = changing()) {
        object->ay_ = scaled(*object, a);
    }
}

void setExtSpeed(float speed) {
    if (BulletObject* object = changing()) {
        // Passed on as the script gave it; scaled() is not applied to the ext speed.
        object->setExtSpeed(speed);
    }
}

void setExtSpeedObject(float speed, ScriptValue value) {
    if (BulletObject* object = liveObjectOf(value)) {
        object->setExtSpeed(speed);
    }
}

void changeExtSpeed(float speed, float frames) { changeExtSpeedOf(changing(), speed, frames); }

void changeExtSpeedObject(float speed, float frames, ScriptValue value) {
    changeExtSpeedOf(liveObjectOf(value), speed, frames);
}

void setExtDirection(float degrees) {
    if (BulletObject* object = changing()) {
        object->setExtDirection(degrees);
    }
}

void setExtDirectionObject(float degrees, ScriptValue value) {
    if (BulletObject* object = liveObjectOf(value)) {
        object->setExtDirection(degrees);
    }
}

void setPosition(double x, double y) {
    BulletObject* object = changing();
    if (object == nullptr) {
        return;
    }
    // Both differences are taken before the centre is overwritten, as the children need them
    // afterwards. Moving from x 100 to 150 gives them a shift of 50.
    const double dx = x - object->cx();
    const double dy = y - object->cy();
    if (dx != 0.0 || dy != 0.0) {
        // No edge rules: the object is put where the script says.
        object->setRawCx(static_cast<float>(x));
        // Centre and corner are stored separately, so both must be written together: an object 32
        // wide centred on 150 gets its corner at 134.
        object->setRawX(static_cast<float>(x - object->width_ / 2.0));
        object->setRawCy(static_cast<float>(y));
        object->setRawY(static_cast<float>(y - object->height_ / 2.0));
        object->shiftChildrenX(static_cast<float>(dx));
        object->shiftChildrenY(static_cast<float>(dy));
    }
    // Runs even when the object is already at the place asked for and the move is skipped.
    object->syncSizeToImage();
}

// Worked out in double and narrowed at the end. A result of 0 means either that the object is
// exactly on the point or that there is no current object.
float getDistance(float x, float y) {
    const BulletObject* object = currentObject();
    if (object == nullptr) {
        return 0.0f;
    }
    const double dx = double(object->cx()) - x;
    const double dy = double(object->cy()) - y;
    return static_cast<float>(std::sqrt(dy * dy + dx * dx));
}

// ---- hit points and limits --------------------------------------------------------------------

void setMinVital(int32_t on, float vital) {
    if (BulletObject* object = changing()) {
        // Only the low byte of the switch is kept. The limit below is stored whether the switch is
        // on or off.
        object->cold().minVitalEnabled_ = static_cast<uint8_t>(on);
        object->cold().minVital_ = truncToInt32(vital);
    }
}

void setVital(double vital) {
    if (BulletObject* object = changing()) {
        object->setVital(truncToInt32(vital));
    }
}

// A 0 can mean no current object as well as no hit points left. The 65535 given to new enemies
// fits a float exactly; above 16777216 some integers are rounded.
float getVital() {
    const BulletObject* object = currentObject();
    return object != nullptr ? static_cast<float>(object->getVital()) : 0.0f;
}

void setInv(int32_t frames) {
    if (BulletObject* object = changing()) {
        object->invincibleFrames_ = frames;
    }
}

void setBreakable(int32_t on) {
    if (BulletObject* object = changing()) {
        // Keeps the low byte only, so 256 counts as 0; setVisible, by contrast, turns every
        // nonzero value into 1.
        object->breakable_ = static_cast<uint8_t>(on);
    }
}

// Stores the four limits as given: the minimum is not compared with the maximum, and the object is
// not moved here.
void setPositionMinMax(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
    if (BulletObject* object = changing()) {
        object->minX_ = static_cast<float>(minX);
        object->minY_ = static_cast<float>(minY);
        object->maxX_ = static_cast<float>(maxX);
        object->maxY_ = static_cast<float>(maxY);
    }
}

void setPositionPropertyAll(int32_t mode) {
    setPositionPropertyMaxX(mode);
    setPositionPropertyMinX(mode);
    setPositionPropertyMaxY(mode);
    setPositionPropertyMinY(mode);
}

void setPositionPropertyMaxX(int32_t mode) { setPositionPropertyOf(0, 0, mode); }
void setPositionPropertyMaxY(int32_t mode) { setPositionPropertyOf(0, 1, mode); }
void setPositionPropertyMinX(int32_t mode) { setPositionPropertyOf(1, 0, mode); }
void setPositionPropertyMinY(int32_t mode) { setPositionPropertyOf(1, 1, mode); }

// ---- revenge, stun and children -----------------------------------------------------------------

void setRevenge() {
    if (BulletObject* object = changing()) {
        object->addFlags(static_cast<int>(object_flags::kRevenge));
    }
}

// The revenge can be a pattern runtime, a script function, both or neither, so each is tested and
// reset on its own after the flag is cleared.
void cancelRevenge() {
    BulletObject* object = changing();
    if (object == nullptr) {
        return;
    }
    object->clearFlags(static_cast<int>(object_flags::kRevenge));
    // The revenge action starts from its beginning the next time.
    if (object->revengeRuntime_ != nullptr) {
        // The cast is unchecked: whatever is stored in revengeRuntime_ must really be an
        // ExBulletML_Runtime.
        static_cast<ExBulletML_Runtime*>(object->revengeRuntime_)->rewindToStart();
    }
    if (object->coldView().revengeFunc_ != nullptr) {
        object->coldView().revengeFunc_->rebind();
    }
}

int32_t isRevenged() { return hasFlag(currentObject(), object_flags::kRevenge); }

void childRevenge() {
    if (BulletObject* object = changing()) {
        object->propagateRevenge(static_cast<int>(object_flags::kRevenge));
    }
}

void childRevengeForBullet() { onCurrent<&BulletObject::childRevengeForBullet>(); }
void childRevengeExceptBullet() { onCurrent<&BulletObject::childRevengeExceptBullet>(); }
void childVanish() { onCurrent<&BulletObject::childVanish>(); }
void childVanishForBullet() { onCurrent<&BulletObject::childVanishForBullet>(); }
void childVanishExceptBullet() { onCurrent<&BulletObject::childVanishExceptBullet>(); }

void setStun() {
    if (BulletObject* object = changing()) {
        object->addFlags(static_cast<int>(object_flags::kStunned));
    }
}

void setStunObject(ScriptValue value) {
    // objectOf still finds a vanished object, which liveObjectOf, used by the speed functions,
    // does not.
    if (BulletObject* object = objectOf(value)) {
        object->markGeneral();
        object->addFlags(static_cast<int>(object_flags::kStunned));
    }
}

void clearStun() {
    if (BulletObject* object = changing()) {
        object->clearFlags(static_cast<int>(object_flags::kStunned));
    }
}

void clearStunObject(ScriptValue value) {
    if (BulletObject* object = objectOf(value)) {
        object->markGeneral();
        object->clearFlags(static_cast<int>(object_flags::kStunned));
    }
}

int32_t isStun() { return hasFlag(currentObject(), object_flags::kStunned); }
// A value that holds no object answers 0, the same as an object that is not stunned.
int32_t isStunObject(ScriptValue value) { return hasFlag(objectOf(value), object_flags::kStunned); }

void setVisible(int32_t on) {
    if (BulletObject* object = changing()) {
        object->setVisible(on != 0 ? 1 : 0);
    }
}

// ---- objects by key or by name ------------------------------------------------------------------

void targetRevenge(ScriptValue key) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->targetRevenge(keyOf(key));
    }
}

void targetVanish(ScriptValue key) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->targetVanish(keyOf(key));
    }
}

// Looks the text up with scriptName, not keyOf: this is the object's name and not the wide key
// stored at creation, and the two ids are not interchangeable.
void targetRevengeWithName(ScriptValue name) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->targetRevengeWithName(scriptName(name.text()));
    }
}

void targetVanishWithName(ScriptValue name) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->targetVanishWithName(scriptName(name.text()));
    }
}

}  // namespace script
