// Firing and object-creating commands: `fire` and `create` defaults,
// `bullet` and `bulletref`, the object family with its reference forms (the
// laser family is in cmd_fire_laser.cpp, what both use in cmd_fire_shared.h).
//
// Two phases: the command creates the object and gives it a child runtime
// that starts at the creating node (or at the referenced node); the object's
// first run of that node makes it visible and starts the node's children as
// its program.

#include <bit>
#include <cmath>
#include <string>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/core/fatal.h"
#include "Src/core/frame_counter.h"
#include "Src/objects/int_laser_object_manager.h"
#include "Src/objects/laser_object.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/cmd_fire_shared.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/flat_program.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/runtime_services.h"
#include "Src/runtime/system_variable_readers.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace bml_commands {

namespace fire_shared {

// Direction and speed from the command's own values, else the defaults.
Motion ownOrDefaults(const FireOperands& own, const CreationDefaults& d) {
    Motion m;
    // Value and kind travel as a pair. A command that states its own direction also uses its own
    // kind, even if no keyword was written, and never combines its value with the default's kind.
    // Speed follows the same rule, independently of direction.
    if (own.direction != nullptr) {
        m.direction = valueOf(own.direction);
        m.dirKind = own.dirKind;
    } else {
        m.direction = d.direction;
        m.dirKind = d.dirKind;
    }
    if (own.speed != nullptr) {
        m.speed = valueOf(own.speed);
        m.speedKind = own.speedKind;
    } else {
        m.speed = d.speed;
        m.speedKind = d.speedKind;
    }
    return m;
}

// Direction and speed from the target, else from the reference node, else 0
// with the default kinds.
Motion targetOrRef(const BulletML_Node& target, const BulletML_Node& ref) {
    Motion m;
    // The target wins over the reference node, and the search stops at the first node that has the
    // attribute. Direction and speed are searched separately, so one may come from the target and
    // the other from the reference. The runtime's creation defaults play no part here.
    for (const BulletML_Node* from : {&target, &ref}) {
        if (hasAttr(*from, A::direction)) {
            m.direction = attr(*from, A::direction);
            m.dirKind = keywordOf(*from, A::direction);
            break;
        }
    }
    for (const BulletML_Node* from : {&target, &ref}) {
        if (hasAttr(*from, A::speed)) {
            m.speed = attr(*from, A::speed);
            m.speedKind = keywordOf(*from, A::speed);
            break;
        }
    }
    return m;
}

// The angle runs from the positive x axis towards larger y, between -180 and 180. Callers add 90,
// so their zero points towards smaller y. From (100, 100) to (100, 200) this gives 90, and the
// caller's direction becomes 180.
double aimDegrees(double targetX, double targetY, double originX, double originY) {
    return std::atan2(targetY - originY, targetX - originX) * kDegreesPerRadian;
}

// Step 3 of the firing rules: the direction of a new object whose centre is
// (originX, originY). `created` selects the single-precision aim at the
// option used when an object is actually made.
double directionFor(const ExBulletML_Runtime& runtime, const BulletObject* current, int32_t kind,
                    double value, double originX, double originY, bool created) {
    // Only four kinds have a case of their own. Anything else, including a kind of 0 or `none`,
    // ends in the default branch and aims at the player, with the value as an offset from that
    // line.
    switch (static_cast<K>(kind)) {
        case K::absolute:
            return value;
        case K::relative:
            return value + (current != nullptr ? double(current->direction_) : 0.0);
        case K::sequence:
            // Builds on the direction left by the previous aimed or suppressed object of this
            // runtime. With a value of 10 and a last direction of 40, the result is 50, and the
            // next one starts from there.
            return value + runtime.lastDirection_;
        case K::saim: {
            const BulletObject* option =
                bulletObjectManager != nullptr ? bulletObjectManager->optionObject_ : nullptr;
            // The aim point is the option's centre shifted by its collision offset. Without an
            // option object this case falls through to the aim at the player.
            if (option != nullptr) {
                const float tx = option->cx() + option->collision_.offsetX;
                const float ty = option->cy() + option->collision_.offsetY;
                // Here the subtraction and atan2 both run in float, while the other branch works
                // in double. The two can differ in the last bits of the angle, so merging them
                // would change the directions objects get.
                if (created) {
                    const float dy = ty - static_cast<float>(originY);
                    const float dx = tx - static_cast<float>(originX);
                    return value + 90.0 + double(std::atan2(dy, dx)) * double(kDegreesPerRadianF);
                }
                return value + 90.0 + aimDegrees(tx, ty, originX, originY);
            }
            [[fallthrough]];
        }
        default: {
            // Without a manager the aim point is (0, 0), so the function still returns a
            // direction.
            const double px = bulletObjectManager != nullptr ? bulletObjectManager->getPlayerCx() : 0.0;
            const double py = bulletObjectManager != nullptr ? bulletObjectManager->getPlayerCy() : 0.0;
            return value + 90.0 + aimDegrees(px, py, originX, originY);
        }
    }
}

double speedFor(const ExBulletML_Runtime& runtime, const BulletObject* current, int32_t kind,
                double value) {
    // Speed has no aiming kinds: apart from `relative` and `sequence`, each kind means the plain
    // value. A relative speed without a current object adds 0.
    switch (static_cast<K>(kind)) {
        case K::relative:
            return value + (current != nullptr ? double(current->speed_) : 0.0);
        case K::sequence:
            return value + runtime.lastSpeed_;
        default:
            return value;
    }
}

// Records the kind, applies direction then speed, remembers both.
void aimNewObject(ExBulletML_Runtime& runtime, const BulletObject* current, BulletObject& object,
                  const Motion& m) {
    // The object's centre must be placed before this call, because the aiming kinds measure from
    // object.cx() and object.cy(). An object aimed first and moved afterwards would keep the angle
    // of its old position.
    object.directionKind_ = m.dirKind;
    object.setDirectionAndSpeed(
        static_cast<float>(
            directionFor(runtime, current, m.dirKind, m.direction, object.cx(), object.cy(), true)),
        static_cast<float>(speedFor(runtime, current, m.speedKind, m.speed)));
    // Read back from the object after the float conversion, not taken from the computed doubles. A
    // later `sequence` therefore continues from what the object really holds. Both fields must be
    // written after directionFor and speedFor have read their old values.
    runtime.lastDirection_ = object.direction_;
    runtime.lastSpeed_ = object.speed_;
}

// Bullets are held back for a while after a miss and after a bullet cancel.
bool bulletsSuppressed() {
    if (frameCounter == nullptr || gameInfo == nullptr) {
        return false;
    }
    // Either counter alone is enough to hold bullets back. The comparison is strict: with a limit
    // of 60, a counter of 59 still suppresses and 60 no longer does.
    return double(frameCounter->deathFrame) < gameInfo->deathNoBulletFrame() ||
           double(frameCounter->ttcFrame) < gameInfo->ttcNoBulletFrame();
}

// The direction a suppressed object would have taken; only lastDirection_
// changes.
int suppress(ExBulletML_Runtime& runtime, const BulletObject* current, const Motion& m) {
    // Keeps a `sequence` turning while nothing is created: three suppressed shots of 10 degrees
    // from 0 leave 30, so the next real one leaves at 40. There is no new object to measure from,
    // so the current object's centre is the origin, and the aim uses the double form.
    runtime.lastDirection_ = directionFor(runtime, current, m.dirKind, m.direction,
                                          current != nullptr ? current->cx() : 0.0f,
                                          current != nullptr ? current->cy() : 0.0f, false);
    return 1;
}

// The program cannot go on without the node a reference names: say which,
// then take the fatal path (non-zero exit).
[[noreturn]] void missingTarget(const BulletML_Node& node) {
    fatalError("ノード" + toNarrowString(node.label_.text()) + "が見つかりません" + nodeLocationSuffix(node));
}

// A ground enemy that touches the player does not fire.
bool blockedByTouch(BulletObject& current) {
    // fireFlagA_ is the cheap test that spares other objects the hit check. finishObject sets it
    // for the `ground` type, except for lasers.
    if (current.fireFlagA_ == 0 || bulletObjectManager == nullptr) {
        return false;
    }
    BulletObject* player = bulletObjectManager->player_;
    // A vanished player does not block firing, and neither does a missing one.
    return player != nullptr && player->isVanished() == 0 && current.isHit(*player);
}

void placeCentre(BulletObject& object, float cx, float cy) {
    object.setCx(cx);
    object.setCy(cy);
}

// The array holds both x limits first and then both y limits, in the same order as the parameters.
void setArea(BulletObject& object, int32_t minX, int32_t maxX, int32_t minY, int32_t maxY) {
    object.movableArea_[0] = minX;
    object.movableArea_[1] = maxX;
    object.movableArea_[2] = minY;
    object.movableArea_[3] = maxY;
}

void setBulletArea(BulletObject& object) {
    if (gameInfo == nullptr) {
        return;
    }
    // A volley reads the same four values again and again: their integer
    // forms are kept for the values last seen (compared bit for bit).
    static std::array<uint64_t, 4> lastArea = {std::bit_cast<uint64_t>(double(NAN)),
                                                std::bit_cast<uint64_t>(double(NAN)),
                                                std::bit_cast<uint64_t>(double(NAN)),
                                                std::bit_cast<uint64_t>(double(NAN))};
    static std::array<int32_t, 4> lastInts = {0, 0, 0, 0};
    const std::array<double, 4> area = gameInfo->bulletArea();
    const std::array<uint64_t, 4> bits = std::bit_cast<std::array<uint64_t, 4>>(area);
    // Differences of all four values are gathered into one test, so a single changed bit in one of
    // them triggers the conversion. Comparing bits also lets an unchanged NaN match itself, and
    // treats 0.0 and -0.0 as different, which costs only a repeated conversion.
    if (((bits[0] ^ lastArea[0]) | (bits[1] ^ lastArea[1]) | (bits[2] ^ lastArea[2]) |
         (bits[3] ^ lastArea[3])) != 0) {
        // The stored bits and the stored integers describe the same area and must change together.
        // Both arrays are static, so the values carry over from one object to the next, whichever
        // runtime fires it.
        lastArea = bits;
        for (size_t i = 0; i < area.size(); ++i) {
            lastInts[i] = truncateToInt32(area[i]);
        }
    }
    setArea(object, lastInts[0], lastInts[1], lastInts[2], lastInts[3]);
}

void setGameArea(BulletObject& object) {
    if (gameInfo == nullptr) {
        return;
    }
    setArea(object, gameInfo->minX_, gameInfo->maxX_, gameInfo->minY_, gameInfo->maxY_);
}

// Items live in a fixed box and bounce at its four edges; their limits are
// set directly (area mode 4).
void setItemArea(BulletObject& object) {
    setArea(object, 32, 992, 96, 416);
    for (uint8_t& rule : object.positionProperty_) {
        rule = kEdgeBounce;
    }
    object.limitMode_ = 4;
    // These float limits repeat the integer box passed to setArea above: 32 to 992 across and 96
    // to 416 down. A change to one set needs the same change in the other.
    object.maxX_ = 992.0f;
    object.minX_ = 32.0f;
    object.maxY_ = 416.0f;
    object.minY_ = 96.0f;
}

// The link is made in both directions: the child gets its parent pointer and the parent gets the
// child in its list. The mode bit is ORed in so that bits already set on the parent, such as the 4
// from createObjectCommon, survive.
void linkChild(BulletObject& child, BulletObject& parent) {
    child.cold().parent_ = &parent;
    BulletObject::addChild(&child, &parent);
    parent.cold().childMode_ |= 1u;
}

// Gives the new object its program: the runtime replaces any main runtime.
void attachProgram(BulletObject& object, ExBulletML_Runtime* runtime, WNameId label) {
    ExBulletML_Runtime::replaceSlot(object.runtime_, runtime);
    object.runMainInRevenge_ = 1;
    object.patternName_ = label;
    object.setVisible(0);
}

// --- bullets ------------------------------------------------------------------------

// `own`: the plain form's values (see FireOperands), null for the
// reference form, which reads the target and the reference node.
int fireBulletCommon(ExBulletML_Runtime& runtime, BulletML_Node& node, BulletML_Node* target,
                     const FireOperands* own) {
    BulletObject* current = currentObject();
    // Both exits come before any direction or speed is evaluated. A blocked shot therefore leaves
    // lastDirection_ alone, unlike a suppressed one, which moves it on.
    if (current == nullptr || blockedByTouch(*current)) {
        return 1;
    }
    const bool reference = target != nullptr;
    const Motion m =
        reference ? targetOrRef(*target, node) : ownOrDefaults(*own, runtime.defaults_);
    if (bulletsSuppressed()) {
        return suppress(runtime, current, m);
    }
    // The program of a bullet element without children, fired by the
    // element itself or by a reference to it, runs once: its first run shows
    // the object, and nothing can start it again. Such a bullet gets no
    // runtime (see BulletObject::emptyProgramPending_), only its share of
    // the step's creation budget; a reference's `param` values are still
    // evaluated, as the runtime would take them, for what an evaluation
    // changes (a random draw, a new variable).
    const bool emptyProgram = (reference ? target->childCount_ : node.childCount_) == 0;
    ExBulletML_Runtime* program = nullptr;
    if (emptyProgram) {
        // Admission is asked before the parameters are evaluated, so a refused bullet causes none
        // of their side effects.
        if (!ExBulletML_Runtime::admitCreation()) {
            return runtime.refusedCreation();
        }
        if (reference) {
            double unused[kParamBlockSlots];
            ExBulletML_Runtime::evaluateChildParams(&runtime, &node, unused);
        }
    } else {
        // The reference form starts the child runtime at the target and takes the parameters from
        // the reference node. The plain form starts it at this very node, which is why cmd_bullet
        // has to tell a first run from a firing.
        program = reference
                      ? ExBulletML_Runtime::createChildWithParams(target, &runtime, &node)
                      : ExBulletML_Runtime::createChild(&node, &runtime);
        if (program == nullptr) {
            return runtime.refusedCreation();
        }
    }
    // The kind and draw level of a bullet are its own, not the firing
    // object's; a new object holds nothing that attaching its program,
    // hiding it or setting its draw level would have to visit.
    BulletObject* bullet = bulletObjectManager->bulletmgr_->createObject();
    if (bullet == nullptr) {
        // Until startFired receives it, the runtime belongs to this function and has to be
        // released here. For an empty program the pointer is null and the delete does nothing.
        delete program;
        return runtime.refusedCreation();
    }
    bullet->startFired(program, node.label_, 3, 25);
    bullet->emptyProgramPending_ = emptyProgram ? 1 : 0;
    // Only the reference form has an offset: with the current centre at x 100 and a cx of 16, the
    // bullet starts at 116. The plain form starts exactly on the firing object, ignores cx and cy,
    // and takes over its clickId_.
    if (reference) {
        placeCentre(*bullet,
                    static_cast<float>(current->cx() + pick(*target, A::cx, runtime.defaults_.cx)),
                    static_cast<float>(current->cy() + pick(*target, A::cy, runtime.defaults_.cy)));
    } else {
        placeCentre(*bullet, current->cx(), current->cy());
        bullet->clickId_ = current->clickId_;
    }
    setBulletArea(*bullet);
    // The default for `child` comes from the x field because fireDefaultsOf stores the child value
    // of `fire` there. Only a truncated value of exactly 1 links the bullet, so 2 or 3 does not,
    // unlike the bit tests in createObjectCommon.
    const double child = reference ? pick(*target, A::child, runtime.defaults_.x)
                                   : valueOf(own->child, runtime.defaults_.x);
    if (truncateToInt32(child) == 1) {
        linkChild(*bullet, *current);
    }
    const int32_t flag =
        truncateToInt32(reference ? pick(*target, A::flag, 0.0) : valueOf(own->flag, 0.0));
    // The two forms use different bits for the same effects. A flag of 0x40 sets objectFlags_ to
    // 0x40 in the plain form, but adds 0x80 in the reference form.
    const int32_t setBit = reference ? 0x20 : 0x40;
    const int32_t addBit = reference ? 0x40 : 0x80;
    // The assignment must come before the OR below, or it would wipe out the added 0x80. In the
    // reference form a flag of 0x60 passes both tests and ends as 0xC0.
    if ((flag & setBit) != 0) {
        bullet->objectFlags_ = 0x40;
    }
    if ((flag & addBit) != 0) {
        bullet->objectFlags_ |= 0x80;
    }
    const bool hasVital = reference ? hasAttr(*target, A::vital) : own->vital != nullptr;
    // Each call evaluates the expression afresh. A vital with a random draw therefore draws twice,
    // once before and once after aiming, and the second result is the one that stays. Caching the
    // first value would shift the draws that follow.
    const auto vital = [&] {
        return truncateToInt32(reference ? attr(*target, A::vital) : own->vital->evaluate());
    };
    if (hasVital) {
        bullet->setVital(vital());
    }
    aimNewObject(runtime, current, *bullet, m);
    if (hasVital) {
        bullet->setVital(vital());
    }
    // Placed last, so the list sees the bullet with its flags, area, direction, speed and vital
    // already set. Bullets that carry a runtime skip this step.
    if (emptyProgram && bullet->list_ != nullptr) {
        bullet->list_->classifyNewObject(*bullet);
    }
    // In the tree walk, 1 leaves the node and 0 goes on to its children. The children of a plain
    // bullet are the new object's program, so the firing runtime must not walk them itself.
    return reference ? 0 : 1;
}

// --- the object family --------------------------------------------------------------

// Creates the object of the command in its list and gives it the kind, draw
// level and area of the command. Null when nothing is created.
BulletObject* createForCommand(int32_t commandId, const Sources& s, int32_t flag,
                               BulletObject& current, const Motion& m) {
    // The manager is dereferenced without a test, so the caller has to check it first, as
    // createObjectCommon does.
    BulletObjectManager& manager = *bulletObjectManager;
    BulletObject* object = nullptr;
    switch (static_cast<C>(commandId)) {
        case C::enemy:
        case C::enemyref:
            object = manager.createEnemyFromCurrent();
            if (object != nullptr) {
                object->objectKind_ = 2;
                object->setDrawLevel(20);
                setGameArea(*object);
            }
            break;
        case C::shot:
        case C::shotref:
            // A stunned object creates no shot. The null result takes the same path as a failed
            // creation: the caller deletes the prepared runtime and reports a refusal. Bombs
            // follow the same rule.
            if (current.isStunned()) {
                return nullptr;
            }
            object = manager.createShotFromCurrent();
            if (object != nullptr) {
                object->objectKind_ = 4;
                object->setDrawLevel(35);
                setBulletArea(*object);
                object->limitMode_ = 3;
                // The luck value is stored on the shot when it is created, so the shot carries its
                // own copy.
                object->setLocalVar(game_var::luck,
                                    static_cast<double>(getCurrentCharacterLuck()));
            }
            break;
        case C::player:
        case C::playerref:
            object = manager.plainobjectmgr_->createObject();
            if (object != nullptr) {
                object->objectKind_ = 1;
                object->setDrawLevel(30);
                setGameArea(*object);
                object->limitMode_ = 1;
                // The newest player object replaces the earlier pointer. blockedByTouch tests
                // against this object.
                manager.player_ = object;
            }
            break;
        case C::object:
        case C::objectref:
        case C::dobject:
        case C::dobjectref: {
            // The pause value decides before the delayed form does: a `dobject` with pause 1 goes
            // to the pause manager, not the delay manager. Any value other than 1 or 2 gives kind
            // 0 and the list chosen by the command.
            const int32_t pause = s.getInt(A::pause, 0.0);
            const bool delayed = static_cast<C>(commandId) == C::dobject ||
                                 static_cast<C>(commandId) == C::dobjectref;
            uint8_t kind = 0;
            if (pause == 1) {
                object = manager.pausemgr_->createObject();
                kind = 18;
            } else if (pause == 2) {
                object = manager.cutinmgr_->createObject();
                kind = 19;
            } else {
                object = delayed ? manager.delayobjectmgr_->createObject()
                                 : manager.plainobjectmgr_->createObject();
            }
            if (object != nullptr) {
                object->objectKind_ = kind;
                object->setDrawLevel(current.drawLevel_);
            }
            break;
        }
        case C::item:
        case C::itemref:
            object = manager.itemmgr_->createObject();
            if (object != nullptr) {
                // Flags 1, 2 and 3 select kinds 10, 11 and 12. With any other flag the item keeps
                // the kind its manager gave it.
                switch (flag) {
                    case 1:
                        object->objectKind_ = 10;
                        break;
                    case 2:
                        object->objectKind_ = 11;
                        break;
                    case 3:
                        object->objectKind_ = 12;
                        break;
                    default:
                        break;
                }
                object->setDrawLevel(41);
                setItemArea(*object);
            }
            break;
        case C::bomb:
        case C::bombref:
            if (current.isStunned()) {
                return nullptr;
            }
            object = manager.createBombFromCurrent();
            if (object != nullptr) {
                object->objectKind_ = 9;
                object->setDrawLevel(36);
                // Only the low four bits are passed on, so 0x13 gives 3. The plain form sets them
                // and the reference form adds them; when they are all zero, neither call is made.
                if ((flag & 0xF) != 0) {
                    if (static_cast<C>(commandId) == C::bomb) {
                        object->setFlags(flag & 0xF);
                    } else {
                        object->addFlags(flag & 0xF);
                    }
                }
            }
            break;
        case C::optionobject:
        case C::optionobjectref:
            object = manager.optionmgr_->createObject();
            if (object != nullptr) {
                object->objectKind_ = 20;
                object->setDrawLevel(31);
                // This pointer is what the `saim` kind in directionFor aims at, so creating
                // another option object moves the aim to the new one.
                manager.optionObject_ = object;
            }
            break;
        case C::party:
        case C::partyref:
            object = manager.partymgr_->createObject();
            if (object != nullptr) {
                object->objectKind_ = 21;
                object->setDrawLevel(30);
                setGameArea(*object);
                object->limitMode_ = 1;
            }
            break;
        default:
            break;
    }
    (void)m;
    return object;
}

bool enemySuppressed(int32_t commandId, int32_t flag) {
    const auto c = static_cast<C>(commandId);
    const bool enemy = c == C::enemy || c == C::enemyref || c == C::laserenemy ||
                       c == C::laserenemyref;
    // Suppression applies to enemies only if their flag has the 0x4 bit: a flag of 5 qualifies, a
    // flag of 3 does not. Other commands get false whatever their flag.
    return enemy && (flag & 0x4) != 0 && bulletsSuppressed();
}

// The part shared by the plain and reference forms after creation: type,
// position, vital, score and the like, direction and speed.
void finishObject(ExBulletML_Runtime& runtime, int32_t commandId, const Sources& s,
                  const BulletML_Node& typeNode, BulletObject& current, BulletObject& object,
                  const Motion& m, int32_t flag, bool laser) {
    // The type overrides the kind that was given at creation, and for `bullet` the draw level too.
    // Any other type leaves both as they were.
    const int32_t type = keywordOf(typeNode, idOf(C::enemy));
    if (isKeyword(type, K::ground)) {
        object.objectKind_ = 5;
        if (!laser) {
            object.fireFlagA_ = 1;
        }
    } else if (isKeyword(type, K::bullet)) {
        object.objectKind_ = 6;
        object.setDrawLevel(25);
    }
    // The position is used as given, without adding the current object's centre as the bullet
    // reference form does.
    auto cx = static_cast<float>(s.get(A::cx, s.defaults.cx));
    const auto cy = static_cast<float>(s.get(A::cy, s.defaults.cy));
    const auto c = static_cast<C>(commandId);
    const bool item = c == C::item || c == C::itemref;
    if (item && gameInfo != nullptr) {
        const auto minX = static_cast<float>(gameInfo->minX_);
        const auto maxX = static_cast<float>(gameInfo->maxX_);
        // Only x is clamped, and only for items. With limits of 0 and 640, an x of 700 becomes 640
        // and -5 becomes 0.
        cx = cx < minX ? minX : (cx > maxX ? maxX : cx);
    }
    placeCentre(object, cx, cy);
    object.setVital(s.getInt(A::vital, s.defaults.vital));
    int32_t score = s.getInt(A::score, s.defaults.score);
    if (item && gameInfo != nullptr) {
        if (flag == 3) {
            const int32_t rank = truncateToInt32(gameInfo->getGlobalVarById(game_var::grank));
            // Ranks 0 to 5 index the score table directly. Anything outside, such as -1 or 6, uses
            // entry 0, which keeps the array access in range.
            const size_t index = rank >= 0 && rank <= 5 ? static_cast<size_t>(rank) : 0;
            score = truncateToInt32(gameInfo->getVarById(game_var::itemScoreByRank[index]));
        }
        // Flag 2 collects regardless of the rate. Flags 1 and 3 need prate_ to reach the
        // threshold, equality included, and other flags leave the countdown untouched.
        const bool autoCollect =
            flag == 2 || ((flag == 1 || flag == 3) &&
                          double(gameInfo->prate_) >= gameInfo->getVarById(game_var::autoItemPrate));
        if (autoCollect) {
            object.cold().commandValues_.collectCountdown() =
                truncateToInt32(gameInfo->getVarById(game_var::autoItemTerm));
        }
    }
    object.score_ = score;
    object.invincibleFrames_ = s.getInt(A::inv, s.defaults.inv);
    object.cold().commandValues_.pRate = static_cast<float>(s.get(A::prate, s.defaults.prate));
    object.cold().commandValues_.spirit() = s.getInt(A::spirit, s.defaults.spirit);
    // Must follow placeCentre above, since the aim is measured from the object's final centre.
    aimNewObject(runtime, &current, object, m);
}

// Step 8 (plain form, target null) and step 10 (reference form).
int createObjectCommon(ExBulletML_Runtime& runtime, BulletML_Node& node, int32_t commandId,
                       BulletML_Node* target) {
    BulletObject* current = currentObject();
    if (current == nullptr || bulletObjectManager == nullptr) {
        return 1;
    }
    const bool reference = target != nullptr;
    // Attributes come from the target in the reference form and from the command node otherwise.
    // The reference node itself supplies only the parameters and a direction or speed that the
    // target lacks.
    const Sources s{reference ? target : &node, runtime.defaults_};
    const int32_t flag = s.getInt(A::flag, runtime.defaults_.flag);
    const int32_t flag2 = s.getInt(A::flag2, 0.0);
    const Motion m = motionOf(runtime, node, target);
    // Tested before a runtime or an object exists, so there is nothing to undo. The motion has to
    // be evaluated first because suppress still needs the direction.
    if (enemySuppressed(commandId, flag)) {
        return suppress(runtime, current, m);
    }
    ExBulletML_Runtime* program = programFor(runtime, node, target);
    if (program == nullptr) {
        return runtime.refusedCreation();
    }
    BulletObject* object = createForCommand(commandId, s, flag, *current, m);
    if (object == nullptr) {
        // No object took over the runtime, so it is released here before the refusal is reported.
        delete program;
        return runtime.refusedCreation();
    }
    object->objectFlags_ = static_cast<uint8_t>(flag & 0xFF);
    object->fireFlagB_ = static_cast<uint8_t>(flag2 & 0xFF);
    const int32_t child = s.getInt(A::child, runtime.defaults_.child);
    // Any nonzero value links the object. Bit 2 keeps the object's own area instead of copying the
    // current one's, and bit 4 marks the parent. So 1 links and copies, 3 links without copying,
    // and 5 links, copies and leaves bits 1 and 4 set in the parent's childMode_.
    if (child != 0) {
        linkChild(*object, *current);
        if ((child & 0x2) == 0) {
            GameObject::copyMovableArea(current, object);
        }
        if ((child & 0x4) != 0) {
            current->cold().childMode_ |= 4u;
        }
    }
    attachProgram(*object, program, reference ? target->label_ : node.label_);
    finishObject(runtime, commandId, s, reference ? *target : node, *current, *object, m, flag,
                 false);
    return reference ? 0 : 1;
}

Motion motionOf(ExBulletML_Runtime& runtime, const BulletML_Node& node,
               const BulletML_Node* target) {
    return target != nullptr ? targetOrRef(*target, node)
                             : ownOrDefaults(fireOperandsOf(node), runtime.defaults_);
}

// A null result means the creation was refused. Otherwise the caller owns the runtime until it
// attaches it to an object or deletes it.
ExBulletML_Runtime* programFor(ExBulletML_Runtime& runtime, BulletML_Node& node,
                               BulletML_Node* target) {
    return target != nullptr ? ExBulletML_Runtime::createChildWithParams(target, &runtime, &node)
                             : ExBulletML_Runtime::createChild(&node, &runtime);
}

// The result is never null: missingTarget does not return, so callers can use the target without a
// test.
BulletML_Node* resolvedTarget(BulletML_Node& node) {
    if (node.target_ == nullptr) {
        missingTarget(node);
    }
    return node.target_;
}

}  // namespace fire_shared

