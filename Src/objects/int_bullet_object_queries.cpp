// The object list's lookups and whole-list commands: enemies left, objects
// by pattern name or name (revenge, vanish), auto-collection, meshes that
// follow their objects, target selection for the homing commands and the
// click support. The list itself, its growth and its step passes are in
// int_bullet_object_manager.cpp.
#include "Src/objects/int_bullet_object_manager.h"

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"

// A hidden object of kind 2 does not count, so the answer can be false while such an object is
// still listed and not yet shown.
bool IntBulletObjectManager::isEnemyExists() const {
    for (const BulletObject* o : objects_) {
        if (o != nullptr && o->isVisible() && o->isVanished() == 0 && o->objectKind_ == 2) {
            return true;
        }
    }
    return false;
}

// Visibility is not tested here, unlike in isEnemyExists, so a hidden object still counts. A
// vanished one stops counting at once, even while its slot is still in the list.
bool IntBulletObjectManager::existsByPatternName(WNameId name) const {
    for (const BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0 && o->patternName_ == name) {
            return true;
        }
    }
    return false;
}

void IntBulletObjectManager::revengeByPatternName(WNameId name) {
    // The index and the reread size keep this loop valid even if objects_ grows while it runs;
    // iterators would not survive a reallocation.
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->isVanished() == 0 && o->patternName_ == name) {
            o->setFlags(0x300);
        }
    }
}

void IntBulletObjectManager::revengeByName(NameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->isVanished() == 0 && o->hasNameId(name)) {
            o->setFlags(0x300);
        }
    }
}

void IntBulletObjectManager::vanishByPatternName(WNameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        // No test for isVanished here, unlike in the revenge commands: a match that has already
        // vanished is simply marked again. The loop empties no slot itself.
        if (o != nullptr && o->patternName_ == name) {
            o->setVanish(1);
        }
    }
}

void IntBulletObjectManager::vanishByName(NameId name) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        if (o != nullptr && o->hasNameId(name)) {
            o->setVanish(1);
        }
    }
}

void IntBulletObjectManager::startAutoCollect() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* o = objects_[i];
        // Objects of every kind get the flag, as only vanished ones are left out.
        if (o != nullptr && o->isVanished() == 0) {
            o->addFlags(object_flags::kCollect);
        }
    }
}

void IntBulletObjectManager::syncMeshes() {
    for (BulletObject* o : objects_) {
        if (o == nullptr) {
            continue;
        }
        // In mode 1 the object leads and both meshes are placed at its centre and depth. In mode 2
        // the direction is reversed: the object takes its centre from mesh_, while mesh2_ and z_
        // are left alone.
        if (o->meshSync_ == 1) {
            if (o->coldView().mesh_ != nullptr && o->coldView().mesh_->isVanished() == 0) {
                o->coldView().mesh_->placeAtScreen(o->cx(), o->cy(), o->z_);
            }
            if (o->coldView().mesh2_ != nullptr && o->coldView().mesh2_->isVanished() == 0) {
                o->coldView().mesh2_->placeAtScreen(o->cx(), o->cy(), o->z_);
            }
        } else if (o->meshSync_ == 2 && o->coldView().mesh_ != nullptr &&
                   o->coldView().mesh_->isVanished() == 0) {
            float x = 0.0f;
            float y = 0.0f;
            o->coldView().mesh_->projectToScreen(x, y);
            o->setCx(x);
            o->setCy(y);
        }
    }
}

// Takes the first eligible object in list order that is free or already held by ownerKey. If all
// eligible ones belong to others, the last of them is taken over. With ownerKey 3 and eligible
// owners 7, 0, 5 the second is chosen; with 7, 5 the second is chosen too, and its owner changes
// from 5 to 3. A result of 0 means that nothing was eligible.
int IntBulletObjectManager::selectTarget(int ownerKey, uint8_t exclusionBit) {
    BulletObject* unowned = nullptr;
    BulletObject* last = nullptr;
    for (BulletObject* o : objects_) {
        if (o == nullptr || o->isVanished() != 0 || !o->isVisible() || o->isInRevenge() ||
            o->invincibleFrames_ != 0 || o->collision_.radiusSq == 0.0f || o->breakable_ == 0 ||
            (o->objectFlags_ & exclusionBit) != 0) {
            continue;
        }
        if (o->coldView().targetId_ == 0 || o->coldView().targetId_ == ownerKey) {
            unowned = o;
            break;
        }
        last = o;
    }
    BulletObject* taken = unowned != nullptr ? unowned : last;
    if (taken == nullptr) {
        return 0;
    }
    // Recorded under the object's id so that findLockedTarget can return it later; an older entry
    // with the same id is replaced.
    lockedTargets_[taken->getId()] = taken;
    taken->cold().targetId_ = ownerKey;
    taken->markGeneral();
    return taken->getId();
}

// The two commands differ only in the bit that rules an object out: one with 0x10 set in
// objectFlags_ is skipped here but stays open to selectNextTarget2.
int IntBulletObjectManager::selectNextTarget(int ownerKey) { return selectTarget(ownerKey, 0x10); }
int IntBulletObjectManager::selectNextTarget2(int ownerKey) { return selectTarget(ownerKey, 0x20); }

BulletObject* IntBulletObjectManager::findLockedTarget(int32_t id) const {
    // Uses find rather than the index operator, which would insert a null entry for an unknown id.
    auto it = lockedTargets_.find(id);
    return it != lockedTargets_.end() ? it->second : nullptr;
}

// --- click support ------------------------------------------------------------------

BulletObject* IntBulletObjectManager::objectAt(int x, int y) {
    for (BulletObject* o : objects_) {
        if (o == nullptr || o->isVanished() != 0 || o->coldView().clickEnabled_ == 0 ||
            o->coldView().selectEnabled_ == 0 ||
            !o->isPointInClickShape(static_cast<float>(x), static_cast<float>(y))) {
            continue;
        }
        // A blocked group does not end the search, so a later object under the same point can
        // still be returned. Where shapes overlap, the earliest in the list wins. Without an owner
        // no group counts as blocked.
        if (owner_ != nullptr && owner_->isClickGroupBlocked(o->clickGroup_)) {
            continue;
        }
        return o;
    }
    return nullptr;
}

void IntBulletObjectManager::registerClickObjects() {
    if (owner_ == nullptr) {
        return;
    }
    for (BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0) {
            owner_->registerClickObject(o);
        }
    }
}

void IntBulletObjectManager::resetClickActions() {
    for (BulletObject* o : objects_) {
        // The hasCold test comes first so that cold() is called only on objects that already have
        // that part.
        if (o != nullptr && o->isVanished() == 0 && o->hasCold()) {
            o->cold().clickAction_ = 0;
        }
    }
}

void IntBulletObjectManager::cancelClickGroup(int group) {
    for (BulletObject* o : objects_) {
        if (o != nullptr && o->isVanished() == 0 && o->clickGroup_ == group) {
            // Only the pending state is written; clickAction_ keeps its value, so
            // findDecidedObject can still return an object of this group.
            o->pendingClickState_ = kClickUnselected;
        }
    }
}

BulletObject* IntBulletObjectManager::findDecidedObject() {
    for (BulletObject* o : objects_) {
        // If several objects hold action 2, the first in list order is returned. After
        // resetClickActions none of the objects it reached matches until the action is set again.
        if (o != nullptr && o->isVanished() == 0 && o->coldView().clickAction_ == 2) {
            return o;
        }
    }
    return nullptr;
}
