// Flow control, parameter references and slot references, and the small
// commands that the dispatcher performs itself.

#include <cstdio>
#include <iostream>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/game_info.h"
#include "Src/objects/selectable_object.h"
#include "Src/runtime/runtime_services.h"

namespace bml_commands {

namespace {

// Reference forms that pass parameters: their resolved target is their child
// and runs with the reference's `param` values. An unresolved reference runs
// nothing and keeps the current values.
int enterParamReference(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    // A node's command runs before any of its children: the child under the
    // walk is the first.
    if (node.childCount_ > 0 && node.children_[0] != nullptr) {
        runtime.pushParams(&node);
    }
    return 0;
}

// `present`, `revenge`, `damage` and the selectable states: the root of a
// slot runtime consumes its first-run flag and starts its children.
int slotRoot(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    runtime.firstRun_ = false;
    return 0;
}

// `presentref`, `revengeref`, `damageref`.
int slotReference(ExBulletML_Runtime& runtime, BulletML_Node& node, ObjectRuntime* BulletObject::*slot) {
    BulletObject* object = currentObject();
    ExBulletML_Runtime* child =
        ExBulletML_Runtime::createChildWithParams(node.target_, &runtime, &node);
    if (object == nullptr || child == nullptr) {
        delete child;
        return 1;
    }
    ExBulletML_Runtime::replaceSlot(object->*slot, child);
    return 1;
}

}  // namespace

// --- flow control -------------------------------------------------------------------

int cmd_action(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { return 0; }

int cmd_wait(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    if (runtime.counter_ < runtime.count_) {
        ++runtime.counter_;
        return 2;
    }
    return runtime.count_ >= 0 ? 0 : 2;
}

// A count of 0 runs the body not at all; a negative one, for ever.
int cmd_repeat(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    if (runtime.count_ == 0) {
        runtime.skipBody();
    }
    return 0;
}

int cmd_exit(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    runtime.node_ = nullptr;
    return 2;
}

int cmd_vanish(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    if (BulletObject* object = currentObject()) {
        object->setVanish(1);
    }
    runtime.node_ = nullptr;
    return 2;
}

// Commands that share one routine: the slot-program roots and the
// references that pass parameter blocks.
#define VELLIS_ROUTE(name, routine) \
    int cmd_##name(ExBulletML_Runtime& runtime, BulletML_Node& node) { return routine(runtime, node); }

VELLIS_ROUTE(present, slotRoot)
VELLIS_ROUTE(revenge, slotRoot)
VELLIS_ROUTE(unselected, slotRoot)
VELLIS_ROUTE(selected, slotRoot)
VELLIS_ROUTE(decided, slotRoot)
VELLIS_ROUTE(damage, slotRoot)

VELLIS_ROUTE(fireref, enterParamReference)
VELLIS_ROUTE(imgref, enterParamReference)
VELLIS_ROUTE(createref, enterParamReference)
VELLIS_ROUTE(trackref, enterParamReference)
VELLIS_ROUTE(meshref, enterParamReference)
VELLIS_ROUTE(objmeshref, enterParamReference)
VELLIS_ROUTE(objshapemeshref, enterParamReference)
VELLIS_ROUTE(laserimgref, enterParamReference)
VELLIS_ROUTE(circleimgref, enterParamReference)
VELLIS_ROUTE(ringimgref, enterParamReference)
VELLIS_ROUTE(imgstringref, enterParamReference)
#undef VELLIS_ROUTE

int cmd_actionref(ExBulletML_Runtime& runtime, BulletML_Node& /*node*/) {
    return runtime.enterActionRef();
}

int cmd_presentref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return slotReference(runtime, node, &BulletObject::presentRuntime_);
}

int cmd_revengeref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return slotReference(runtime, node, &BulletObject::revengeRuntime_);
}

int cmd_damageref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    const int r = slotReference(runtime, node, &BulletObject::damageRuntime_);
    if (BulletObject* object = currentObject()) {
        object->damageRuntimeActive_ = 0;
    }
    return r;
}

// --- small commands of the dispatcher ----------------------------------------------------

int cmd_setinv(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->invincibleFrames_ = attrInt(node, A::inv);
    }
    return 0;
}

int cmd_sysvar(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->setVarById(node.name_, textValue(node));
    }
    return 0;
}

int cmd_evaladd(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    runtime.locals_[node.name_] += textValue(node);
    return 0;
}

int cmd_global(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (gameInfo != nullptr) {
        gameInfo->setGlobalVarById(node.name_, textValue(node));
    }
    return 0;
}

int cmd_setrevenge(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (BulletObject* object = currentObject()) {
        object->addFlags(static_cast<int>(object_flags::kRevenge));
    }
    return 0;
}

int cmd_childrevenge(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (BulletObject* object = currentObject()) {
        object->propagateRevenge(static_cast<int>(object_flags::kRevenge));
    }
    return 0;
}

int cmd_waitselectable(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    const SelectableObjectManager* selection =
        bulletObjectManager != nullptr ? bulletObjectManager->selectmgr_.get() : nullptr;
    return selection != nullptr && selection->count() > 0 ? 2 : 0;
}

int cmd_changebullettoitem(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->cancelBulletsToItems();
    }
    return 0;
}

int cmd_incbuzzcount(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (BulletObject* object = currentObject()) {
        if (object->coldView().commandValues_.buzzCounted() == 0) {
            object->cold().commandValues_.buzzCounted() = 1;
        }
    }
    return 0;
}

// Shown by the debug screen on its own; nothing happens when they run.
int cmd_debugstr(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { return 0; }
int cmd_debugval(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { return 0; }
int cmd_debugscreenval(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { return 0; }
int cmd_debugscreenstr(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) { return 0; }
int cmd_setfontshadowcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    return 0;
}

int cmd_setvz(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->vz_ = static_cast<float>(attr(node, A::vz));
    }
    return 0;
}

int cmd_sharevitalparent(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (BulletObject* object = currentObject()) {
        object->cold().commandValues_.sharesParentVital() = 1;
    }
    return 0;
}

int cmd_setunmovable(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (BulletObject* object = currentObject()) {
        object->blockType_ = static_cast<uint8_t>(attrInt(node, A::num));
    }
    return 0;
}

int cmd_printnum(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    std::cout << attr(node, A::num) << '\n';
    return 0;
}

}  // namespace bml_commands
