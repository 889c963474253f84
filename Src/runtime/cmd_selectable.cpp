// Selectable-object commands: menu entries and cursors from a document, the
// three state programs of an entry, and switching table cells off and on.
//
// Two phases, as with the firing commands: `selectable` and `cursor` create
// the object in a SelectableObjectManager with a child runtime that starts at
// the same node (or at the referenced node); the object's own first run of
// that node makes it visible and runs the node's children as its program.
//
// Manager: `pauseselectmgr_` when (int)`pause` is above 0, else `selectmgr_`.
// The reference commands look their target up by element id and their own
// label at every execution; a missing label is fatal in an ordinary document,
// and in a lenient one the command creates nothing (the state references
// store an idle runtime).

#include <cmath>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/objects/selectable_object.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "shared/debug_info.h"

namespace bml_commands {

namespace {

SelectableObjectManager* managerFor(int32_t pause) {
    if (bulletObjectManager == nullptr) {
        return nullptr;
    }
    return pause > 0 ? bulletObjectManager->pauseselectmgr_.get()
                     : bulletObjectManager->selectmgr_.get();
}

BulletML_Node* findTarget(C command, const BulletML_Node& ref) {
    return currentDocument != nullptr ? currentDocument->findNode(idOf(command), ref.label_)
                                      : nullptr;
}

// The first of the nodes (null entries skipped) that has the attribute.
const BulletML_Node* firstWith(A a, std::initializer_list<const BulletML_Node*> nodes) {
    for (const BulletML_Node* n : nodes) {
        if (n != nullptr && hasAttr(*n, a)) {
            return n;
        }
    }
    return nullptr;
}

double valueOf(A a, std::initializer_list<const BulletML_Node*> nodes, double fallback) {
    const BulletML_Node* from = firstWith(a, nodes);
    return from != nullptr ? attr(*from, a) : fallback;
}

struct Heading {
    double value = 0.0;
    int32_t kind = 0;
};

// An attribute's value with its kind (`fallbackKind` when the node gives
// none), else the default value and kind.
Heading headingOf(A a, std::initializer_list<const BulletML_Node*> nodes, K fallbackKind,
                  double defaultValue, int32_t defaultKind) {
    const BulletML_Node* from = firstWith(a, nodes);
    if (from == nullptr) {
        return {defaultValue, defaultKind};
    }
    const int32_t kind = keywordOf(*from, a);
    return {attr(*from, a), (kind == 0 || isKeyword(kind, K::none)) ? idOf(fallbackKind) : kind};
}

// Gives the new object its program, hidden until that program first runs.
void attachProgram(SelectableObject& object, ExBulletML_Runtime* program, WNameId label) {
    ExBulletML_Runtime::replaceSlot(object.runtime_, program);
    object.runMainInRevenge_ = 1;
    object.patternName_ = label;
    object.setVisible(0);
}

// Position, table cell, direction and speed of a new entry. A direction of
// any kind but absolute, relative and sequence aims at the player (saim
// included: menus have no option object to aim at).
void placeEntry(ExBulletML_Runtime& runtime, SelectableObject& object,
                std::initializer_list<const BulletML_Node*> nodes) {
    const CreationDefaults& d = runtime.defaults_;
    object.setCx(static_cast<float>(valueOf(A::cx, nodes, d.cx)));
    object.setCy(static_cast<float>(valueOf(A::cy, nodes, d.cy)));
    object.tableX_ = truncateToInt32(valueOf(A::x, nodes, d.x));
    object.tableY_ = truncateToInt32(valueOf(A::y, nodes, d.y));

    const Heading dir = headingOf(A::direction, nodes, K::aim, d.direction, d.dirKind);
    const Heading speed = headingOf(A::speed, nodes, K::absolute, d.speed, d.speedKind);
    const BulletObject* current = currentObject();
    double direction = dir.value;
    switch (static_cast<K>(dir.kind)) {
        case K::absolute:
            break;
        case K::relative:
            direction += current != nullptr ? double(current->direction_) : 0.0;
            break;
        case K::sequence:
            direction += runtime.lastDirection_;
            break;
        default: {
            const double px = bulletObjectManager->getPlayerCx();
            const double py = bulletObjectManager->getPlayerCy();
            direction += 90.0 + std::atan2(py - object.cy(), px - object.cx()) * kDegreesPerRadian;
            break;
        }
    }
    double v = speed.value;
    if (isKeyword(speed.kind, K::relative)) {
        v += current != nullptr ? double(current->speed_) : 0.0;
    } else if (isKeyword(speed.kind, K::sequence)) {
        v += runtime.lastSpeed_;
    }
    object.directionKind_ = dir.kind;
    object.setDirectionAndSpeed(static_cast<float>(direction), static_cast<float>(v));
    runtime.lastDirection_ = object.direction_;
    runtime.lastSpeed_ = object.speed_;
}

// Creates an object of `kind` in the manager with its program; null (and the
// program given back) when there is no manager.
SelectableObject* createWithProgram(SelectableObjectManager* manager, uint8_t kind,
                                    ExBulletML_Runtime* program, WNameId label) {
    if (program == nullptr) {
        return nullptr;
    }
    if (manager == nullptr) {
        delete program;
        return nullptr;
    }
    SelectableObject* object = manager->createObject();
    object->objectKind_ = kind;
    attachProgram(*object, program, label);
    return object;
}

void registerCursor(SelectableObjectManager& manager, SelectableObject& cursor) {
    manager.cursorObject_ = &cursor;
    manager.cursorX_ = cursor.tableX_;
    manager.cursorY_ = cursor.tableY_;
}

// The selectable whose program runs the command; null outside one.
SelectableObject* runningSelectable() {
    SelectableObjectManager* manager =
        bulletObjectManager != nullptr ? bulletObjectManager->currentSelectMgr_ : nullptr;
    return manager != nullptr ? manager->walkObject() : nullptr;
}

// Stores a state program of the running selectable. A reference that runs
// again for the same selectable releases the program it stored before.
int storeStateProgram(ExBulletML_Runtime& runtime, BulletML_Node& node, C command,
                      ObjectRuntime* SelectableObject::*slot) {
    SelectableObject* selectable = runningSelectable();
    if (selectable == nullptr) {
        return 1;
    }
    BulletML_Node* target = findTarget(command, node);
    ExBulletML_Runtime* program =
        ExBulletML_Runtime::createChildWithParams(target, &runtime, &node);
    if (program != nullptr) {
        ExBulletML_Runtime::replaceSlot(selectable->*slot, program);
    }
    return 1;
}

SelectableObjectManager* currentSelectManager() {
    return bulletObjectManager != nullptr ? bulletObjectManager->currentSelectMgr_ : nullptr;
}

}  // namespace

int cmd_selectable(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    if (runtime.firstRun_) {
        return firstRun(runtime, node);
    }
    SelectableObject* object =
        createWithProgram(managerFor(attrInt(node, A::pause)), SelectableObject::kKindEntry,
                          ExBulletML_Runtime::createChild(&node, &runtime), node.label_);
    if (object != nullptr) {
        placeEntry(runtime, *object, {&node});
    }
    return 1;
}

int cmd_selectableref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    BulletML_Node* target = findTarget(C::selectable, node);
    if (target == nullptr) {
        return 0;
    }
    SelectableObject* object = createWithProgram(
        managerFor(attrInt(*target, A::pause)), SelectableObject::kKindEntry,
        ExBulletML_Runtime::createChildWithParams(target, &runtime, &node), target->label_);
    if (object != nullptr) {
        placeEntry(runtime, *object, {target, &node});
    }
    return 0;
}

