// The laser family of the firing commands and its reference forms: the
// command makes a laser in the list of its kind and gives it a child runtime
// as the object family does (cmd_fire.cpp).

#include "Src/objects/int_laser_object_manager.h"
#include "Src/objects/laser_object.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/cmd_fire_shared.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/runtime_services.h"

namespace bml_commands {

namespace {

using namespace fire_shared;

// Turns the id of a reference form into the id of its plain form, so laserbulletref and
// laserbullet both give laserbullet. Plain ids come back unchanged. The later choices of list and
// settings can then be written for the plain ids alone.
int32_t laserListOf(int32_t commandId) {
    switch (static_cast<C>(commandId)) {
        case C::laserobjectref:
            return idOf(C::laserobject);
        case C::laserbulletref:
            return idOf(C::laserbullet);
        case C::lasershotref:
            return idOf(C::lasershot);
        case C::laserenemyref:
            return idOf(C::laserenemy);
        case C::laserbombref:
            return idOf(C::laserbomb);
        default:
            return commandId;
    }
}

// Expects an id that laserListOf has already reduced: a reference id passed straight in would
// match no case and end up in the Object list.
LaserListId laserListIdOf(int32_t list) {
    switch (static_cast<C>(list)) {
        case C::laserbullet:
            return LaserListId::Bullet;
        case C::lasershot:
            return LaserListId::Shot;
        case C::laserenemy:
            return LaserListId::Enemy;
        case C::laserbomb:
            return LaserListId::Bomb;
        default:
            return LaserListId::Object;
    }
}

// Shared body of the plain and reference forms. It settles the motion, then the child program,
// then the laser, and only then fills the laser in, so each early return has little or nothing to
// undo. A laser made by the plain form returns 1, one made by a reference returns 0.
int createLaserCommon(ExBulletML_Runtime& runtime, BulletML_Node& node, int32_t commandId,
                      BulletML_Node* target) {
    BulletObject* current = currentObject();
    if (current == nullptr) {
        return 1;
    }
    const bool reference = target != nullptr;
    // Looks at one node and then at the fallback: in the reference form a value read through s
    // comes from the target, not from the reference node.
    const Sources s{reference ? target : &node, runtime.defaults_};
    const int32_t flag = s.getInt(A::flag, runtime.defaults_.flag);
    const Motion m = motionOf(runtime, node, target);
    // Tested before anything is allocated, so a held-back command has nothing to release.
    if (enemySuppressed(commandId, flag)) {
        return suppress(runtime, current, m);
    }
    ExBulletML_Runtime* program = programFor(runtime, node, target);
    if (program == nullptr) {
        return runtime.refusedCreation();
    }
    const int32_t list = laserListOf(commandId);
    LaserObject* laser =
        laserLists != nullptr ? laserLists->list(laserListIdOf(list)).createObject() : nullptr;
    if (laser == nullptr) {
        // The program is attached to an object only further down, so here it still belongs to this
        // function and has to be deleted.
        delete program;
        return runtime.refusedCreation();
    }
    laser->trailDelay_ = 2;  // the laser mode of pattern lasers
    laser->segmentCount_ = reference ? attrInt(*target, A::num) : attrInt(node, A::num);
    // Keeps the low eight bits of the flag and forces bit 0x10 on: a flag of 0x103 is stored as
    // 0x13.
    laser->objectFlags_ = static_cast<uint8_t>((flag & 0xFF) | 0x10);
    switch (static_cast<C>(list)) {
        case C::laserobject:
            laser->objectKind_ = 0;
            // Only the plain form takes over its creator's draw level; a laser made by
            // laserobjectref keeps the level it came with.
            if (!reference) {
                laser->setDrawLevel(current->drawLevel_);
            }
            break;
        case C::laserbullet:
            laser->objectKind_ = 3;
            laser->setDrawLevel(25);
            setBulletArea(*laser);
            laser->limitMode_ = 2;
            break;
        case C::lasershot:
            laser->objectKind_ = 4;
            laser->setDrawLevel(35);
            setBulletArea(*laser);
            laser->limitMode_ = 2;
            break;
        case C::laserenemy:
            laser->objectKind_ = 2;
            laser->setDrawLevel(20);
            setGameArea(*laser);
            break;
        case C::laserbomb:
            laser->objectKind_ = 9;
            laser->setDrawLevel(36);
            if (truncateToInt32(attr(node, A::flag)) == 1) {
                laser->addFlags(1);
            }
            break;
        default:
            break;
    }
    if (s.getInt(A::child, runtime.defaults_.child) == 1) {
        linkChild(*laser, *current);
        GameObject::copyMovableArea(current, laser);
    }
    // The label comes from the same node as the program's children: the target for a reference,
    // else the command itself.
    attachProgram(*laser, program, reference ? target->label_ : node.label_);
    finishObject(runtime, commandId, s, reference ? *target : node, *current, *laser, m, flag,
                 true);
    return reference ? 0 : 1;
}

}  // namespace

VELLIS_CREATING_COMMAND(laserobject, createLaserCommon)
VELLIS_CREATING_COMMAND(laserbullet, createLaserCommon)
VELLIS_CREATING_COMMAND(lasershot, createLaserCommon)
VELLIS_CREATING_COMMAND(laserenemy, createLaserCommon)
VELLIS_CREATING_COMMAND(laserbomb, createLaserCommon)

}  // namespace bml_commands