using namespace fire_shared;

// Runs in the new object's own runtime, so currentObject() is the object to show. Clearing
// firstRun_ makes a later visit to the node act as a command again, and returning 0 lets the walk
// enter the children.
int firstRun(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    runtime.firstRun_ = false;
    if (BulletObject* object = currentObject()) {
        object->setVisible(1);
    }
    return 0;
}

// --- defaults -----------------------------------------------------------------------------

FireOperands fireOperandsOf(const BulletML_Node& node) {
    // Collects pointers to the numbers, not their values; a null pointer means the attribute is
    // absent. Evaluation waits until the command runs, which lets a flat program keep one prepared
    // set and still get fresh values for each shot.
    FireOperands o;
    o.direction = attrNumber(node, A::direction);
    o.speed = attrNumber(node, A::speed);
    o.cx = attrNumber(node, A::cx);
    o.cy = attrNumber(node, A::cy);
    o.child = attrNumber(node, A::child);
    o.flag = attrNumber(node, A::flag);
    o.vital = attrNumber(node, A::vital);
    o.dirKind = keywordOf(node, A::direction);
    o.speedKind = keywordOf(node, A::speed);
    return o;
}

namespace {

FireDefaults fireDefaultsOf(const FireOperands& o) {
    FireDefaults d;
    // A missing or `none` kind becomes `aim` for direction and `absolute` for speed, so the
    // defaults always hold a kind that can be used as it stands.
    d.dirKind = (o.dirKind == 0 || isKeyword(o.dirKind, K::none)) ? idOf(K::aim) : o.dirKind;
    d.speedKind =
        (o.speedKind == 0 || isKeyword(o.speedKind, K::none)) ? idOf(K::absolute) : o.speedKind;
    d.direction = valueOf(o.direction);
    d.speed = valueOf(o.speed);
    d.cx = valueOf(o.cx);
    d.cy = valueOf(o.cy);
    // The child value travels in the x field, where fireBulletCommon looks for it.
    d.x = valueOf(o.child);
    return d;
}

}  // namespace

