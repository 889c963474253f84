// Laser objects and laser lists: ids, the fixed pool, the update pass, the
// sprite following the head, and the segment hit tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/int_laser_object_manager.h"
#include "Src/objects/laser_object.h"
#include "Src/objects/laser_sprite.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "shared/debug_info.h"
#include "tests/objects/object_fakes.h"
#include "tests/support/temp_dir.h"

using object_fakes::FakeHook;
using object_fakes::FakeRuntime;

namespace {

class Lasers : public ::testing::Test {
protected:
    // The pool is filled once per process, as the game does at start-up;
    // the lists of earlier tests gave their blocks back.
    void SetUp() override {
        if (LaserObjectAllocator::instance().heapBlocks() == 0) {
            prefillLaserPool();
        }
    }

    // A sprite for the laser in the test layer, built at the laser's place
    // as the "laserimg" command does.
    LaserSprite* giveSprite(LaserObject& laser, int32_t segments) {
        LaserSprite* sprite = layer.createSprite();
        sprite->init(laser.trailDelay_, laser.x(), laser.y(), 8.0f, 8.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                     segments);
        laser.laserSprite_ = sprite;
        laser.setVisible(1);
        return sprite;
    }

    // A laser at (x, y) moving 5 per step in `direction`, its body trailing
    // two steps behind the head over ten sprite segments.
    LaserObject* movingLaser(float x, float y, float direction) {
        LaserObject* laser = list.createObject();
        laser->setX(x);
        laser->setY(y);
        laser->setSpeed(5.0f);
        laser->setDirection(direction);
        laser->trailDelay_ = 2;
        giveSprite(*laser, 10);
        return laser;
    }

