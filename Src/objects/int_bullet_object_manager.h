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
// Hot rows: the list keeps one HotRow per slot, in list order (hot_row.h);
// an emptied slot's row is a tombstone until the gaps close, and closing
// them keeps the order. Plain and asleep rows run in the batch kernel of
// the pass; setBatchPass(false) runs every object through its own step
// instead (the two give the same state, frame by frame).
//
// Thread rule: main thread only.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/core/name_id.h"
#include "Src/objects/hot_row.h"

class BulletObject;
class BulletObjectManager;

// A list's object slots. Like the rows, a long list's slot array takes
// huge pages: a volley that fills a fresh list faults once for it, not once
// per 4 KiB.
using ObjectSlots = std::vector<BulletObject*, RowArrayAllocator<BulletObject*>>;

class IntBulletObjectManager {
public:
    explicit IntBulletObjectManager(BulletObjectManager* owner = nullptr);
    BulletObjectManager* owner() const { return owner_; }
    virtual ~IntBulletObjectManager();
    IntBulletObjectManager(const IntBulletObjectManager&) = delete;
    IntBulletObjectManager& operator=(const IntBulletObjectManager&) = delete;

    // A pooled object appended to the list with the next id (ids start at 1).
    // When the pool cannot give an object nothing is created, the failure is
    // logged once until a creation succeeds again, and null is returned.
    // A list that already holds maxLiveObjects() objects refuses too: null,
    // and the list-full handler is told (see below).
    BulletObject* createObject();
    // Memory for `more` objects beyond the slots the list holds, made and
    // first touched now (when content loads) instead of by the frame that
    // creates them: raw blocks in the object pool (a touched slab of what it
    // lacks; the blocks it holds count) and room in the slot and row arrays,
    // written once. Bounded by maxLiveObjects(); nothing is listed or
    // created. Main thread, outside a walk.
    void prepareRoomFor(size_t more);
    // Room in the slot and row arrays for `slots` objects in all (bounded by
    // maxLiveObjects()), so that a list growing to that many in play takes
    // no heap. Main thread, outside a walk.
    void reserveSlots(size_t slots);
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
    const ObjectSlots& objects() const { return objects_; }
    // The rows, parallel to objects() (a null slot's row is dead).
    const std::vector<HotRow, RowArrayAllocator<HotRow>>& rows() const { return rows_; }
    const RowClass& rowClass(uint16_t index) const { return classes_[index]; }

    // The batch kernel for plain rows (on by default). Lists whose objects'
    // start-of-motion centre is read by later passes (party, enemies, blocks,
    // barriers) keep it off: plain rows do not record that centre.
    void setBatchPass(bool on) { batchPass_ = on; }
    void setBatchEligible(bool on) { batchEligible_ = on; }
    // Frames the object has moved (its frame count), counting the passes
    // that moved it as a plain row.
    int32_t frameCountOf(const BulletObject& object) const;
    // Adds the frames a plain row moved to its object's frame count and
    // makes the row general.
    void foldPlainFrames(BulletObject& object);
    // A new listed object with an empty program pending, straight from
    // createObject, that its creator then only placed, aimed and gave its
    // kind, draw level, area, flags byte, vital and parent: plain but for
    // that program's run by construction, and of the class every new object
    // has (its limits, edge rules and first shape are still a new
    // object's), so its row is plain from the list's next move (this
    // pass's, for a row appended while the pass runs), and the kernel runs
    // the program there.
    void classifyNewObject(BulletObject& object);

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
    // After a step: a vanished object still in row i leaves a tombstone there
    // and is destroyed; answers whether it was.
    bool dropIfVanished(size_t i, BulletObject* object);
    void compact();
    // Appends the object's row and points the object at it.
    void appendRow(BulletObject* object);
    // Room in the row array for every slot of the object vector.
    void reserveRows();
    // Points every listed object at its row (after the row array moved).
    void repointRows();
    // Copies the row at i into its object's own row and points it there.
    void releaseRow(size_t i);
    // The pass's plain rows from i on, up to the next general or dead row;
    // returns the index after the run.
    size_t runPlainRows(size_t i);
    // A plain row that the kernel left: its object's own step.
    void runSlowRow(size_t i);
    // After a general step: makes the row plain when its object is.
    void classifyRow(size_t i, BulletObject* object);
    // The class index of a plain object's row; -1 when the table is full.
    int classOf(const BulletObject& object);
    // A plain row's run of its object's empty program (see kShowPending).
    void showPendingRow(size_t i);
    int32_t plainFramesOf(size_t i) const;
    int internClass(const RowClass& c);
    // Empties the class table (no row names a class any more).
    void forgetClasses();

    ObjectSlots objects_;
    std::vector<HotRow, RowArrayAllocator<HotRow>> rows_;
    std::vector<RowClass> classes_;
    // Open-addressed index of classes_ (slot value: class index + 1).
    std::vector<uint16_t> classSlots_;
    size_t lastClass_ = 0;  // the class internClass found or made last
    // The class of an object as createObject makes it (see
    // classifyNewObject); -1 until interned, and again once the table is
    // emptied.
    int newObjectClass_ = -1;
    uint32_t passCount_ = 0;
    size_t cursor_ = 0;  // the slot the outermost walk is at
    bool batchPass_ = true;
    bool batchEligible_ = false;
    std::unordered_map<int32_t, BulletObject*> lockedTargets_;
    BulletObjectManager* owner_;
    int count_ = 0;
    int walkDepth_ = 0;
    bool holes_ = false;
    bool sweepAfterWalk_ = false;
};

// The live objects one list holds at most. A document that creates without
// end (a huge repeat around a fire, a bullet that fires copies of itself)
// fills a list up to this and no further, which bounds the memory the lists
// take: at the default, a full list holds 131,072 objects (with their hot
// rows and a program each about 220 MB; see the README). Creation past it is
// refused as by an exhausted pool. Hand-overs between lists (addObject) are
// not creations and are never refused. Far above what a legitimate pattern
// keeps alive: a frame that fires 100k bullets stays inside it.
inline constexpr int kDefaultMaxLiveObjects = 1 << 17;
int maxLiveObjects();
// Tests lower the cap; a value below 1 counts as 1.
void setMaxLiveObjects(int n);

// Called on each creation refused because the list was full, with the
// list's name (the bullet-pattern runtime installs one that stops the
// creating program for the frame and logs it). Null: nothing is called.
using ObjectListFullHandler = void (*)(NameId list);
void setObjectListFullHandler(ObjectListFullHandler handler);

// Test hook: the next n pool acquisitions of createObject fail as if the
// pool and the heap were exhausted.
void failNextBulletObjectAcquires(int n);