// Creates nothing. It replaces the runtime's defaults, which later bullets and objects use for
// values they do not state themselves.
int cmd_fire(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    runtime.setFireDefaults(fireDefaultsOf(fireOperandsOf(node)));
    return 0;
}

void prepareFireDefaults(FireOperands& operands) {
    // One number that is not constant rules out the whole set, and prepared_fire then evaluates
    // everything at each run. Vital and flag are not checked because fireDefaultsOf does not use
    // them.
    for (const BulletML_Node_Number* number :
         {operands.direction, operands.speed, operands.cx, operands.cy, operands.child}) {
        if (number != nullptr && number->kind_ != BulletML_Node_Number::kConstant) {
            return;
        }
    }
    operands.defaults = fireDefaultsOf(operands);
    operands.constantDefaults = true;
}

int prepared_fire(ExBulletML_Runtime& runtime, const FlatNode& node) {
    const FireOperands& o = *node.fire;
    // Constant defaults were computed once by prepareFireDefaults and are only handed over here.
    // Both paths must give what cmd_fire would set.
    runtime.setFireDefaults(o.constantDefaults ? o.defaults : fireDefaultsOf(o));
    return 0;
}

int cmd_create(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // Writes straight into the runtime's defaults and leaves the direction and speed kinds as they
    // were. The x stored here is the same field that bullets read as their default for `child`.
    CreationDefaults& d = runtime.defaults_;
    d.direction = attr(node, A::direction);
    d.speed = attr(node, A::speed);
    d.cx = attr(node, A::cx);
    d.cy = attr(node, A::cy);
    d.x = attr(node, A::x);
    d.y = attr(node, A::y);
    d.vital = attr(node, A::vital);
    d.score = attr(node, A::score);
    d.inv = attr(node, A::inv);
    d.child = attr(node, A::child);
    d.flag = attr(node, A::flag);
    d.prate = attr(node, A::prate);
    d.spirit = attr(node, A::spirit);
    return 0;
}