    BulletObjectManager manager;
    LaserSpriteManager layer;
    IntLaserObjectManager list;
};

std::string readLog(const std::string& root) {
    std::ifstream in(root + "/UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(Lasers, IdsCountFromZeroAndRestartAfterClear) {
    EXPECT_EQ(list.createObject()->getId(), 0);
    EXPECT_EQ(list.createObject()->getId(), 1);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    LaserObject* first = list.createObject();
    EXPECT_EQ(first->getId(), 0);
    EXPECT_EQ(list.createObject()->getId(), 1);
    EXPECT_EQ(first->trailDelay_, 1);
    EXPECT_EQ(first->segmentCount_, 4);
    EXPECT_EQ(first->laserSprite_, nullptr);
    EXPECT_EQ(first->objectClass_, ObjectClass::Laser);
}

TEST_F(Lasers, ThePoolHoldsOneThousandAndNeverGrows) {
    test_support::TempDir root;
    std::filesystem::create_directories(root.path() + "/UserData");
    DebugInfo log(root.path() + "/", "debug.txt");
    debugInfo = &log;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_NE(list.createObject(), nullptr) << i;
    }
    EXPECT_EQ(list.createObject(), nullptr);
    debugInfo = nullptr;
    EXPECT_EQ(list.count(), 1000);
    EXPECT_EQ(list.objects().size(), 1000u);  // no empty entry appended
    EXPECT_EQ(list.nextId_, 1000);
    EXPECT_EQ(LaserObjectAllocator::instance().heapBlocks(), 1000u);
    EXPECT_EQ(readLog(root.path()), "LaserObjectAllocator EMPTY\n");
    // A destroyed laser's block serves the next one.
    list.objects()[0]->setVanish(1);
    list.execLasers();
    EXPECT_NE(list.createObject(), nullptr);
}

TEST_F(Lasers, SetWidthCapsTheLengthAtTheCollisionObjects) {
    LaserObject* laser = list.createObject();
    laser->setWidth(8.0f, 100.0f);  // no sprite: nothing happens
    LaserSprite* sprite = giveSprite(*laser, 10);
    EXPECT_EQ(sprite->entryCount_, 12);
    EXPECT_EQ(sprite->collisionObjects_.size(), 9u);
    laser->setWidth(8.0f, 100.0f);
    EXPECT_FLOAT_EQ(sprite->collisionWidth_, 8.0f);
    EXPECT_FLOAT_EQ(sprite->collisionLength_, 9.0f);
    laser->setWidth(3.0f, 2.5f);
    EXPECT_FLOAT_EQ(sprite->collisionLength_, 2.5f);
    laser->disableCollision();
    EXPECT_FLOAT_EQ(sprite->collisionWidth_, 0.0f);
    EXPECT_FLOAT_EQ(sprite->collisionLength_, 0.0f);
}

TEST_F(Lasers, ALaserWithoutASpriteNeitherHitsNorIsHit) {
    LaserObject* bare = list.createObject();
    LaserObject* armed = list.createObject();
    for (LaserObject* laser : {bare, armed}) {
        laser->setRawX(300.0f);
        laser->setRawY(300.0f);
    }
    giveSprite(*armed, 6);
    BulletObject target;
    target.setCollision(kShapeCircle, 0.0f, 0.0f, 1000.0f, 0.0f);
    EXPECT_FALSE(bare->isHit(target));
    EXPECT_FALSE(bare->isHit2(target));
    EXPECT_FALSE(bare->hitsLaser(*armed));
    EXPECT_FALSE(armed->hitsLaser(*bare));
    EXPECT_FALSE(armed->isHit(*bare));  // goes to hitsLaser: the other has no sprite
    EXPECT_FALSE(armed->isHit2(*bare));
}

TEST_F(Lasers, SegmentsHitAlongTheBody) {
    LaserObject* laser = movingLaser(100.0f, 300.0f, 90.0f);
    for (int i = 0; i < 12; ++i) {
        laser->move();
    }
    // The head is at 160; the body runs back to about 110 along y = 300.
    BulletObject near;
    near.setCollision(kShapeCircle, 0.0f, 0.0f, 2.0f, 0.0f);
    near.setRawCx(130.0f);
    near.setRawCy(300.0f);
    EXPECT_TRUE(laser->isHit(near));
    BulletObject far;
    far.setCollision(kShapeCircle, 0.0f, 0.0f, 2.0f, 0.0f);
    far.setRawCx(130.0f);
    far.setRawCy(340.0f);
    EXPECT_FALSE(laser->isHit(far));
    // Between two entries the body hits; with collision disabled the
    // rectangles shrink to their centres and it no longer does.
    near.setRawCx(132.5f);
    EXPECT_TRUE(laser->isHit(near));
    laser->disableCollision();
    laser->move();
    EXPECT_FALSE(laser->isHit(near));
}

TEST_F(Lasers, HitTestsTellLasersByTheirClass) {
    // A laser whose body runs along y = 300 from about x 110 to 160.
    LaserObject* laser = movingLaser(100.0f, 300.0f, 90.0f);
    // A second laser whose body crosses the first one at x = 130 while its
    // own shape, at its head far below, touches nothing.
    LaserObject* crossing = movingLaser(130.0f, 260.0f, 180.0f);
    for (int i = 0; i < 12; ++i) {
        laser->move();
        crossing->move();
    }
    crossing->setCollision(kShapeCircle, 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_TRUE(laser->isHit(*crossing));
    EXPECT_TRUE(crossing->isHit(*laser));
    // A plain object given the laser shape id (as "buzz" with the laser shape
    // does to the second shape) is still tested as a plain object.
    constexpr int32_t kLaserShapeId = 1590;
    auto plain = std::make_unique<BulletObject>();
    plain->setRawCx(130.0f);
    plain->setRawCy(300.0f);
    plain->setCollision(kLaserShapeId, -3.0f, -3.0f, 3.0f, 3.0f);
    plain->setCollisionOffset(kLaserShapeId, -3.0f, -3.0f, 3.0f, 3.0f);
    EXPECT_TRUE(laser->isHit(*plain));
    EXPECT_EQ(laser->isHit2(*plain), laser->hitsObject2(*plain));
    plain->setRawCy(340.0f);
    EXPECT_FALSE(laser->isHit(*plain));
}

TEST_F(Lasers, MoveCarriesTheSpriteAndVanishesOffScreen) {
    LaserObject* laser = list.createObject();
    laser->setX(1000.0f);
    laser->setY(300.0f);
    laser->setSpeed(10.0f);
    laser->setDirection(90.0f);
    laser->trailDelay_ = 2;
    LaserSprite* sprite = giveSprite(*laser, 10);
    laser->move();
    EXPECT_FLOAT_EQ(sprite->headX_, laser->x());
    EXPECT_FLOAT_EQ(sprite->headAngle_, 90.0f);
    EXPECT_TRUE(sprite->isVisible());
    int frames = 1;
    while (laser->isVanished() == 0 && frames < 100) {
        laser->move();
        ++frames;
    }
    EXPECT_EQ(laser->isVanished(), 1);
    // Its list destroys it; the sprite is vanished for its layer.
    list.execLasers();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(sprite->isVanished(), 1);
    layer.update();
    EXPECT_TRUE(layer.sprites().empty());
}

TEST_F(Lasers, ShortLasersOnScreenSurviveTheirSpriteSteps) {
    for (const int32_t segments : {1, 4, 6, 7}) {
        SCOPED_TRACE(segments);
        LaserObject* laser = list.createObject();
        laser->setX(300.0f);
        laser->setY(300.0f);
        laser->setSpeed(2.0f);
        laser->setDirection(90.0f);
        laser->trailDelay_ = 2;
        giveSprite(*laser, segments);
        for (int i = 0; i < 10; ++i) {
            laser->move();
        }
        EXPECT_EQ(laser->isVanished(), 0);
    }
}

TEST_F(Lasers, VisibilityAndDrawLevelReachTheSprite) {
    LaserObject* laser = list.createObject();
    LaserSprite* sprite = giveSprite(*laser, 3);
    laser->setVisible(0);
    EXPECT_FALSE(sprite->isVisible());
    EXPECT_EQ(laser->setDrawLevel(-4), 0);
    EXPECT_EQ(sprite->drawLevel_, 0);
    laser->setDrawLevel(33);
    EXPECT_EQ(sprite->drawLevel_, 33);
    laser->fadeOut(4);
    EXPECT_TRUE(sprite->color_.isChanging());
    EXPECT_FLOAT_EQ(sprite->color_.targetA_, 0.0f);
    EXPECT_FLOAT_EQ(sprite->color_.targetR_, 255.0f);
}

TEST_F(Lasers, PassRunsRuntimesAndNoHooksAndRunsAppendedLasers) {
    object_fakes::callLog().clear();
    LaserObject* laser = list.createObject();
    BulletObject::replaceRuntime(laser->runtime_, new FakeRuntime("main"));
    BulletObject::replaceRuntime(laser->revengeRuntime_, new FakeRuntime("revenge"));
    BulletObject::replaceHook(laser->cold().presentFunc_, new FakeHook("present"));
    BulletObject::replaceHook(laser->cold().damageFunc_, new FakeHook("damage"));
    BulletObject::replaceHook(laser->cold().execFunc_, new FakeHook("exec"));
    list.execLasers();
    for (const std::string& call : object_fakes::callLog()) {
        EXPECT_TRUE(call == "main" || call == "revenge") << call;
    }
    EXPECT_EQ(manager.current_, laser);

    // A laser created while the pass runs is run in the same pass.
    struct Spawner : ObjectRuntime {
        IntLaserObjectManager* list = nullptr;
        int spawned = 0;
        int setFinished(int f) override { return f; }
        int exec() override {
            if (spawned++ == 0) {
                LaserObject* child = list->createObject();
                BulletObject::replaceRuntime(child->runtime_, new FakeRuntime("child"));
            }
            return 0;
        }
        void restartAtRoot() override {}
        bool isRunning() const override { return true; }
        void setLocalVar(NameId, double) override {}
    };
    auto* spawner = new Spawner();
    spawner->list = &list;
    BulletObject::replaceRuntime(laser->runtime_, spawner);
    object_fakes::callLog().clear();
    list.execLasers();
    EXPECT_EQ(list.count(), 2);
    ASSERT_FALSE(object_fakes::callLog().empty());
    EXPECT_EQ(object_fakes::callLog().back(), "child");
}

TEST_F(Lasers, DestroyedLasersLeaveNoManagerReference) {
    LaserObject* laser = list.createObject();
    manager.player_ = laser;
    laser->setVanish(1);
    list.execLasers();
    EXPECT_EQ(manager.current_, nullptr);
    EXPECT_EQ(manager.player_, nullptr);
}

TEST_F(Lasers, LaserListsJoinTheManagersMassOperations) {
    LaserObjectLists lists;
    manager.setLaserLists(&lists);
    LaserObject* a = lists.laserbulletmgr_.createObject();
    LaserObject* b = lists.laserenemymgr_.createObject();
    const WNameId key = WNameId::intern(L"beam");
    a->patternName_ = key;
    b->setName("ray");
    EXPECT_EQ(lists.count(), 2);
    EXPECT_TRUE(lists.existsByPatternName(key));
    lists.vanishByName(NameId::intern("ray"));
    EXPECT_EQ(b->isVanished(), 1);
    for (LaserListId id : {LaserListId::Object, LaserListId::Bullet, LaserListId::Enemy,
                           LaserListId::Shot, LaserListId::Bomb}) {
        lists.execLasers(id);
    }
    EXPECT_EQ(lists.count(), 1);
    lists.revengeByPatternName(key);
    EXPECT_TRUE(a->isInRevenge());
    manager.clearAll();
    EXPECT_EQ(lists.count(), 0);
    EXPECT_EQ(lists.laserbulletmgr_.nextId_, 0);
    manager.setLaserLists(nullptr);
}
