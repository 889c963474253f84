// Determinism: a handful of objects under every edge rule, running change
// and following mode, 600 frames, with every frame's positions hashed. The
// pinned hash is the replay contract: the same on every build (debug and
// release alike) and changed only on purpose.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/bullet_object.h"

namespace {

// Hashes each word byte by byte, lowest byte first. The shifts make the byte order the same on any
// processor.
struct Hasher {
    uint64_t value = 1469598103934665603ull;
    void add(uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            value ^= (word >> (i * 8)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
    // The float's 32 bits are widened to a full word, so four zero bytes follow them into the
    // hash.
    void add(float f) { add(static_cast<uint64_t>(std::bit_cast<uint32_t>(f))); }
};

// Makes an object whose sides all follow one edge rule. updateLimits() comes after the size,
// centre and rule have been set.
BulletObject* spawn(IntBulletObjectManager& list, float cx, float cy, uint8_t rule, float speed,
                    float direction) {
    BulletObject* o = list.createObject();
    o->width_ = 16.0f;
    o->height_ = 12.0f;
    o->setCx(cx);
    o->setCy(cy);
    for (uint8_t& side : o->positionProperty_) {
        side = rule;
    }
    o->updateLimits();
    o->setCollision(kShapeCircle, 0.0f, 0.0f, 6.0f, 0.0f);
    o->setSpeed(speed);
    o->setDirection(direction);
    return o;
}

// Builds a fresh manager for each call. The order of the spawns sets the order of the list and so
// the hash.
uint64_t runScene() {
    BulletObjectManager manager;
    IntBulletObjectManager& bullets = *manager.bulletmgr_;
    BulletObject* clamp = spawn(bullets, 500.0f, 300.0f, kEdgeClamp, 3.0f, 37.0f);
    clamp->accel(0.7f, -0.35f, 90);
    BulletObject* wrap = spawn(bullets, 100.0f, 100.0f, kEdgeWrap, 5.0f, 123.4f);
    wrap->changeDirection(200, 400.0f);
    BulletObject* vanish = spawn(bullets, 800.0f, 500.0f, kEdgeVanish, 2.0f, 200.0f);
    vanish->changeSpeed(120, 6.5f);
    BulletObject* free = spawn(bullets, 300.0f, 200.0f, kEdgeFree, 1.5f, 300.0f);
    free->changeDirectionSeq(300, 1.3f);
    free->ay_ = 0.01f;
    BulletObject* hide = spawn(bullets, 600.0f, 50.0f, kEdgeClampHide, 4.25f, 10.0f);
    hide->changeDirectionRel(50, -95.0f);
    BulletObject* bounce = spawn(bullets, 512.0f, 288.0f, kEdgeBounce, 7.3f, 45.0f);
    bounce->objectKind_ = 3;  // moves with the bullet speed factor
    BulletObject* bounceThree = spawn(bullets, 200.0f, 400.0f, kEdgeBounce, 6.1f, 250.0f);
    bounceThree->motion().bounceCount_ = 3;
    bounceThree->setExtDirection(15.0f);
    bounceThree->setExtSpeed(0.8f);
    bounceThree->changeExtSpeed(240, -0.4f);
    // Starts 18 units right of and 12 below its parent's centre. Its own speed is 0, so following
    // the parent is what should move it.
    BulletObject* child = spawn(bullets, 530.0f, 300.0f, kEdgeFree, 0.0f, 0.0f);
    child->cold().parent_ = bounce;
    BulletObject::addChild(child, bounce);
    // A plain assignment, which replaces any flags the object already had.
    child->flags_ = object_flags::kFollowParentX | object_flags::kFollowParentY;
    BulletObject* seeker = spawn(bullets, 50.0f, 500.0f, kEdgeClamp, 2.2f, 0.0f);
    seeker->setTargetPosition(900.0, 80.0);
    seeker->changeCollision(0.0f, 0.0f, 20.0f, 0.0f, 30);

    Hasher hash;
    for (int frame = 0; frame < 600; ++frame) {
        // The shift is set once and handed over before frame 300 moves. The second handover, with
        // nothing newly set, clears it, so it acts for a single frame.
        if (frame == 300) {
            manager.setAllAddPos_BulletEnemy(3.5, -2.25);
            manager.handOverAllAdd();
        } else if (frame == 301) {
            manager.handOverAllAdd();  // back to zero
        }
        // Movement comes before hashing, so the first hashed positions are those after one step,
        // not the spawn points.
        bullets.execObjects();
        for (const BulletObject* o : bullets.objects()) {
            hash.add(static_cast<uint64_t>(o->getId()));
            hash.add(o->x());
            hash.add(o->y());
            hash.add(o->direction_);
            // Brings in the collision change running on seeker, which positions alone would not
            // show.
            hash.add(o->collision_.radius);
            hash.add(static_cast<uint64_t>(o->isVisible()));
        }
    }
    return hash.value;
}

TEST(Trajectory, SixHundredFramesHashToThePinnedValue) {
    // The scene runs twice in one process. A mismatch between the runs points to state left over
    // from the first or to uninitialised data; a mismatch with the pin alone points to changed
    // behaviour.
    const uint64_t first = runScene();
    EXPECT_EQ(first, runScene());
    EXPECT_EQ(first, 0x09bfbca639f5f560ull) << std::hex << first;
}

}  // namespace
