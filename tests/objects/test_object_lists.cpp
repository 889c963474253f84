/*
 * Drives a BulletObjectManager's lists by hand, one pass per call, and checks ids, row storage,
 * removal timing, target choice and the manager's own pointers. Each test builds its own manager,
 * fills one or more lists, sets fields, runs a pass where it needs one and reads the objects back,
 * sometimes beside the rows that hold their hot values. Hooks put into execFunc_ let a test act
 * while a pass is walking the list. The object pool, the live-object cap, the object host and
 * debugInfo outlive a manager, so tests that set one of the last three put it back at their end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "Src/objects/bullet_object_manager.h"
#include "shared/debug_info.h"
#include "tests/objects/object_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using object_fakes::FakeHook;

// A hook that runs a callback, to act from inside a pass.
class CallbackHook : public ScriptHook {
public:
    // The callbacks given here capture the test's locals by reference, so a hook may run only
    // while that test's scope is alive.
    explicit CallbackHook(std::function<void()> f) : f_(std::move(f)) {}
    // Runs in the middle of the list's pass: whatever the callback creates, vanishes or clears
    // changes a list that is being walked.
    int call() override {
        f_();
        return 1;
    }
    void rebind() override {}

private:
    std::function<void()> f_;
};

// The id counter belongs to the list's lifetime and not to its contents: after ids 1 and 2 and a
// clear, the next object gets 3, so an id remembered from before the clear cannot match a newer
// object.
TEST(ObjectLists, IdsStartAtOneAndContinueAfterClear) {
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.bulletmgr_;
    EXPECT_EQ(list.createObject()->getId(), 1);
    EXPECT_EQ(list.createObject()->getId(), 2);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.createObject()->getId(), 3);
}

TEST(ObjectLists, ObjectsAppendedDuringAPassRunInIt) {
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.bulletmgr_;
    BulletObject* first = list.createObject();
    BulletObject* second = list.createObject();
    BulletObject* spawned = nullptr;
    first->cold().execFunc_ = new CallbackHook([&] {
        // Limits the hook to one spawn however often it is called, so the frame counts below stay
        // exact.
        if (spawned == nullptr) {
            spawned = list.createObject();
        }
    });
    list.execObjects();
    ASSERT_NE(spawned, nullptr);
    // A count of 1, the same as that of an object listed beforehand, shows that the pass reads the
    // list's end as it goes. A pass that fixed its length at the start would leave 0 here.
    EXPECT_EQ(spawned->frameCount_, 1);
    EXPECT_EQ(second->frameCount_, 1);
    EXPECT_EQ(list.objects().back(), spawned);
}

TEST(ObjectLists, EveryObjectKeepsItsOwnRowWhileALongListGrows) {
    // Past a few thousand objects the list grows in one step to the pool's
    // size: each object still reads and writes its own row, in list order,
    // whether it was made before or after a growth.
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.bulletmgr_;
    // Whole numbers are exact as floats up to 2^24, so each index below 20000 has its own value
    // and plain equality tells neighbouring rows apart.
    constexpr int kCount = 20000;
    for (int i = 0; i < kCount; ++i) {
        BulletObject* o = list.createObject();
        ASSERT_NE(o, nullptr);
        o->setRawCx(static_cast<float>(i));
    }
    ASSERT_EQ(list.count(), kCount);
    for (int i = 0; i < kCount; ++i) {
        BulletObject* o = list.objects()[static_cast<size_t>(i)];
        ASSERT_EQ(o->cx(), static_cast<float>(i)) << i;
        ASSERT_EQ(list.rows()[static_cast<size_t>(i)].cx, static_cast<float>(i)) << i;
        // Reading alone would not expose an object still pointing into an old array, since the old
        // copy holds the same cx. Writing through the object and reading the row by index proves
        // that both are one storage: object 5 writes -5 and row 5 must show it.
        o->setRawCy(static_cast<float>(-i));
        ASSERT_EQ(list.rows()[static_cast<size_t>(i)].cy, static_cast<float>(-i)) << i;
    }
}

TEST(ObjectLists, AVolleyPastAFewThousandObjectsMovesNoRow) {
    // A long list takes its room up to the live-object cap in one growth,
    // so that a volley of tens of thousands of objects neither moves the
    // rows nor re-points every object again at each doubling; the pool
    // starts empty, as in a new process.
    BulletObjectAllocator::instance().freeAll();
    // The cap is shared by the whole process, so the old value is kept and put back once the
    // manager in the inner scope is destroyed.
    const int cap = maxLiveObjects();
    setMaxLiveObjects(40000);
    {
        BulletObjectManager manager;
        IntBulletObjectManager& list = *manager.bulletmgr_;
        // Enough objects for the one large growth to have happened before the row address is
        // taken; an address taken earlier would change with that growth.
        constexpr int kFirstGrowth = 5000;
        for (int i = 0; i < kFirstGrowth; ++i) {
            ASSERT_NE(list.createObject(), nullptr);
        }
        const HotRow* rows = list.rows().data();
        for (int i = kFirstGrowth; i < 40000; ++i) {
            BulletObject* o = list.createObject();
            ASSERT_NE(o, nullptr);
            o->setRawCx(static_cast<float>(i));
        }
        // The same address after 35000 more objects means that the row array was never reallocated
        // on the way to the cap.
        EXPECT_EQ(list.rows().data(), rows);
        EXPECT_EQ(list.objects()[39999]->cx(), 39999.0f);
        EXPECT_EQ(list.createObject(), nullptr);  // the cap holds
    }
    setMaxLiveObjects(cap);
}

TEST(ObjectLists, RoomMadeAheadIsWhatAVolleyUsesAndTheCapStillHolds) {
    // Room made ahead for more objects than the cap leaves is bounded by
    // the cap; the objects listed keep their rows; the volley that follows
    // takes no memory from the heap and moves no row; the cap still
    // refuses the object past it.
    BulletObjectAllocator& pool = BulletObjectAllocator::instance();
    pool.freeAll();
    const int cap = maxLiveObjects();
    constexpr int kCap = 6000;
    setMaxLiveObjects(kCap);
    {
        BulletObjectManager manager;
        IntBulletObjectManager& list = *manager.bulletmgr_;
        constexpr int kBefore = 10;
        for (int i = 0; i < kBefore; ++i) {
            list.createObject()->setRawCx(static_cast<float>(i));
        }
        // Asks for 1048576 objects where the cap leaves room for 6000 - 10 = 5990.
        list.prepareRoomFor(size_t{1} << 20);
        const size_t heapBlocks = pool.heapBlocks();
        // Raw blocks and objects made ahead both serve createObject, so only their sum has to
        // cover the 5990 still to come.
        EXPECT_GE(pool.rawCount() + pool.readyCount(), size_t{kCap - kBefore});
        EXPECT_LT(heapBlocks, size_t{2 * kCap});  // not the whole request
        // Capacity includes the ten objects already listed, hence the full 6000 here against 5990
        // for the pool.
        EXPECT_GE(list.objects().capacity(), size_t{kCap});
        EXPECT_GE(list.rows().capacity(), size_t{kCap});
        // Making room may move the rows, and the objects read cx through them, so the values
        // written before must still be found afterwards.
        for (int i = 0; i < kBefore; ++i) {
            ASSERT_EQ(list.objects()[static_cast<size_t>(i)]->cx(), static_cast<float>(i));
        }
        const HotRow* rows = list.rows().data();
        for (int i = kBefore; i < kCap; ++i) {
            BulletObject* o = list.createObject();
            ASSERT_NE(o, nullptr) << i;
            o->setRawCx(static_cast<float>(i));
        }
        // An unchanged block count means that the volley was served from what prepareRoomFor had
        // set aside.
        EXPECT_EQ(pool.heapBlocks(), heapBlocks);
        EXPECT_EQ(list.rows().data(), rows);
        EXPECT_EQ(list.createObject(), nullptr);
        for (int i = 0; i < kCap; ++i) {
            ASSERT_EQ(list.rows()[static_cast<size_t>(i)].cx, static_cast<float>(i)) << i;
        }
        // A full list makes no room; a cleared one finds the pool's blocks.
        list.prepareRoomFor(100);
        EXPECT_EQ(pool.heapBlocks(), heapBlocks);
        list.clear();
        // With the list empty, the request is for all 6000 again. The block count can stay the
        // same only if the cleared objects' memory went back to the pool.
        list.prepareRoomFor(kCap);
        EXPECT_EQ(pool.heapBlocks(), heapBlocks);
    }
    setMaxLiveObjects(cap);
}

TEST(ObjectLists, ObjectsMadeAheadGoFirstAndEveryNewObjectStartsOnItsListRow) {
    // The pool's objects made ahead (each with a row of its own) are handed
    // out before the list builds new ones in raw blocks on its rows: either
    // way a new object starts with a new row's values in its list row, and
    // takes what it wrote there along when it leaves the list.
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.bulletmgr_;
    BulletObjectAllocator& pool = BulletObjectAllocator::instance();
    pool.prefillTo(16);
    // How many objects prefillTo leaves ready is not assumed: the loop tops up to at least three,
    // and the real number is read afterwards.
    while (pool.readyCount() < 3) {
        pool.topUp(pool.readyCount());
    }
    const size_t ready = pool.readyCount();
    // Four more than are ready, so that both ways of making an object are used. With 3 ready,
    // objects 0 to 2 bring the count to 2, 1 and 0, and objects 3 to 6 are built on their rows.
    const size_t made = ready + 4;
    for (size_t i = 0; i < made; ++i) {
        ASSERT_NE(list.createObject(), nullptr) << i;
        if (i < ready) {
            EXPECT_EQ(pool.readyCount(), ready - i - 1) << i;
        }
    }
    ASSERT_EQ(list.objects().size(), made);
    for (size_t i = 0; i < made; ++i) {
        SCOPED_TRACE(i);
        const HotRow& r = list.rows()[i];
        EXPECT_EQ(r.bits, row_bits::kGeneral);
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.cx, 0.0f);
        EXPECT_EQ(r.vx, 0.0f);
        BulletObject* o = list.objects()[i];
        EXPECT_EQ(o->list_, &list);
        // The added half keeps even index 0 apart from a new row's 0.0, so a write that missed the
        // row would show. The reference r stays valid because nothing is created in this loop.
        o->setRawCx(static_cast<float>(i) + 0.5f);
        o->setVy(-static_cast<float>(i));
        EXPECT_EQ(r.cx, static_cast<float>(i) + 0.5f);
        EXPECT_EQ(r.vy, -static_cast<float>(i));
    }
    // The last index goes first, since taking it out cannot shift the object at index 0.
    for (size_t i : {made - 1, size_t{0}}) {  // built on its row, then made ahead
        SCOPED_TRACE(i);
        BulletObject* o = list.objects()[i];
        ASSERT_TRUE(list.detachObject(o));
        EXPECT_EQ(o->list_, nullptr);
        EXPECT_EQ(o->cx(), static_cast<float>(i) + 0.5f);
        EXPECT_EQ(o->vy(), -static_cast<float>(i));
        // A detached object is the caller's: here it is deleted, while other tests hand it to a
        // second list.
        delete o;
    }
    EXPECT_EQ(list.count(), static_cast<int>(made) - 2);
}

// Vanishing only marks an object; the pass takes it out when it comes to it. One hook marks an
// object behind the walk, the running one and one ahead, and the list goes from 3 objects to 1 to
// 0.
TEST(ObjectLists, RemovalTiming) {
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.bulletmgr_;
    BulletObject* early = list.createObject();
    BulletObject* self = list.createObject();
    BulletObject* late = list.createObject();
    // `self` vanishes itself and `early` (already run) and `late` (to come).
    self->cold().execFunc_ = new CallbackHook([&] {
        early->setVanish(1);
        late->setVanish(1);
        self->setVanish(1);
    });
    list.execObjects();
    // self and late went in this pass; early waits for the next one.
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.objects().front(), early);
    // The object had taken its step before it was marked, so its frame was counted and only its
    // removal is late.
    EXPECT_EQ(early->frameCount_, 1);
    list.execObjects();
    EXPECT_EQ(list.count(), 0);
}

// Clearing at once would destroy the object whose hook is still running and empty the array under
// the walk. The caller sees only the result: once the pass returns, both the count and the array
// are empty.
TEST(ObjectLists, ClearingFromInsideAPassIsDeferredToItsEnd) {
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.pausemgr_;
    BulletObject* a = list.createObject();
    list.createObject();
    a->cold().execFunc_ = new CallbackHook([&] { list.clear(); });
    list.execObjectsPlain();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.objects().empty());
}

// A frozen pass leaves a marked object listed, and the mark survives it: the next normal pass
// removes the object.
TEST(ObjectLists, FrozenPassKeepsVanishedObjects) {
    BulletObjectManager manager;
    IntBulletObjectManager& list = *manager.partymgr_;
    BulletObject* o = list.createObject();
    o->setVanish(1);
    list.execFrozen();
    EXPECT_EQ(list.count(), 1);
    list.execObjects();
    EXPECT_EQ(list.count(), 0);
}

// The shift of (5, 7) reaches an object of the plain list only if allAddEnable_ is set, while
// bullets take it without that. kFollowParentX blocks the x part alone, so the masked bullet goes
// from (100, 100) to (100, 107).
TEST(ObjectLists, AllAddRules) {
    BulletObjectManager manager;
    BulletObject* plain = manager.plainobjectmgr_->createObject();
    BulletObject* enabled = manager.plainobjectmgr_->createObject();
    enabled->allAddEnable_ = 1;
    BulletObject* bullet = manager.bulletmgr_->createObject();
    BulletObject* masked = manager.bulletmgr_->createObject();
    masked->flags_ = object_flags::kFollowParentX;
    for (BulletObject* o : {plain, enabled, bullet, masked}) {
        o->setX(100.0f);
        o->setY(100.0f);
    }
    manager.setAllAddPos_BulletEnemy(5.0, 7.0);
    // The shift is set, then handed over, then the passes run; the centres are read only after all
    // three.
    manager.handOverAllAdd();
    manager.plainobjectmgr_->execObjectsPlain();
    manager.bulletmgr_->execObjects();
    EXPECT_EQ(plain->cx(), 100.0f);
    EXPECT_EQ(enabled->cx(), 105.0f);
    EXPECT_EQ(bullet->cx(), 105.0f);
    EXPECT_EQ(bullet->cy(), 107.0f);
    EXPECT_EQ(masked->cx(), 100.0f);
    EXPECT_EQ(masked->cy(), 107.0f);
}

TEST(ObjectLists, TargetSelection) {
    BulletObjectManager manager;
    IntBulletObjectManager& enemies = *manager.enemymgr_;
    // The argument is the id of whoever holds the lock; 0 makes a free enemy.
    auto makeEnemy = [&](int32_t lockedBy) {
        BulletObject* o = enemies.createObject();
        o->setCollision(kShapeCircle, 0.0f, 0.0f, 8.0f, 0.0f);
        o->cold().targetId_ = lockedBy;
        return o;
    };
    makeEnemy(5);
    BulletObject* last = makeEnemy(6);
    // Neither enemy is free (locks 5 and 6), so the last one in the list is chosen and its lock
    // passes from 6 to the asker, 1.
    EXPECT_EQ(enemies.selectNextTarget(1), last->getId());
    EXPECT_EQ(last->coldView().targetId_, 1);
    EXPECT_EQ(enemies.findLockedTarget(last->getId()), last);
    BulletObject* unlocked = makeEnemy(0);
    BulletObject* mine = makeEnemy(7);
    (void)mine;
    // A free enemy wins over a locked one that stands later in the list.
    EXPECT_EQ(enemies.selectNextTarget(3), unlocked->getId());
    BulletObject* excluded = makeEnemy(0);
    // The flag rules out this enemy and `last`, and the invincible frames rule out `unlocked`.
    // That leaves the first enemy (lock 5) and `mine` (lock 7), and the later one is taken.
    excluded->objectFlags_ = 0x10;
    unlocked->invincibleFrames_ = 4;
    last->objectFlags_ = 0x10;
    EXPECT_EQ(enemies.selectNextTarget(9), mine->getId());  // last eligible, locked by another
}

TEST(ObjectLists, HomingShotTurnsToItsLockedTarget) {
    BulletObjectManager manager;
    BulletObject* enemy = manager.enemymgr_->createObject();
    enemy->setCollision(kShapeCircle, 0.0f, 0.0f, 8.0f, 0.0f);
    enemy->setRawCx(100.0f);
    enemy->setRawCy(0.0f);
    BulletObject* shot = manager.shotmgr_->createObject();
    shot->objectKind_ = 4;
    shot->setY(100.0f);
    // The shot keeps the target's id, not a pointer, so an enemy that is gone cannot be reached
    // through it; 0 means no target.
    shot->cold().targetId_ = manager.enemymgr_->selectNextTarget(1);
    ASSERT_NE(shot->coldView().targetId_, 0);
    shot->setRawCx(0.0f);
    shot->setRawCy(0.0f);
    manager.shotmgr_->execObjects();
    // From (0, 0) to (100, 0) is straight along +x, which counts as 90 degrees. The item test
    // below gets 180 for a target straight towards larger y.
    EXPECT_FLOAT_EQ(shot->direction_, 90.0f);
}

TEST(ObjectLists, AnObjectCarriesItsRowOutOfItsListAndIntoTheNext) {
    BulletObjectManager manager;
    BulletObject* moving = manager.enemymgr_->createObject();
    moving->setCx(120.0f);
    moving->setCy(40.0f);
    moving->setVx(2.0f);
    // The values live in the list's row array, so detaching has to carry them out before that
    // place is used again.
    ASSERT_TRUE(manager.enemymgr_->detachObject(moving));
    EXPECT_EQ(moving->cx(), 120.0f);
    EXPECT_EQ(moving->vx(), 2.0f);
    // Outside every list it writes a row of its own: the list's next object,
    // which may take the freed place in the row array, is untouched.
    moving->setVx(3.0f);
    BulletObject* next = manager.enemymgr_->createObject();
    next->setVx(9.0f);
    EXPECT_EQ(moving->vx(), 3.0f);
    // Joining a list writes the object's own row into the new list's: the vx set while outside, 3,
    // must arrive and not the 2 it left with.
    manager.itemmgr_->addObject(moving);
    EXPECT_EQ(moving->cx(), 120.0f);
    EXPECT_EQ(moving->cy(), 40.0f);
    EXPECT_EQ(moving->vx(), 3.0f);
    EXPECT_EQ(next->vx(), 9.0f);
}

TEST(ObjectLists, RemovedObjectsLeaveNoReferences) {
    BulletObjectManager manager;
    // A locked target handed over to another list (an enemy turned into an
    // item) is no longer found by the enemy list.
    BulletObject* enemy = manager.enemymgr_->createObject();
    enemy->setCollision(kShapeCircle, 0.0f, 0.0f, 8.0f, 0.0f);
    const int id = manager.enemymgr_->selectNextTarget(1);
    ASSERT_TRUE(manager.enemymgr_->detachObject(enemy));
    manager.itemmgr_->addObject(enemy);
    // The enemy is still alive and still has this id, but the lookup covers only the enemy list's
    // present members.
    EXPECT_EQ(manager.enemymgr_->findLockedTarget(id), nullptr);
    EXPECT_EQ(manager.itemmgr_->count(), 1);

    // A removed object leaves the click table and the manager's pointers.
    BulletObject* member = manager.partymgr_->createObject();
    member->clickGroup_ = 1;
    member->clickId_ = 2;
    // The click table is built from the fields as they stand at this call, so group and id must be
    // set first.
    manager.registerClickGroups();
    EXPECT_EQ(manager.findClickObject(1, 2), member);
    manager.player_ = member;
    manager.mouseObject_ = member;
    member->setVanish(1);
    // This pass removes the member, so the table entry and both pointers set by hand must be gone
    // when it returns; current_, which a pass points at the object it runs, must be null as well.
    manager.partymgr_->execObjects();
    EXPECT_EQ(manager.findClickObject(1, 2), nullptr);
    EXPECT_EQ(manager.player_, nullptr);
    EXPECT_EQ(manager.mouseObject_, nullptr);
    EXPECT_EQ(manager.current_, nullptr);
}

// The laser side reduced to two counters: n is how many lasers the manager is told exist, and
// revenged counts the calls that reach them. existsByPatternName answers false, so isObjectExist
// depends on the objects alone.
class FakeLists : public LaserLists {
public:
    int count() const override { return n; }
    void clear() override { n = 0; }
    void revengeByPatternName(WNameId) override { ++revenged; }
    void revengeByName(NameId) override { ++revenged; }
    void vanishByPatternName(WNameId) override {}
    void vanishByName(NameId) override {}
    bool existsByPatternName(WNameId) const override { return false; }
    int n = 0;
    int revenged = 0;
};

TEST(ObjectLists, ClearAllLeavesNoPointerToAClearedObject) {
    BulletObjectManager manager;
    FakeLists lasers;
    lasers.n = 3;
    manager.setLaserLists(&lasers);
    BulletObject* player = manager.plainobjectmgr_->createObject();
    manager.player_ = player;
    manager.pauseObject_ = manager.pausemgr_->createObject();
    manager.anytimemgr_->createObject();
    // A pass leaves current_ on the object it ran last, which gives clearAll a third pointer to
    // reset besides the two set by hand.
    manager.plainobjectmgr_->execObjects();
    EXPECT_EQ(manager.current_, player);
    EXPECT_EQ(manager.numBullet(), 2 + 3);  // anytime objects do not count
    // Must also empty what numBullet leaves out, the anytime list, and reach the lasers through
    // their interface.
    manager.clearAll();
    EXPECT_EQ(manager.player_, nullptr);
    EXPECT_EQ(manager.current_, nullptr);
    EXPECT_EQ(manager.pauseObject_, nullptr);
    EXPECT_EQ(manager.numBullet(), 0);
    EXPECT_EQ(manager.anytimemgr_->count(), 0);
    EXPECT_EQ(lasers.n, 0);
}

TEST(ObjectLists, PoolExhaustionCreatesNothingAndLogsOnce) {
    test_support::TempDir root;
    std::filesystem::create_directories(root.path() + "/UserData");
    DebugInfo log(root.path() + "/", "debug.txt");
    // The global points at a local, so it is set back to null before `log` goes out of scope.
    debugInfo = &log;
    BulletObjectManager manager;
    // The three failures are used up by the three create calls below, so the fourth succeeds.
    failNextBulletObjectAcquires(3);
    EXPECT_EQ(manager.bulletmgr_->createObject(), nullptr);
    EXPECT_EQ(manager.createBulletFromCurrent(), nullptr);
    EXPECT_EQ(manager.createEnemyFromCurrent(), nullptr);
    EXPECT_EQ(manager.bulletmgr_->count(), 0);
    EXPECT_TRUE(manager.bulletmgr_->objects().empty());
    // A failed enemy creation must not touch the cached answer about enemies, or the step would
    // believe in one that was never made.
    EXPECT_EQ(manager.enemyExistsComputed_, 0);
    BulletObject* o = manager.bulletmgr_->createObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getId(), 1);  // no id was spent on the failures
    debugInfo = nullptr;
    std::ifstream in(root.path() + "/UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    // Three failures leave a single line in the log.
    EXPECT_EQ(text.str(), "BulletObjectAllocator EMPTY\n");
}

TEST(ObjectLists, EnemyExistsIsAskedOncePerStep) {
    BulletObjectManager manager;
    EXPECT_EQ(manager.isEnemyExists(), 0);
    BulletObject* enemy = manager.enemymgr_->createObject();
    enemy->objectKind_ = 2;
    EXPECT_EQ(manager.isEnemyExists(), 0);  // cached for this step
    manager.beginLogicStep();
    EXPECT_EQ(manager.isEnemyExists(), 1);
    manager.beginLogicStep();
    enemy->setVisible(0);
    EXPECT_EQ(manager.isEnemyExists(), 0);  // invisible enemies do not count
    // Works with no current object, and unlike createObject on the list it updates the cached
    // answer, so the next question gives 1 within the same step.
    EXPECT_NE(manager.createEnemyFromCurrent(), nullptr);
    EXPECT_EQ(manager.isEnemyExists(), 1);
}

// Supplies the three settings the item pass asks for by name and 0 for other names. The term is a
// field so that a test can change it while the host is in use.
class ItemHost : public ObjectHost {
public:
    double getGlobalVar(NameId name) override {
        if (name.text() == "autoitemterm") return term;
        if (name.text() == "autoitemrange") return 500.0;
        if (name.text() == "autoitemspeed") return 6.0;
        return 0.0;
    }
    double term = 60.0;
};

TEST(ObjectLists, ItemsStartHomingAfterTheirTerm) {
    ItemHost host;
    setObjectHost(&host);
    BulletObjectManager manager;
    BulletObject* member = manager.partymgr_->createObject();
    member->clickGroup_ = 1;
    member->clickId_ = 1;
    member->setX(300.0f);
    member->setY(300.0f);
    manager.registerClickGroups();
    BulletObject* item = manager.itemmgr_->createObject();
    item->setX(300.0f);
    item->setY(100.0f);
    int startedAt = 0;
    // Stops at the first pass that gives the item a speed; if none of 70 does, startedAt stays 0
    // and the check below fails.
    for (int frame = 1; frame <= 70 && startedAt == 0; ++frame) {
        manager.itemmgr_->execItems();
        if (item->speed_ != 0.0f) {
            startedAt = frame;
        }
    }
    // With a term of 60, sixty passes go by and the 61st starts the item. The member is 200 away,
    // inside the range of 500.
    EXPECT_EQ(startedAt, 61);
    EXPECT_FLOAT_EQ(item->direction_, 180.0f);
    EXPECT_EQ(item->speed_, 6.0f);

    // A term of 0 never starts it.
    host.term = 0.0;
    // Made after the term became 0, so its countdown is never loaded and is still 0 after 100
    // passes.
    BulletObject* idle = manager.itemmgr_->createObject();
    idle->setX(300.0f);
    idle->setY(100.0f);
    for (int frame = 0; frame < 100; ++frame) {
        manager.itemmgr_->execItems();
    }
    EXPECT_EQ(idle->speed_, 0.0f);
    EXPECT_EQ(idle->coldView().commandValues_.collectCountdown(), 0);
    // The host is a local of this test, so the global pointer to it must not outlive it.
    setObjectHost(nullptr);
}

TEST(ObjectLists, NearestPartyMemberAtExactlyTheRangeIsNotTaken) {
    BulletObjectManager manager;
    BulletObject* member = manager.partymgr_->createObject();
    member->clickGroup_ = 1;
    member->clickId_ = 3;
    member->setRawCx(30.0f);
    manager.registerClickGroups();
    // A bare object outside the lists sits at (0, 0), so the member is exactly 30 away. The
    // comparison is strict: a range of 30 finds nobody, 30.5 finds the member.
    BulletObject item;
    EXPECT_EQ(manager.nearestPartyMember(item, 30.0f), nullptr);
    EXPECT_EQ(manager.nearestPartyMember(item, 30.5f), member);
}

class PausedHost : public ObjectHost {
public:
    bool isPaused() const override { return true; }
};

// While the host reports a pause, revenge reaches only the pause list, and neither bullets nor
// lasers. Without that host the same call marks the bullet and is passed on to the lasers once. An
// object already vanished is skipped even though its pattern name matches.
TEST(ObjectLists, TargetRevengeFollowsTheGameState) {
    BulletObjectManager manager;
    FakeLists lasers;
    manager.setLaserLists(&lasers);
    const WNameId key = WNameId::intern(L"boss");
    BulletObject* bullet = manager.bulletmgr_->createObject();
    BulletObject* paused = manager.pausemgr_->createObject();
    BulletObject* vanished = manager.bulletmgr_->createObject();
    for (BulletObject* o : {bullet, paused, vanished}) {
        o->patternName_ = key;
    }
    vanished->setVanish(1);
    PausedHost host;
    setObjectHost(&host);
    manager.targetRevenge(key);
    EXPECT_EQ(bullet->flags_, 0u);
    EXPECT_EQ(paused->flags_, 0x300u);
    EXPECT_EQ(lasers.revenged, 0);
    setObjectHost(nullptr);
    manager.targetRevenge(key);
    EXPECT_EQ(bullet->flags_, 0x300u);
    EXPECT_EQ(vanished->flags_, 0u);
    EXPECT_EQ(lasers.revenged, 1);
    EXPECT_TRUE(manager.isObjectExist("boss"));
    // No pass runs after this, so the bullet is still listed; the name stops existing because
    // vanished objects do not count.
    manager.targetVanish(key);
    EXPECT_NE(bullet->isVanished(), 0);
    EXPECT_FALSE(manager.isObjectExist("boss"));
}

// The player's centre is its own centre plus the collision offset: 100 + 2 = 102 and 50 + 3 = 53.
// Without a player it reads 0.
TEST(ObjectLists, PlayerCentreAndDistance) {
    BulletObjectManager manager;
    EXPECT_EQ(manager.getPlayerCx(), 0.0);
    BulletObject* player = manager.plainobjectmgr_->createObject();
    player->setRawCx(100.0f);
    player->setRawCy(50.0f);
    player->setCollision(kShapeCircle, 2.0f, 3.0f, 4.0f, 0.0f);
    manager.player_ = player;
    EXPECT_EQ(manager.getPlayerCx(), 102.0);
    EXPECT_EQ(manager.getPlayerCy(), 53.0);
    EXPECT_EQ(manager.getPlayerDistance(), 0.0);  // no current object
    manager.current_ = manager.bulletmgr_->createObject();
    // Placed 3 and 4 away from the offset centre (102, 53), so the distance is 5; measured from
    // the bare centre (100, 50) it would differ.
    manager.current_->setRawCx(102.0f + 3.0f);
    manager.current_->setRawCy(53.0f + 4.0f);
    EXPECT_EQ(manager.getPlayerDistance(), 5.0);
}

// A slot that was never set reads 0; after that, adding is signed: 100 - 30 = 70.
TEST(ObjectLists, SharedVitals) {
    BulletObjectManager manager;
    EXPECT_EQ(manager.getSharedVital(4), 0.0);
    manager.setSharedVital(4, 100.0);
    manager.addSharedVital(4, -30.0);
    EXPECT_EQ(manager.getSharedVital(4), 70.0);
}

}  // namespace
