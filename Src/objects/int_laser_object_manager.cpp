/*
 * Creates, steps, searches and deletes lasers held in lists, with their memory drawn from a shared
 * fixed pool. A pass runs a laser's runtimes and motion, then destroys it if it has vanished,
 * leaving an empty slot behind. The walk depth decides when slots may move: gaps are closed and a
 * postponed clear is carried out only when the outermost pass ends. A second class passes
 * whole-list commands on to five such lists and forwards calls that concern one laser or one list.
 */
#include "Src/objects/int_laser_object_manager.h"

#include <algorithm>
#include <new>

#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/laser_object.h"
#include "Src/objects/laser_sprite.h"

LaserObjectLists* laserLists = nullptr;

void prefillLaserPool() {
    LaserObjectAllocator::instance().prefillTo(pool_sizes::kLaserObjectPrefill);
}

IntLaserObjectManager::~IntLaserObjectManager() {
    // Destroys directly, without looking at walkDepth_, so a list must not be destructed from
    // inside its own pass.
    for (BulletObject* laser : objects_) {
        if (laser != nullptr) {
            destroy(laser);
        }
    }
    objects_.clear();
}

LaserObject* IntLaserObjectManager::createObject() {
    // Every laser is built when it is taken; the pool never grows and logs
    // its exhaustion itself.
    void* block = LaserObjectAllocator::instance().takeRawBlock();
    if (block == nullptr) {
        return nullptr;
    }
    LaserObject* laser = nullptr;
    try {
        laser = ::new (block) LaserObject();
    } catch (...) {
        // If the constructor throws, no laser exists to own the block, so it goes back to the pool
        // here before the exception travels on.
        LaserObjectAllocator::instance().releaseBlock(block);
        throw;
    }
    // This may reallocate objects_, which matters when a laser's runtime creates another laser
    // during execLasers.
    objects_.push_back(laser);
    ++count_;
    laser->setId(nextId_);
    ++nextId_;
    return laser;
}

void IntLaserObjectManager::destroy(BulletObject* laser) {
    // References are dropped while the laser is still alive. The null test lets a list be torn
    // down when there is no manager. The slot and count_ are left to the caller.
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->forgetObject(laser);
    }
    delete static_cast<LaserObject*>(laser);
}

void IntLaserObjectManager::compact() {
    if (!holes_) {
        return;
    }
    // Keeps the order of the remaining lasers: A, null, B, null becomes A, B. Run this only with
    // no walk active, since shifting slots to the left would make the walk skip lasers.
    objects_.erase(std::remove(objects_.begin(), objects_.end(), nullptr), objects_.end());
    holes_ = false;
}

void IntLaserObjectManager::execLasers() {
    BulletObjectManager* manager = bulletObjectManager;
    ++walkDepth_;
    // Indexes, not iterators: lasers appended during the pass are run in it.
    for (size_t i = 0; i < objects_.size(); ++i) {
        BulletObject* laser = objects_[i];
        if (laser == nullptr) {
            continue;
        }
        if (manager != nullptr) {
            manager->current_ = laser;
        }
        // A laser vanished before its turn runs nothing more and goes straight to destruction
        // below; one that vanishes during its own step is destroyed in the same turn.
        if (laser->isVanished() == 0) {
            laser->execRuntime();
            laser->execRuntime3();
            laser->execRuntime2();
            laser->move();
            // A runtime may have cleared the list under the walk.
            if (objects_[i] != laser) {
                // The same test covers a laser detached by its own step: it now belongs to someone
                // else, so the code below must not touch it.
                continue;
            }
        }
        if (laser->isVanished() != 0) {
            // The slot is emptied before the delete, so the list does not hold a dangling pointer
            // while destroy runs.
            objects_[i] = nullptr;
            holes_ = true;
            --count_;
            destroy(laser);
        }
    }
    --walkDepth_;
    if (walkDepth_ == 0) {
        // The depth is already 0 here, so clear() takes its deleting branch. It also resets
        // holes_, which leaves compact() nothing to do.
        if (clearAfterWalk_) {
            clearAfterWalk_ = false;
            clear();
        }
        compact();
    }
}

void IntLaserObjectManager::clear() {
    if (walkDepth_ > 0) {
        // Deleting under a walk would pull lasers from beneath it: vanish
        // them now, destroy them when the walk ends.
        for (BulletObject* laser : objects_) {
            if (laser != nullptr) {
                laser->setVanish(1);
            }
        }
        clearAfterWalk_ = true;
        // A laser created later in the same walk gets id 0 again, but it is destroyed with the
        // rest when the walk ends, because the postponed clear empties the whole list.
        nextId_ = 0;
        return;
    }
    for (BulletObject* laser : objects_) {
        if (laser != nullptr) {
            destroy(laser);
        }
    }
    objects_.clear();
    count_ = 0;
    holes_ = false;
    nextId_ = 0;
}

bool IntLaserObjectManager::detach(BulletObject* laser) {
    const auto it = std::find(objects_.begin(), objects_.end(), laser);
    // The null test is needed because find would match an emptied slot if a null were passed
    // during a walk.
    if (laser == nullptr || it == objects_.end()) {
        return false;
    }
    *it = nullptr;
    holes_ = true;
    --count_;
    if (walkDepth_ == 0) {
        compact();
    }
    return true;
}

