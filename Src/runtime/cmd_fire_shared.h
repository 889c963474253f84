#pragma once
// What the firing commands of cmd_fire.cpp and the laser family of
// cmd_fire_laser.cpp share: the direction and speed of a new object, where a
// creating command takes its values, and the steps that make the object.
// Main thread only.

#include <cstdint>

#include "Src/core/name_id.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/flat_program.h"

namespace bml_commands::fire_shared {

// The direction and speed a new object starts with, with their kinds.
struct Motion {
    double direction = 0.0;
    int32_t dirKind = 0;
    double speed = 0.0;
    int32_t speedKind = 0;
};

// An attribute of the first node that has it, else the fallback.
inline double pick(const BulletML_Node& first, A a, double fallback) {
    return hasAttr(first, a) ? attr(first, a) : fallback;
}

// Where the creating command takes its values: the command node (plain
// form) or the target, then the reference node, then the defaults.
struct Sources {
    const BulletML_Node* first;  // own node, or the target
    const CreationDefaults& defaults;

    double get(A a, double fallback) const { return pick(*first, a, fallback); }
    int32_t getInt(A a, double fallback) const { return truncateToInt32(get(a, fallback)); }
};

// Direction and speed from the command's own values, else the defaults.
Motion ownOrDefaults(const FireOperands& own, const CreationDefaults& d);
// Direction and speed from the target, else from the reference node, else 0
// with the default kinds.
Motion targetOrRef(const BulletML_Node& target, const BulletML_Node& ref);
// A creating command's direction and speed: from the target and the
// reference node for a reference form (target not null), else from the
// command's own values and the defaults.
Motion motionOf(ExBulletML_Runtime& runtime, const BulletML_Node& node,
                const BulletML_Node* target);
// The new object's program: the target's children with the reference
// node's parameters, else the command node's own children. Null when the
// runtime refuses it.
ExBulletML_Runtime* programFor(ExBulletML_Runtime& runtime, BulletML_Node& node,
                               BulletML_Node* target);
// Whether an enemy-creating command is held back (see the definition).
bool enemySuppressed(int32_t commandId, int32_t flag);
// A command that creates nothing still sets the runtime's last direction.
int suppress(ExBulletML_Runtime& runtime, const BulletObject* current, const Motion& m);
void setBulletArea(BulletObject& object);
void setGameArea(BulletObject& object);
void linkChild(BulletObject& child, BulletObject& parent);
void attachProgram(BulletObject& object, ExBulletML_Runtime* runtime, WNameId label);
// The steps every created object takes after its list made it.
void finishObject(ExBulletML_Runtime& runtime, int32_t commandId, const Sources& s,
                  const BulletML_Node& typeNode, BulletObject& current, BulletObject& object,
                  const Motion& m, int32_t flag, bool laser);
// A reference command's target; a missing one is fatal (a broken document).
BulletML_Node* resolvedTarget(BulletML_Node& node);

}  // namespace bml_commands::fire_shared

// A creating command and its reference form: the plain form creates the
// object on its first run and starts the object's program on the next
// (firstRun); the reference form creates it from the target.
#define VELLIS_CREATING_COMMAND(name, common)                                   \
    int cmd_##name(ExBulletML_Runtime& runtime, BulletML_Node& node) {         \
        if (runtime.firstRun_) {                                               \
            return firstRun(runtime, node);                                    \
        }                                                                      \
        return common(runtime, node, idOf(C::name), nullptr);                  \
    }                                                                          \
    int cmd_##name##ref(ExBulletML_Runtime& runtime, BulletML_Node& node) {    \
        return common(runtime, node, idOf(C::name##ref), resolvedTarget(node)); \
    }
