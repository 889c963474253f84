#pragma once
// IntLaserObjectManager: one list of lasers, run once per frame after the
// other object lists; LaserLists: the five laser lists of a scene.
//
// The list owns its lasers and deletes them (back to the laser pool) in its
// first pass after they were vanished. Ids count from 0 in each list and
// start again at 0 after clear(). Removal during a pass never disturbs the
// walk: lasers appended during a pass are run in it, a destroyed laser's
// slot is emptied and the list closes the gaps when the walk ends, and a
// clear() from inside a walk vanishes everything and empties the list when
// the walk ends. Removing a laser also clears every reference the
// bullet-object manager keeps to it. Main thread only.

#include <cstdint>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/objects/object_services.h"

class LaserObject;
class BulletObjectManager;

class IntLaserObjectManager {
public:
    // Room for several lasers from the start: the first lasers of a list
    // in play (a boss's) do not grow it in their frame.
    IntLaserObjectManager() { objects_.reserve(kFirstCapacity); }
    virtual ~IntLaserObjectManager();
    IntLaserObjectManager(const IntLaserObjectManager&) = delete;
    IntLaserObjectManager& operator=(const IntLaserObjectManager&) = delete;

    // A laser from the fixed pool appended with the next id; null (nothing
    // appended, "LaserObjectAllocator EMPTY" logged) when the pool is spent.
    LaserObject* createObject();
    // The per-frame pass: runtimes, then motion; vanished lasers go.
    void execLasers();
    // Destroys every laser and restarts the ids at 0.
    void clear();

    void revengeByPatternName(WNameId name);
    void revengeByName(NameId name);
    void vanishByPatternName(WNameId name);
    void vanishByName(NameId name);
    bool existsByPatternName(WNameId name) const;

    int count() const { return count_; }
    // The list in order; may hold null slots while a walk is running.
    const std::vector<BulletObject*>& objects() const { return objects_; }
    // Takes a laser out of the list without destroying it (it moves on as an
    // item); false when it is not listed here.
    bool detach(BulletObject* laser);

    int32_t nextId_ = 0;

private:
    void destroy(BulletObject* laser);
    void compact();

    // Lasers as the collision and item passes walk them (every entry is a
    // LaserObject).
    static constexpr size_t kFirstCapacity = 16;
    std::vector<BulletObject*> objects_;
    int count_ = 0;
    int walkDepth_ = 0;
    bool holes_ = false;
    bool clearAfterWalk_ = false;
};

// The five laser lists of the bullet-object manager, filled by the commands
// "laserobject", "laserbullet", "lasershot", "laserenemy" and "laserbomb".
// Joins the manager's counting, clearing and searching, and answers the
// update (execLasers per list, after the other lists), collision and item
// passes through LaserLists.
class LaserObjectLists final : public LaserLists {
public:
    LaserObjectLists() = default;

    IntLaserObjectManager& list(LaserListId id);

    int count() const override;
    void clear() override;
    void revengeByPatternName(WNameId name) override;
    void revengeByName(NameId name) override;
    void vanishByPatternName(WNameId name) override;
    void vanishByName(NameId name) override;
    bool existsByPatternName(WNameId name) const override;

    const std::vector<BulletObject*>& objects(LaserListId id) const override;
    void execLasers(LaserListId id) override;
    bool hitsObject(BulletObject& laser, BulletObject& other) override;
    bool hitsLaser(BulletObject& laser, BulletObject& other) override;
    void disableCollision(BulletObject& laser) override;
    void fadeOut(BulletObject& laser, int32_t frames) override;
    void dropLaserSprite(BulletObject& laser) override;
    bool detach(LaserListId id, BulletObject* laser) override;

    IntLaserObjectManager laserobjectmgr_, laserbulletmgr_, lasershotmgr_, laserenemymgr_,
        laserbombmgr_;

private:
    template <class F>
    void forEach(F f) {
        f(laserobjectmgr_);
        f(laserbulletmgr_);
        f(lasershotmgr_);
        f(laserenemymgr_);
        f(laserbombmgr_);
    }
};

// The instance; created with the bullet-object manager and handed to it
// (setLaserLists). Null before the game initialisation and after shutdown.
extern LaserObjectLists* laserLists;

// Reserves the laser pool's 1000 blocks (game initialisation, 9th pool); a
// second call adds only what the raw list lacks of them.
void prefillLaserPool();