void IntLaserObjectManager::revengeByPatternName(WNameId name) {
    // This loop holds iterators, so setFlags must not append to this list while it runs.
    for (BulletObject* laser : objects_) {
        if (laser != nullptr && laser->isVanished() == 0 && laser->patternName_ == name) {
            laser->setFlags(0x300);
        }
    }
}

void IntLaserObjectManager::revengeByName(NameId name) {
    for (BulletObject* laser : objects_) {
        if (laser != nullptr && laser->isVanished() == 0 && laser->hasNameId(name)) {
            laser->setFlags(0x300);
        }
    }
}

void IntLaserObjectManager::vanishByPatternName(WNameId name) {
    for (BulletObject* laser : objects_) {
        // Matches are only marked; deletion waits for their turn in execLasers, or for a clear.
        if (laser != nullptr && laser->patternName_ == name) {
            laser->setVanish(1);
        }
    }
}

void IntLaserObjectManager::vanishByName(NameId name) {
    for (BulletObject* laser : objects_) {
        if (laser != nullptr && laser->hasNameId(name)) {
            laser->setVanish(1);
        }
    }
}

bool IntLaserObjectManager::existsByPatternName(WNameId name) const {
    return std::any_of(objects_.begin(), objects_.end(), [name](const BulletObject* laser) {
        return laser != nullptr && laser->isVanished() == 0 && laser->patternName_ == name;
    });
}

// ---- LaserObjectLists ---------------------------------------------------------------------

int LaserObjectLists::count() const {
    // Vanished lasers are included until they are destroyed, so the sum can be above zero while
    // existsByPatternName finds nothing.
    return laserobjectmgr_.count() + laserbulletmgr_.count() + lasershotmgr_.count() +
           laserenemymgr_.count() + laserbombmgr_.count();
}

void LaserObjectLists::clear() {
    // Each list checks its own walk depth: one that is being walked postpones its clear, while the
    // others delete their lasers at once.
    forEach([](IntLaserObjectManager& list) { list.clear(); });
}

void LaserObjectLists::revengeByPatternName(WNameId name) {
    forEach([name](IntLaserObjectManager& list) { list.revengeByPatternName(name); });
}

void LaserObjectLists::revengeByName(NameId name) {
    forEach([name](IntLaserObjectManager& list) { list.revengeByName(name); });
}

void LaserObjectLists::vanishByPatternName(WNameId name) {
    forEach([name](IntLaserObjectManager& list) { list.vanishByPatternName(name); });
}

void LaserObjectLists::vanishByName(NameId name) {
    forEach([name](IntLaserObjectManager& list) { list.vanishByName(name); });
}

bool LaserObjectLists::existsByPatternName(WNameId name) const {
    // Spelled out because forEach is not const and returns nothing; the chain also stops at the
    // first list with a match.
    return laserobjectmgr_.existsByPatternName(name) || laserbulletmgr_.existsByPatternName(name) ||
           lasershotmgr_.existsByPatternName(name) || laserenemymgr_.existsByPatternName(name) ||
           laserbombmgr_.existsByPatternName(name);
}

IntLaserObjectManager& LaserObjectLists::list(LaserListId id) {
    switch (id) {
    case LaserListId::Object:
        return laserobjectmgr_;
    case LaserListId::Bullet:
        return laserbulletmgr_;
    case LaserListId::Enemy:
        return laserenemymgr_;
    case LaserListId::Shot:
        return lasershotmgr_;
    case LaserListId::Bomb:
        // Bomb shares the final return, which also gives values outside the listed cases a valid
        // reference.
        break;
    }
    return laserbombmgr_;
}

const std::vector<BulletObject*>& LaserObjectLists::objects(LaserListId id) const {
    // The cast is needed only because list() is not const; nothing is modified, and the result is
    // const again.
    return const_cast<LaserObjectLists*>(this)->list(id).objects();
}

void LaserObjectLists::execLasers(LaserListId id) { list(id).execLasers(); }

bool LaserObjectLists::hitsObject(BulletObject& laser, BulletObject& other) {
    // The downcast is unchecked, here and in the calls below, so callers must pass objects that
    // really are lasers.
    return static_cast<LaserObject&>(laser).hitsObject(other);
}

bool LaserObjectLists::hitsLaser(BulletObject& laser, BulletObject& other) {
    return static_cast<LaserObject&>(laser).hitsLaser(static_cast<LaserObject&>(other));
}

void LaserObjectLists::disableCollision(BulletObject& laser) {
    static_cast<LaserObject&>(laser).disableCollision();
}

void LaserObjectLists::fadeOut(BulletObject& laser, int32_t frames) {
    static_cast<LaserObject&>(laser).fadeOut(frames);
}

void LaserObjectLists::dropLaserSprite(BulletObject& laser) {
    auto& object = static_cast<LaserObject&>(laser);
    if (object.laserSprite_ != nullptr) {
        object.laserSprite_->setVanish(1);
        // Once cleared, the sprite is no longer reached by the laser's destructor or its later
        // moves.
        object.laserSprite_ = nullptr;
    }
}

bool LaserObjectLists::detach(LaserListId id, BulletObject* laser) { return list(id).detach(laser); }
