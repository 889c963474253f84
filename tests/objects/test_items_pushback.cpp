// Bullets into items and block push-back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Src/objects/block_pushback.h"
#include "Src/objects/bullet_object_manager.h"
#include "shared/debug_info.h"
#include "tests/objects/game_host_fake.h"
#include "tests/support/temp_dir.h"

using object_fakes::GameHost;
using object_fakes::kTemplate;
using object_fakes::placeCircle;

namespace {

// A player at (100, 100) with an item range of 50 around it and both item templates set. The host
// is declared first, so it is built before the manager and destroyed after it.
struct ItemScene {
    GameHost host;
    BulletObjectManager manager;
    BulletObject* player;

    ItemScene() {
        player = manager.plainobjectmgr_->createObject();
        placeCircle(*player, 100, 100, 4);
        manager.player_ = player;
        manager.setItemTemplates(kTemplate, kTemplate);
        host.vars["ttcrange"] = 50.0;
        host.vars["autoitemterm"] = 20.0;
    }
    BulletObject* bullet(float x, float y) {
        BulletObject* b = manager.bulletmgr_->createObject();
        b->objectKind_ = 3;
        placeCircle(*b, x, y, 3);
        return b;
    }
};

}  // namespace

TEST(Items, NothingConvertsWithoutTheFirstTemplate) {
    ItemScene s;
    s.manager.setItemTemplates(nullptr, kTemplate);
    BulletObject* b = s.bullet(110, 100);
    s.manager.cancelBulletsInRange();
    s.manager.cancelBulletsToItems();
    EXPECT_EQ(b->flags_, 0u);
    // The cancels set no flag without the first template, so it is set by hand to reach the
    // conversion itself, which refuses as well.
    b->flags_ = 0x20000;
    s.manager.convertAllFlagged();
    EXPECT_EQ(s.manager.itemmgr_->count(), 0);
    EXPECT_EQ(s.manager.bulletmgr_->count(), 1);
}

TEST(Items, RangeIsInclusiveAndOutsideBulletsAreErased) {
    ItemScene s;
    BulletObject* edge = s.bullet(150, 100);  // d^2 = r^2
    // 51 * 51 = 2601 is above 50 * 50 = 2500. The distance runs from centre to centre; with the
    // radii 3 and 4 counted in, this bullet would still be in range.
    BulletObject* far = s.bullet(151, 100);
    // A comparison with NaN is false, so this bullet does not count as outside and is treated as
    // in range.
    BulletObject* nan = s.bullet(std::numeric_limits<float>::quiet_NaN(), 100);
    s.manager.cancelBulletsInRange();
    EXPECT_EQ(edge->flags_, 0x10000u);
    EXPECT_EQ(far->flags_, 0x40000u);
    EXPECT_EQ(nan->flags_, 0x10000u);
    // Read at the conversion, not at the cancel: it becomes the delay before an erased bullet
    // vanishes.
    s.host.vars["bulletrevengeframe"] = 8.0;
    s.manager.convertAllFlagged();
    EXPECT_EQ(s.manager.itemmgr_->count(), 2);
    // Conversion moves the same object to the item list, so the pointer stays good and the new
    // kind, score and values are read through it.
    EXPECT_EQ(edge->objectKind_, 10);
    EXPECT_EQ(edge->score_, 100);
    EXPECT_EQ(edge->coldView().commandValues_.spirit(), 5);
    EXPECT_EQ(edge->coldView().commandValues_.collectCountdown(), 20);
    EXPECT_EQ(edge->flags_, 0u);
    EXPECT_EQ(far->flags_, 0x100u);  // erased, still a bullet
    EXPECT_EQ(far->vanishDelay_, 8);
    EXPECT_EQ(s.manager.bulletmgr_->count(), 1);
}

TEST(Items, FlaggedEnemyConvertsNextPassWithItsScore) {
    ItemScene s;
    BulletObject* enemy = s.manager.enemymgr_->createObject();
    enemy->objectKind_ = 2;
    enemy->objectFlags_ = 0x3;
    enemy->score_ = 70;
    placeCircle(*enemy, 120, 100, 5);
    // The enemy is 20 away and in range. Its score of 70 is credited here, while the change into
    // an item waits for convertAllFlagged.
    s.manager.cancelBulletsInRange();
    EXPECT_EQ(enemy->flags_, 0x10000u);  // the kill could not set revenge
    EXPECT_EQ(s.host.score32, 70);
    s.manager.convertAllFlagged();
    EXPECT_EQ(s.manager.itemmgr_->objects().back(), enemy);
}

