// Laser sprite geometry: the chain, the trail, quads, texture, collision
// objects, colour and the on-screen test.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/laser_sprite.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "shared/debug_info.h"
#include "tests/support/temp_dir.h"

namespace {

// A sprite built at (x, y) with a 64 x 64 texture rectangle at (0, 0) of a
// unit texture, head width 8, segment width 6.
LaserSprite* build(int32_t trailDelay, int32_t segments, float x = 100.0f, float y = 200.0f) {
    auto* sprite = new LaserSprite();
    sprite->init(trailDelay, x, y, 8.0f, 6.0f, 0.0f, 0.0f, 1.0f, 1.0f, segments);
    return sprite;
}

// Steps the head straight right by `speed` per step, facing 90 degrees.
void runRight(LaserSprite& sprite, int steps, float speed) {
    for (int i = 0; i < steps; ++i) {
        // Position and angle of the head are set before the step, which builds the trail from
        // them.
        sprite.headX_ += speed;
        sprite.headAngle_ = 90.0f;
        sprite.stepGeometry();
    }
}

}  // namespace

TEST(LaserSprite, ChainSizesFollowTheSegmentCount) {
    struct Case {
        int32_t segments;
        int32_t entries;
        size_t collisionObjects;
    };
    // Besides its segments a chain has a head and a tail entry, and collision objects lie on all
    // but the last segment: 4 segments give 6 entries and 4 - 1 = 3 objects.
    for (const Case c : {Case{4, 6, 3}, Case{10, 12, 9}, Case{1, 3, 0}}) {
        LaserSprite* sprite = build(2, c.segments);
        EXPECT_EQ(sprite->entryCount_, c.entries);
        EXPECT_EQ(sprite->entries_.size(), static_cast<size_t>(c.entries));
        EXPECT_EQ(sprite->collisionObjects_.size(), c.collisionObjects);
        // The length is counted in collision objects, not in pixels: 6 - 3 = 3.
        EXPECT_FLOAT_EQ(sprite->collisionLength_, static_cast<float>(c.entries - 3));
        EXPECT_FLOAT_EQ(sprite->collisionWidth_, 4.0f);
        EXPECT_EQ(sprite->drawLevel_, 10);
        EXPECT_EQ(sprite->imgState_, 1);
        EXPECT_FALSE(sprite->isVisible());
        delete sprite;
    }
}

TEST(LaserSprite, EntriesStartOneStepApartAndTexturesSplitTheRectangle) {
    LaserSprite* sprite = build(2, 4);
    const auto& e = sprite->entries_;
    EXPECT_EQ(e[0]->startDelay_, 0);
    // The head has its full width at once, while the others hold theirs in baseWidth_ and start at
    // 0.
    EXPECT_FLOAT_EQ(e[0]->quadWidth_, 8.0f);
    for (int i = 1; i <= 5; ++i) {
        // Delays 0, 1, 2, 3, 4 for entries 1 to 5, so entry 1 starts together with the head.
        EXPECT_EQ(e[i]->startDelay_, i - 1);
        EXPECT_FLOAT_EQ(e[i]->quadWidth_, 0.0f);
        EXPECT_FLOAT_EQ(e[i]->baseWidth_, 6.0f);
        // Each of the 4 segments gets a quarter of the rectangle, so the tail, entry 5, starts at
        // its end, 1.0.
        EXPECT_FLOAT_EQ(e[i]->texV_, 0.25f * static_cast<float>(i - 1));
        EXPECT_FLOAT_EQ(e[i]->texH_, 0.25f);
    }
    // The head's quad hangs base-width below it; the others start flat.
    // Entries 0 and 1 both start with index 0: their quads hang base-width
    // below them; the later entries start flat.
    EXPECT_FLOAT_EQ(e[0]->vertices_[2].y - e[0]->vertices_[0].y, 6.0f);
    EXPECT_FLOAT_EQ(e[1]->vertices_[2].y - e[1]->vertices_[0].y, 6.0f);
    EXPECT_FLOAT_EQ(e[2]->vertices_[2].y, e[2]->vertices_[0].y);
    // Half the head width to the left of 100 and a half-pixel shift make 95.5.
    EXPECT_FLOAT_EQ(e[0]->vertices_[0].x, 100.0f - 4.0f - 0.5f);
    delete sprite;
}

