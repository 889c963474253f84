#pragma once
// IntBulletObjectManager: one list of BulletObjects, run once per frame.
//
// The list owns its objects: an object leaves it only by being removed
// (deleted back to the pool) or handed over to another list. Removal during
// a pass never disturbs the walk: a removed object's slot becomes null and
// the list closes the gaps when the outermost walk ends, so hooks that
// create objects (appended, run in the same pass), vanish, revenge or even
// clear the list while it is being walked are safe. Clearing from inside a
// walk vanishes everything and deletes it when the walk ends.
//
// Stale references: removing an object also removes it from this list's
// locked-target table and from every reference the bullet-object manager
// keeps (current object, player, option, mouse, pause and game-over objects,
// click-object table), so nothing reads an object after its block went back
// to the pool.
//
// Thread rule: main thread only.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"

class BulletObject;
class BulletObjectManager;

class IntBulletObjectManager {
public:
    explicit IntBulletObjectManager(BulletObjectManager* owner = nullptr);
    virtual ~IntBulletObjectManager();
    IntBulletObjectManager(const IntBulletObjectManager&) = delete;
    IntBulletObjectManager& operator=(const IntBulletObjectManager&) = delete;

    // A pooled object appended to the list with the next id (ids start at 1).
    // When the pool cannot give an object nothing is created, the failure is
    // logged once until a creation succeeds again, and null is returned.
    BulletObject* createObject();
    // Appends an existing object (handed over from another list) keeping
    // its id.
    void addObject(BulletObject* object);
    // Takes an object out of the list without deleting it (the hand-over to
    // another list); its locked-target entry goes. False when not listed.
    bool detachObject(BulletObject* object);
    // Takes the object at position i out of the list without deleting it,
    // leaving a null slot; compactHoles closes the slots (batch hand-over of
    // many objects in one walk).
    BulletObject* detachAt(size_t i);
    void compactHoles() {
        if (walkDepth_ == 0) {
            compact();
        }
    }
    void setName(std::string_view name);

    // --- update passes ------------------------------------------------------
    void execObjects();
    void execObjectsPlain();
    void execItems();
    void execOption();
    void execFrozen();

    // --- queries and mass operations --------------------------------------
    void removeVanished();
    void vanishAll();
    // Removes every object; nextId_ is kept.
    void clear();
    bool isEnemyExists() const;
    bool existsByPatternName(WNameId name) const;
    void revengeByPatternName(WNameId name);
    void revengeByName(NameId name);
    void vanishByPatternName(WNameId name);
    void vanishByName(NameId name);
    void startAutoCollect();
    void syncMeshes();
    int selectNextTarget(int ownerKey);
    int selectNextTarget2(int ownerKey);
    // The object locked by target selection under that id, or null.
    BulletObject* findLockedTarget(int32_t id) const;

    // --- click support ----------------------------------------------------
    BulletObject* objectAt(int x, int y);
    void registerClickObjects();
    void resetClickActions();
    void cancelClickGroup(int group);
    BulletObject* findDecidedObject();

    // Listed objects (not counting slots emptied during a walk).
    int count() const { return count_; }
    // The list in order; may hold null slots while a walk is running.
    const std::vector<BulletObject*>& objects() const { return objects_; }

    NameId name_;
    int32_t nextId_ = 1;
    double frameAllAddX_ = 0.0;
    double frameAllAddY_ = 0.0;

private:
    enum class Pass : uint8_t { Full, Plain, Items };
    template <Pass kind>
    void runPass();
    int selectTarget(int ownerKey, uint8_t exclusionBit);
    // Removes references to the object and deletes it.
    void destroy(BulletObject* object);
    void compact();

    std::vector<BulletObject*> objects_;
    std::unordered_map<int32_t, BulletObject*> lockedTargets_;
    BulletObjectManager* owner_;
    int count_ = 0;
    int walkDepth_ = 0;
    bool holes_ = false;
    bool sweepAfterWalk_ = false;
};

// Test hook: the next n pool acquisitions of createObject fail as if the
// pool and the heap were exhausted.
void failNextBulletObjectAcquires(int n);