TEST(Items, ChangeBulletToItemFliesAtOnceAndMovesAsItemInTheSameStep) {
    ItemScene s;
    // About 283 from the player, far beyond the range of 50: cancelBulletsToItems flags this
    // bullet all the same.
    BulletObject* b = s.bullet(300, 300);
    b->setSpeed(9.0f);
    s.manager.cancelBulletsToItems();
    EXPECT_EQ(b->flags_, 0x20000u);
    s.manager.execBullet();
    EXPECT_EQ(s.manager.itemmgr_->count(), 1);
    EXPECT_EQ(b->flags_, 0x1u);
    EXPECT_EQ(b->objectKind_, 10);
    // Moved by the item pass at the template speed 2 towards 180 (down).
    EXPECT_FLOAT_EQ(b->cy(), 302.0f);
    EXPECT_EQ(s.host.itemRuntimes, 1);
}

TEST(Items, MissingItemProgramStillConvertsAndLogsOnce) {
    {
        // The log line goes once per run of refusals, process-wide: a
        // conversion that gets its program first ends any run an earlier
        // test (or repeat) left open.
        ItemScene earlier;
        earlier.bullet(100, 100)->flags_ = 0x20000;
        earlier.manager.convertAllFlagged();
        ASSERT_EQ(earlier.host.itemRuntimes, 1);
    }
    test_support::TempDir root;
    std::filesystem::create_directories(root.path() + "/UserData");
    DebugInfo log(root.path() + "/", "debug.txt");
    debugInfo = &log;
    ItemScene s;
    BulletObject* a = s.bullet(110, 100);
    BulletObject* b = s.bullet(112, 100);
    s.host.refuseRuntime = true;
    a->flags_ = b->flags_ = 0x20000;
    s.manager.convertAllFlagged();
    EXPECT_EQ(s.manager.itemmgr_->count(), 2);
    // The global points to a local log, so it is cleared before that log goes out of scope.
    debugInfo = nullptr;
    std::ifstream in(root.path() + "/UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "BMLRuntimeAllocator EMPTY: item without its program\n");
}

// --- block push-back -------------------------------------------------------------------

namespace {

// Two circles of radius 10 with centres 15 apart, so they overlap by 5. The block has type 1 and
// stays put; the mover has type 0 and is the one pushed.
struct PushScene {
    GameHost host;
    BulletObject block, mover;
    PushScene() {
        block.blockType_ = 1;
        mover.blockType_ = 0;
        for (BulletObject* o : {&block, &mover}) {
            o->setMCollision(kShapeCircle, 0, 0, 10, 0);
        }
        placeCircle(block, 100, 100, 10);
        placeCircle(mover, 115, 100, 10);
        block.setMCollision(kShapeCircle, 0, 0, 10, 0);
        mover.setMCollision(kShapeCircle, 0, 0, 10, 0);
    }
};

}  // namespace

TEST(PushBack, NoRelativeMotionKeepsPlaceButRebounds) {
    PushScene s;
    s.mover.setSpeed(3.0f);
    s.mover.setDirection(90.0f);
    s.host.vars["collisionreflect"] = 1.9;  // acts as 1
    s.host.vars["collisionterm"] = 4.0;
    s.mover.setLocalVar(NameId::intern("self_collide_speed"), 0.5);
    s.block.setLocalVar(NameId::intern("target_collide_speed"), 0.25);
    resolveBlock(s.mover, s.block);
    EXPECT_EQ(s.mover.cx(), 115.0f);
    // The rebound speed is 3 * 1 + 0.5 + 0.25 = 3.75: the mover's speed times the reflect value,
    // plus one local variable from each object. It points against the flight at 90.
    EXPECT_FLOAT_EQ(s.mover.motionView().extSpeed_, 3.75f);
    EXPECT_FLOAT_EQ(s.mover.motionView().extDirection_, -90.0f);
    // The rebound fades over the 4 frames of collisionterm, while the mover's own speed of 3 is
    // taken off in a single frame.
    EXPECT_FLOAT_EQ(s.mover.motionView().extSpeedStep_, -3.75f / 4.0f);
    EXPECT_EQ(s.mover.motionView().speedStep_, -3.0f);
    EXPECT_EQ(s.mover.motionView().speedAnimFrames_, 1);
}

TEST(PushBack, TermZeroFadesInOneFrame) {
    PushScene s;
    s.mover.setSpeed(2.0f);
    resolveBlock(s.mover, s.block);
    // The test sets no collisionterm, and the fade still gets 1 frame, which keeps a division by
    // the frame count finite.
    EXPECT_EQ(s.mover.motionView().extSpeedAnimFrames_, 1);
    EXPECT_EQ(s.mover.motionView().extSpeed_, 0.0f);  // reflect 0: no rebound speed
}

TEST(PushBack, PushOutAlongTheRelativeMotion) {
    PushScene s;
    s.mover.prevCx_ = 125.0f;  // came 10 to the left into the block
    resolveBlock(s.mover, s.block);
    EXPECT_GT(s.mover.cx(), 115.0f);
    EXPECT_LE(s.mover.cx(), 125.0f);
    // The circles part at 120. The search may stop a little short of that, so an overlap is
    // accepted from 119 on.
    EXPECT_FALSE(s.mover.isHitM(s.block) && s.mover.cx() < 119.0f);
    PushScene fixed;
    fixed.mover.blockType_ = 1;
    fixed.mover.prevCx_ = 125.0f;
    resolveBlock(fixed.mover, fixed.block);  // two fixed blocks never push
    EXPECT_EQ(fixed.mover.cx(), 115.0f);
}

TEST(PushBack, PushAcrossAVanishEdgeVanishes) {
    PushScene s;
    placeCircle(s.block, 10, 100, 10);
    placeCircle(s.mover, 2, 100, 10);
    s.mover.setMCollision(kShapeCircle, 0, 0, 10, 0);
    // Backing out to the left would take the mover's centre to -10, past this limit, and that side
    // still has its default rule kEdgeVanish.
    s.mover.minX_ = 0.0f;
    s.mover.prevCx_ = -20.0f;  // came from the left
    resolveBlock(s.mover, s.block);
    EXPECT_EQ(s.mover.isVanished(), 1);
}

namespace {

// A pushed object `a` (came 10 pixels leftwards into `b`) with a child that
// follows it on x. With `clampA`, a's right limit lies 1 pixel to the right
// of it and clamps, so the edge rules cut a's move short.
struct FamilyPush {
    GameHost host;
    BulletObject a, b, child;
    FamilyPush(uint8_t typeA, uint8_t typeB, bool clampA) {
        a.blockType_ = typeA;
        b.blockType_ = typeB;
        placeCircle(b, 100, 100, 10);
        placeCircle(a, 115, 100, 10);
        a.prevCx_ = 125.0f;
        a.setMCollision(kShapeCircle, 0, 0, 10, 0);
        b.setMCollision(kShapeCircle, 0, 0, 10, 0);
        placeCircle(child, 300, 300, 2);
        // The flag ties the child's x to its parent's moves. The link itself is made on both
        // sides: the child's parent pointer and the entry among the parent's children.
        child.flags_ |= object_flags::kFollowParentX;
        child.cold().parent_ = &a;
        BulletObject::addChild(&child, &a);
        if (clampA) {
            // The limit applies to x(), the left edge, and not to the centre, so it leaves room
            // for a move of 1. The default rule would vanish the object instead of stopping it.
            a.maxX_ = a.x() + 1.0f;
            a.positionProperty_[kSideMaxX] = kEdgeClamp;
        }
    }
    float moveOfA(float before) const { return a.x() - before; }
};

}  // namespace

TEST(PushBack, FollowingChildrenMoveByTheRuleOfThePush) {
    struct Case {
        const char* name;
        uint8_t typeA, typeB;
        // True when the child moves by what the edge rules left of the parent's move, false when
        // it moves by the full displacement.
        bool childFollowsEdgeRuledMove;
    };
    const Case cases[] = {
        {"plain push", 0, 1, false},
        {"type-3 push", 0, 3, false},
        {"mutual push", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Free of limits, the parent moves by the displacement the search found.
        FamilyPush free(c.typeA, c.typeB, false);
        const float startFree = free.a.x();
        const float childFree = free.child.x();
        resolveBlock(free.a, free.b);
        const float displacement = free.moveOfA(startFree);
        // Must be clearly more than the clamped move of 1, or the two rules could not be told
        // apart below.
        ASSERT_GT(displacement, 1.5f);
        EXPECT_FLOAT_EQ(free.child.x() - childFree, displacement);

        FamilyPush clamped(c.typeA, c.typeB, true);
        const float start = clamped.a.x();
        const float childStart = clamped.child.x();
        resolveBlock(clamped.a, clamped.b);
        EXPECT_FLOAT_EQ(clamped.moveOfA(start), 1.0f);
        const float childMove = clamped.child.x() - childStart;
        EXPECT_FLOAT_EQ(childMove, c.childFollowsEdgeRuledMove ? 1.0f : displacement);
    }
}