int cmd_cursor(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    if (runtime.firstRun_) {
        return firstRun(runtime, node);
    }
    SelectableObjectManager* manager = managerFor(attrInt(node, A::pause));
    SelectableObject* cursor =
        createWithProgram(manager, SelectableObject::kKindCursor,
                          ExBulletML_Runtime::createChild(&node, &runtime), node.label_);
    if (cursor != nullptr) {
        cursor->objectFlags_ = static_cast<uint8_t>(attrInt(node, A::flag) & 0xFF);
        cursor->tableX_ = truncateToInt32(valueOf(A::x, {&node}, runtime.defaults_.x));
        cursor->tableY_ = truncateToInt32(valueOf(A::y, {&node}, runtime.defaults_.y));
        registerCursor(*manager, *cursor);
    }
    return 1;
}

int cmd_cursorref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    BulletML_Node* target = findTarget(C::cursor, node);
    if (target == nullptr) {
        VELLIS_LOG_NULL();
        return 1;
    }
    const BulletML_Node& pauseFrom = hasAttr(*target, A::pause) ? *target : node;
    SelectableObjectManager* manager = managerFor(attrInt(pauseFrom, A::pause));
    SelectableObject* cursor = createWithProgram(
        manager, SelectableObject::kKindCursor,
        ExBulletML_Runtime::createChildWithParams(target, &runtime, &node), node.label_);
    if (cursor != nullptr) {
        cursor->objectFlags_ = static_cast<uint8_t>(attrInt(*target, A::flag) & 0xFF);
        cursor->tableX_ = truncateToInt32(valueOf(A::x, {target, &node}, runtime.defaults_.x));
        cursor->tableY_ = truncateToInt32(valueOf(A::y, {target, &node}, runtime.defaults_.y));
        registerCursor(*manager, *cursor);
    }
    return 1;
}

int cmd_unselectedref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return storeStateProgram(runtime, node, C::unselected, &SelectableObject::unselectedRuntime_);
}

int cmd_selectedref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return storeStateProgram(runtime, node, C::selected, &SelectableObject::selectedRuntime_);
}

int cmd_decidedref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    return storeStateProgram(runtime, node, C::decided, &SelectableObject::decidedRuntime_);
}

int cmd_disabletable(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SelectableObjectManager* manager = currentSelectManager()) {
        const int32_t x = attrInt(node, A::x);
        manager->addDisableRequest(x, attrInt(node, A::y));
    }
    return 0;
}

// Clears the disabled flag of the cell's entries and takes the cell out of
// the pending disable requests, so that an enable after a disable in the
// same step lasts.
int cmd_enabletable(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SelectableObjectManager* manager = currentSelectManager();
    if (manager == nullptr) {
        return 0;
    }
    const int32_t x = attrInt(node, A::x);
    const int32_t y = attrInt(node, A::y);
    manager->enableAt(x, y);
    std::erase_if(manager->disableRequests_, [x, y](const std::pair<int32_t, int32_t>& cell) {
        return cell.first == x && cell.second == y;
    });
    return 0;
}

}  // namespace bml_commands