// --- bullets -------------------------------------------------------------------------------

int cmd_bullet(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // The same node serves as the firing command and as the first node of the fired bullet's
    // runtime. Without this test the new bullet would fire another bullet instead of becoming
    // visible.
    if (runtime.firstRun_) {
        return firstRun(runtime, node);
    }
    const FireOperands own = fireOperandsOf(node);
    return fireBulletCommon(runtime, node, nullptr, &own);
}

int prepared_bullet(ExBulletML_Runtime& runtime, const FlatNode& node) {
    if (runtime.firstRun_) {
        return firstRun(runtime, *node.node);
    }
    // Uses the operands prepared for the flat node instead of collecting them for each shot. They
    // must be present, since the plain form dereferences them.
    return fireBulletCommon(runtime, *node.node, nullptr, node.fire);
}

int cmd_bulletref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // Needs no first-run test: the child runtime starts at the target node, not at this reference.
    return fireBulletCommon(runtime, node, resolvedTarget(node), nullptr);
}

// --- the object family ---------------------------------------------------------------------

VELLIS_CREATING_COMMAND(enemy, createObjectCommon)
VELLIS_CREATING_COMMAND(shot, createObjectCommon)
VELLIS_CREATING_COMMAND(player, createObjectCommon)
VELLIS_CREATING_COMMAND(object, createObjectCommon)
VELLIS_CREATING_COMMAND(item, createObjectCommon)
VELLIS_CREATING_COMMAND(bomb, createObjectCommon)
VELLIS_CREATING_COMMAND(dobject, createObjectCommon)
VELLIS_CREATING_COMMAND(optionobject, createObjectCommon)
VELLIS_CREATING_COMMAND(party, createObjectCommon)

}  // namespace bml_commands