TEST(LaserSprite, ZeroSegmentsAreRaisedToOneWithALogLine) {
    test_support::TempDir root;
    std::filesystem::create_directories(root.path() + "/UserData");
    DebugInfo log(root.path() + "/", "debug.txt");
    debugInfo = &log;
    LaserSprite* sprite = build(2, 0);
    // The line is written during init. The log is a local, so the global lets go of it once the
    // sprite is built.
    debugInfo = nullptr;
    EXPECT_EQ(sprite->entryCount_, 3);
    runRight(*sprite, 5, 5.0f);
    for (LaserSpriteEntry* entry : sprite->entries_) {
        for (const SpriteVertex& v : entry->vertices_) {
            // Dividing the texture among 0 segments would put NaN into v, which the raise to 1
            // prevents.
            EXPECT_FALSE(std::isnan(v.v));
        }
    }
    delete sprite;
    std::ifstream in(root.path() + "/UserData/debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("LaserSprite: segment count 0 raised to 1"), std::string::npos);
}

TEST(LaserSprite, TrailAfterTenStepsLiesFivePixelsApartFacingRight) {
    LaserSprite* sprite = build(2, 4);
    // Entry 5 ends up five steps behind the head, so ten steps are enough to bring the whole chain
    // into flight.
    runRight(*sprite, 10, 5.0f);
    const auto& e = sprite->entries_;
    EXPECT_FLOAT_EQ(e[0]->posX_, 150.0f);
    for (int i = 1; i < 6; ++i) {
        // A trail delay of 2 puts each entry 2 - 1 = 1 step behind the one before it, and a step
        // is 5 pixels.
        EXPECT_FLOAT_EQ(e[i - 1]->posX_ - e[i]->posX_, 5.0f) << "entry " << i;
        EXPECT_FLOAT_EQ(e[i]->posY_, 200.0f);
        EXPECT_FLOAT_EQ(e[i]->angleIn_, 90.0f);
    }
    // Each quad runs from its predecessor's edge to the next edge, 6 wide,
    // across the direction of flight.
    for (int i = 1; i < 5; ++i) {
        const SpriteVertex* v = e[i]->vertices_;
        // Half the base width of 6 gives h = 3, and sin 90 is 1; the 0.5 is the half-pixel shift.
        const float edgeX = e[i - 1]->posX_ - 0.5f + 3.0f;  // h * sin 90
        EXPECT_FLOAT_EQ(v[0].x, edgeX);
        EXPECT_FLOAT_EQ(v[1].x, edgeX);
        EXPECT_FLOAT_EQ(v[1].y - v[0].y, 6.0f);
        EXPECT_FLOAT_EQ(v[0].x - v[2].x, 5.0f);  // one segment long
        EXPECT_FLOAT_EQ(sprite->segmentLengths_[static_cast<size_t>(i)], 5.0f);
    }
    // The tail quad is flat; the texture spans entries 1 to 4 evenly.
    EXPECT_FLOAT_EQ(e[5]->vertices_[2].x, e[5]->vertices_[0].x);
    EXPECT_FLOAT_EQ(e[1]->texV_, 0.0f);
    // Shares follow length: each of the four segments is 5 of 20, so entry 4 starts after three
    // quarters.
    EXPECT_FLOAT_EQ(e[4]->texV_, 0.75f);
    EXPECT_FLOAT_EQ(e[4]->texH_, 0.25f);
    EXPECT_FLOAT_EQ(e[5]->texH_, 0.0f);
    // The collision objects sit on the entries behind the head, turned to 90.
    for (size_t k = 0; k < 3; ++k) {
        const BulletObject& object = *sprite->collisionObjects_[k];
        // Object k belongs to entry k + 1, and its shape is as long as that entry's segment.
        EXPECT_FLOAT_EQ(object.x(), e[k + 1]->posX_);
        EXPECT_FLOAT_EQ(object.collision_.angle, 90.0f);
        EXPECT_EQ(object.collisionShapeId_, kShapeSync);
        EXPECT_FLOAT_EQ(object.collision_.bottom - object.collision_.top, 5.0f);
    }
    delete sprite;
}

TEST(LaserSprite, TrailDelayOneCollapsesOntoTheHead) {
    // A delay of 1 means 1 - 1 = 0 steps behind, so no history is kept and the entries share the
    // head's position.
    LaserSprite* sprite = build(1, 4);
    runRight(*sprite, 10, 5.0f);
    for (LaserSpriteEntry* entry : sprite->entries_) {
        EXPECT_FLOAT_EQ(entry->posX_, 150.0f);
        EXPECT_EQ(entry->historyLength(), 0);
    }
    for (size_t i = 1; i < sprite->entries_.size(); ++i) {
        const SpriteVertex* v = sprite->entries_[i]->vertices_;
        EXPECT_FLOAT_EQ(v[0].x, v[2].x);
        EXPECT_FLOAT_EQ(v[0].y, v[2].y);
        // The chain's total length is 0 here, and a share worked out by dividing by it would be
        // NaN rather than 0.
        EXPECT_FLOAT_EQ(sprite->entries_[i]->texH_, 0.0f);  // nothing visible
    }
    delete sprite;
}

TEST(LaserSprite, SegmentSharingACoordinateTakesItsPredecessorsDirection) {
    LaserSprite* sprite = build(2, 2);
    // Unlike the direction of the move on purpose: a step to the right would compute as 90, so 33
    // has to come from the head.
    sprite->headAngle_ = 33.0f;
    sprite->headX_ += 5.0f;  // y unchanged: entry 1 shares y with the head
    sprite->stepGeometry();
    EXPECT_FLOAT_EQ(sprite->entries_[1]->angleIn_, 33.0f);
    // A diagonal move computes the direction instead.
    sprite->headX_ += 5.0f;
    sprite->headY_ -= 5.0f;
    sprite->stepGeometry();
    // Entry 1 is now where the head was one step earlier, 5 to the left and 5 below. Angles count
    // clockwise from up, so right and up gives 45.
    EXPECT_NEAR(sprite->entries_[1]->angleIn_, 45.0f, 1e-3);
    delete sprite;
}

TEST(LaserSprite, SetColorWritesLowBytesButStoresClampedValues) {
    LaserSprite* sprite = build(2, 2);
    sprite->color_.change(0, 0, 0, 0, 10);
    sprite->setColor(300, 255, 0, 0);
    // 300 is 0x12C, so its low byte 0x2C reaches the vertices, while the stored alpha is clamped
    // to 255.
    EXPECT_EQ(sprite->entries_[1]->vertices_[3].diffuse, 0x2CFF0000u);
    EXPECT_FLOAT_EQ(sprite->color_.a_, 255.0f);
    EXPECT_FALSE(sprite->color_.isChanging());
    EXPECT_FLOAT_EQ(sprite->color_.targetA_, 0.0f);  // targets untouched
    delete sprite;
}

TEST(LaserSprite, ColourStepFadesEveryVertex) {
    LaserSprite* sprite = build(2, 2);
    sprite->color_.change(0.0f, 255.0f, 255.0f, 255.0f, 2);
    sprite->stepColor();
    // Alpha goes from 255 to 0 in 2 steps; the 127.5 in between is cut to 127.
    EXPECT_EQ(sprite->entries_[2]->vertices_[0].diffuse >> 24, 127u);
    sprite->stepColor();
    EXPECT_EQ(sprite->entries_[0]->vertices_[1].diffuse, 0x00FFFFFFu);
    EXPECT_FALSE(sprite->color_.isChanging());
    delete sprite;
}

TEST(LaserSprite, FractionalCollisionLengthEmptiesTheObjectAtItsFloor) {
    LaserSprite* sprite = build(2, 8);
    // Twelve steps bring all 10 entries into motion, so the objects have a length before the cut.
    runRight(*sprite, 12, 5.0f);
    // Takes effect at the next step. Objects 0 and 1 lie below floor(2.5) = 2 and keep their
    // length; from object 2 on the shapes are emptied.
    sprite->collisionLength_ = 2.5f;
    runRight(*sprite, 1, 5.0f);
    for (size_t k = 0; k < sprite->collisionObjects_.size(); ++k) {
        const CollisionShape& shape = sprite->collisionObjects_[k]->collision_;
        const bool sized = shape.bottom - shape.top > 0.0f;
        EXPECT_EQ(sized, k < 2) << "object " << k;
    }
    delete sprite;
}

TEST(LaserSprite, OnScreenWhileAnyCollisionObjectIsInside) {
    // Segments s give s - 1 collision objects; one segment has none.
    for (const int32_t segments : {1, 4, 6, 7}) {
        SCOPED_TRACE(segments);
        LaserSprite* sprite = build(2, segments);
        const auto objects = static_cast<int>(sprite->collisionObjects_.size());
        ASSERT_EQ(objects, segments - 1);
        // Puts the first `inside` objects at (500, 300) and the others left of the screen. No
        // stepGeometry may follow, since it would move them back onto the chain.
        auto place = [&](int inside) {
            for (int k = 0; k < objects; ++k) {
                BulletObject& object = *sprite->collisionObjects_[static_cast<size_t>(k)];
                object.setRawCx(k < inside ? 500.0f : -50.0f);
                object.setRawCy(300.0f);
            }
        };
        place(objects);
        // With one segment there are no objects to test, and the sprite counts as on screen.
        EXPECT_TRUE(sprite->isOnScreen());
        if (objects > 0) {
            place(1);
            EXPECT_TRUE(sprite->isOnScreen());
            place(0);
            EXPECT_FALSE(sprite->isOnScreen());
            // The right and bottom edges are outside.
            place(1);
            sprite->collisionObjects_[0]->setRawCx(1024.0f);
            EXPECT_FALSE(sprite->isOnScreen());
            // Back inside in x, so that the next result depends on y alone.
            sprite->collisionObjects_[0]->setRawCx(500.0f);
            sprite->collisionObjects_[0]->setRawCy(576.0f);
            EXPECT_FALSE(sprite->isOnScreen());
        }
        delete sprite;
    }
}

TEST(LaserSprite, LayerDeletesVanishedSpritesAtItsUpdate) {
    LaserSpriteManager layer;
    LaserSprite* a = layer.createSprite();
    LaserSprite* b = layer.createSprite();
    a->init(2, 0, 0, 4, 4, 0, 0, 1, 1, 3);
    b->init(2, 0, 0, 4, 4, 0, 0, 1, 1, 3);
    // This marks the sprite; the layer owns it and deletes it in update, after which the pointer
    // must not be used.
    a->setVanish(1);
    layer.update();
    ASSERT_EQ(layer.sprites().size(), 1u);
    EXPECT_EQ(layer.sprites()[0], b);
}

TEST(LaserSprite, SteadyStepsReuseTheirStorage) {
    LaserSprite* sprite = build(3, 6);
    // Run before the readings, so that storage taken in the first steps does not count as growth.
    runRight(*sprite, 3, 5.0f);
    const auto before = BulletObjectAllocator::instance().heapBlocks();
    const auto entryBlocks = LaserSpriteEntryAllocator::instance().heapBlocks();
    const auto* data = sprite->segmentLengths_.data();
    runRight(*sprite, 50, 5.0f);
    EXPECT_EQ(BulletObjectAllocator::instance().heapBlocks(), before);
    EXPECT_EQ(LaserSpriteEntryAllocator::instance().heapBlocks(), entryBlocks);
    // A vector that had to grow would have moved its data.
    EXPECT_EQ(sprite->segmentLengths_.data(), data);
    delete sprite;
}

TEST(LaserSprite, ChainBuiltOnADestroyedOnesStorageMatchesAFreshOne) {
    struct Snapshot {
        std::vector<float> values;
        void take(const LaserSprite& s) {
            values.clear();
            for (const LaserSpriteEntry* e : s.entries_) {
                // oldestX() reaches into the trail history, which the positions and vertices alone
                // would not show.
                values.insert(values.end(), {e->posX_, e->posY_, e->angleIn_, e->angleOut_,
                                             e->texV_, e->texH_, e->oldestX()});
                for (const SpriteVertex& v : e->vertices_) {
                    values.insert(values.end(), {v.x, v.y, v.u, v.v});
                }
            }
            values.insert(values.end(), s.segmentLengths_.begin(), s.segmentLengths_.end());
        }
    };
    LaserSprite* fresh = build(2, 4);
    runRight(*fresh, 10, 5.0f);
    Snapshot expected;
    // The values are copied out, as this sprite is deleted before the other chains are built.
    expected.take(*fresh);
    delete fresh;

    // A longer chain with a longer trail, turned and coloured, then ended.
    LaserSprite* old = build(6, 9, 300.0f, 50.0f);
    old->setColor(128, 10, 20, 30);
    for (int i = 0; i < 30; ++i) {
        old->headX_ -= 3.0f;
        old->headY_ += 4.0f;
        old->headAngle_ = 217.0f;
        old->stepGeometry();
    }
    const LaserSpriteEntry* const* oldStorage = old->entries_.data();
    delete old;

    LaserSprite* reused = build(2, 4);
    // Shows that the storage really was reused; on new storage the comparison below would prove
    // nothing about leftovers.
    EXPECT_EQ(reused->entries_.data(), oldStorage);
    EXPECT_EQ(reused->entries_.size(), 6u);
    EXPECT_EQ(reused->collisionObjects_.size(), 3u);
    runRight(*reused, 10, 5.0f);
    Snapshot actual;
    actual.take(*reused);
    // Exact equality works on floats here because both chains go through the same arithmetic.
    EXPECT_EQ(actual.values, expected.values);
    delete reused;
}
