/*
 * Exercises ResourceManager through two separate ways to reach an object: the id table, which
 * count() follows, and a name cache that is filled and emptied by its own rules. The tests pin
 * where the two disagree, for example after a removal by id, and where one operation clears both.
 * They also cover use counts, objects built ahead and removals that wait for a later call.
 */
#include "Src/core/resource_manager.h"

#include <gtest/gtest.h>

namespace {

struct Item : ResourceObject {
    static inline int constructed = 0;
    // Takes the counter's value before raising it, so serials number the items in the order they
    // were built.
    int serial = constructed++;
};

using Manager = ResourceManager<Item>;

}  // namespace

TEST(ResourceManager, IdsStartAtOneAndAreReusedOnlyAfterReset) {
    Manager manager;
    EXPECT_EQ(manager.createUnnamed()->getId(), 1);
    EXPECT_EQ(manager.createUnnamed()->getId(), 2);
    // A freed id is not given out at once: the counter goes on to 3 although 1 is now unused.
    EXPECT_EQ(manager.removeById(1), 1u);
    EXPECT_EQ(manager.createUnnamed()->getId(), 3);
    manager.resetIdCounter();
    EXPECT_EQ(manager.createUnnamed()->getId(), 1);  // the lowest id not held
    // Ids 2 and 3 are still held, so the search that restarted at 1 passes over them and reaches
    // 4.
    EXPECT_EQ(manager.createUnnamed()->getId(), 4);
}

TEST(ResourceManager, AddKeepsFirstObjectOfAnId) {
    Manager manager;
    auto first = std::make_shared<Item>();
    auto second = std::make_shared<Item>();
    first->setId(9);
    second->setId(9);
    manager.add(first);
    // Id 9 is taken, so this add changes nothing: no replacement and no second entry.
    manager.add(second);
    EXPECT_EQ(manager.findById(9), first);
    EXPECT_EQ(manager.count(), 1u);
}

TEST(ResourceManager, NameCacheKeepsTheFirstObject) {
    Manager manager;
    const NameId name = NameId::intern("tex");
    auto first = manager.create(name);
    // A repeated name still makes a new object with its own place in the id table; just the cache
    // entry stays with the first.
    auto second = manager.create(name);
    EXPECT_EQ(manager.count(), 2u);
    EXPECT_EQ(manager.findByNameId(name), first);
    EXPECT_NE(first, second);
}

TEST(ResourceManager, RemovalByIdLeavesTheNameEntry) {
    Manager manager;
    auto object = manager.create(NameId::intern("named"));
    // The local pointer keeps the object alive, so its id can still be read below. The name cache
    // goes on answering with it after the id table has let go.
    manager.removeById(object->getId());
    EXPECT_EQ(manager.findById(object->getId()), nullptr);
    EXPECT_EQ(manager.findByNameId(NameId::intern("named")), object);
}

TEST(ResourceManager, FindByNameWalksAndCaches) {
    Manager manager;
    auto object = manager.createUnnamed();
    // Renaming the object does not tell the manager, so the cache misses until findByName() has
    // walked the objects and stored its hit.
    object->setName("later");
    EXPECT_EQ(manager.findCachedByName("later"), nullptr);
    EXPECT_EQ(manager.findByName("later"), object);
    EXPECT_EQ(manager.findCachedByName("later"), object);
    EXPECT_EQ(manager.findByName("absent"), nullptr);
}

TEST(ResourceManager, PurgeUnusedDropsWhatNothingAskedFor) {
    Manager manager;
    auto used = manager.create(NameId::intern("used"));
    auto unused = manager.create(NameId::intern("unused"));
    // Starts both objects from zero, so the single addUseCount() is what separates them. Unlike
    // removeById(), the purge also drops the name entry.
    manager.resetUseCounts();
    used->addUseCount();
    manager.purgeUnused();
    EXPECT_EQ(manager.findById(used->getId()), used);
    EXPECT_EQ(manager.findById(unused->getId()), nullptr);
    EXPECT_EQ(manager.findByNameId(NameId::intern("unused")), nullptr);
    EXPECT_EQ(manager.findByNameId(NameId::intern("used")), used);
}

TEST(ResourceManager, PurgeAfterResetWithoutUseEmptiesEverything) {
    Manager manager;
    manager.create(NameId::intern("a"));
    manager.create(NameId::intern("b"));
    manager.resetUseCounts();
    manager.purgeUnused();
    EXPECT_EQ(manager.count(), 0u);
    EXPECT_EQ(manager.findByNameId(NameId::intern("a")), nullptr);
}

TEST(ResourceManager, ReservedObjectsAreHandedOutInBuildOrder) {
    Manager manager;
    manager.reserve(3);
    EXPECT_EQ(manager.pooledCount(), 3u);
    // The counter is shared by the tests of this process, so the serials are taken relative to it:
    // if it stood at 10 before reserve(3), it is 13 now and 10, 11 and 12 are handed out.
    const int firstSerial = Item::constructed - 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager.createUnnamed()->serial, firstSerial + i);
    }
    const int before = Item::constructed;
    // The reserve is used up, so this creation has to build an item.
    manager.createUnnamed();
    EXPECT_EQ(Item::constructed, before + 1);
}

TEST(ResourceManager, VanishAllThenRemoveVanishedEmptiesTheIdTable) {
    Manager manager;
    auto a = manager.create(NameId::intern("va"));
    manager.createUnnamed();
    // Vanishing empties the name cache at once but leaves the id table full; the objects leave it
    // through the two calls below.
    manager.vanishAll();
    EXPECT_EQ(a->isVanished(), 1);
    EXPECT_EQ(manager.count(), 2u);
    EXPECT_EQ(manager.findByNameId(NameId::intern("va")), nullptr);
    manager.removeVanished();
    manager.flushRemovals();
    EXPECT_EQ(manager.count(), 0u);
}

TEST(ResourceManager, RemoveLaterWaitsForFlush) {
    Manager manager;
    auto a = manager.createUnnamed();
    // The id is just noted here; the object stays counted until the removals are committed.
    manager.removeLater(a->getId());
    EXPECT_EQ(manager.count(), 1u);
    manager.commitRemovals();
    EXPECT_EQ(manager.count(), 0u);
}
