// The operations of the bullet-object manager on the clickable objects of
// all lists: the hit test under the mouse, the per-frame click states, the
// click actions and the disabled tables. Called by the mouse step.

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"

// For work that must reach every clickable object whatever the pause state. The order here is not
// the click priority, which hitTestMouse and findClickActionObject spell out themselves. Plain
// bullets and lasers are not included.
std::array<IntBulletObjectManager*, 8> BulletObjectManager::clickableLists() const {
    return {plainobjectmgr_.get(), partymgr_.get(),   enemymgr_.get(), itemmgr_.get(),
            delayobjectmgr_.get(), anytimemgr_.get(), pausemgr_.get(), interrupticonmgr_.get()};
}

void BulletObjectManager::hitTestMouse(int x, int y) {
    for (IntBulletObjectManager* list : clickableLists()) {
        for (BulletObject* o : list->objects()) {
            // A decided object keeps its pending state, so moving the mouse away does not undo the
            // decision here.
            if (o != nullptr && o->clickState_ != kClickDecided) {
                o->pendingClickState_ = kClickUnselected;
            }
        }
    }
    ObjectHost& host = objectHost();
    // Searched before the pause test, so these objects can be hit in either state and win over all
    // others.
    mouseObject_ = anytimemgr_->objectAt(x, y);
    if (mouseObject_ != nullptr) {
        return;
    }
    // During a pause no list after this one is searched; a miss leaves mouseObject_ null.
    if (host.isPaused()) {
        mouseObject_ = pausemgr_->objectAt(x, y);
        return;
    }
    for (IntBulletObjectManager* list : {interrupticonmgr_.get(), partymgr_.get()}) {
        mouseObject_ = list->objectAt(x, y);
        if (mouseObject_ != nullptr) {
            return;
        }
    }
    // mouseObject_ is already null here, because the last lookup of the loop above found nothing.
    if (host.interruptIconMode() != 0) {
        return;
    }
    // The first hit wins, so where an enemy and an item overlap, the enemy is selected.
    for (IntBulletObjectManager* list :
         {plainobjectmgr_.get(), enemymgr_.get(), itemmgr_.get(), delayobjectmgr_.get()}) {
        mouseObject_ = list->objectAt(x, y);
        if (mouseObject_ != nullptr) {
            return;
        }
    }
}

void BulletObjectManager::updateClickStates() {
    for (IntBulletObjectManager* list : clickableLists()) {
        // By index: a click function created here never changes the list,
        // but the walk must not depend on that.
        const auto& objects = list->objects();
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i] != nullptr) {
                objects[i]->setClickState();
            }
        }
    }
}

void BulletObjectManager::resetAllClickAction() {
    for (IntBulletObjectManager* list : clickableLists()) {
        list->resetClickActions();
    }
}

// Goes to all eight lists, since members of one group may be spread over several of them.
void BulletObjectManager::resetClickGroupDecided(int group) {
    for (IntBulletObjectManager* list : clickableLists()) {
        list->cancelClickGroup(group);
    }
}

// Follows the same list order and the same pause and icon gates as hitTestMouse; change both
// together. A decided enemy, for example, is not returned while the game is paused.
BulletObject* BulletObjectManager::findClickActionObject() {
    if (BulletObject* o = anytimemgr_->findDecidedObject()) {
        return o;
    }
    ObjectHost& host = objectHost();
    if (host.isPaused()) {
        return pausemgr_->findDecidedObject();
    }
    for (IntBulletObjectManager* list : {interrupticonmgr_.get(), partymgr_.get()}) {
        if (BulletObject* o = list->findDecidedObject()) {
            return o;
        }
    }
    if (host.interruptIconMode() != 0) {
        return nullptr;
    }
    for (IntBulletObjectManager* list :
         {plainobjectmgr_.get(), enemymgr_.get(), itemmgr_.get(), delayobjectmgr_.get()}) {
        if (BulletObject* o = list->findDecidedObject()) {
            return o;
        }
    }
    return nullptr;
}

// Changes only groups that already have an entry; a group missing from the table gets none.
void BulletObjectManager::setClickGroupDisabledAll(int value) {
    for (auto& [group, disabled] : clickGroupDisabled_) {
        disabled = value;
    }
}

// Refers to the object found by the last hitTestMouse. A result of 0 can mean no object or an
// object whose group is 0.
int BulletObjectManager::getCurrentSelectedGroup() const {
    return mouseObject_ != nullptr ? mouseObject_->clickGroup_ : 0;
}

int BulletObjectManager::getCurrentSelectedId() const {
    return mouseObject_ != nullptr ? mouseObject_->clickId_ : 0;
}
