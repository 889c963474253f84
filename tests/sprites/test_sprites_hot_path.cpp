// A steady frame of the sprite pass allocates nothing: buckets keep their
// capacity and sprites come from and go back to the pool, lasers included;
// sprite particles bursting and fading among circles with rim sweeps and
// rings keep their arrays; screen particles reuse their quads; lasers after
// the first are made and ended on the parts of the ended ones.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/laser_sprite.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/particle_manager.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "tests/sprites/recording_quad_stream.h"
#include "tests/sprites/sprite_test_support.h"
#include "tests/sprites/falling_particles.h"
#include "tests/support/allocation_counter.h"

namespace sprite_test {
namespace {

TEST(SpritesHotPath, SteadyFramesWithChurnAllocateNothing) {
    SpriteAllocator::instance().prefill(pool_sizes::kSpritePrefill);
    std::vector<Call> unused;
    SpriteManagerManager sprites(std::make_unique<RecordingQuadStream>(&unused, false));
    LaserSpriteManagerManager lasers(std::make_unique<RecordingQuadStream>(&unused, false));
    sprites.lasers_ = &lasers;
    auto batch = sprites.createUnnamed();
    batch->setTexture(sizedTexture(64, 64));
    auto beams = lasers.create(NameId::intern("beam"));
    beams->setTexture(sizedTexture(64, 64));
    for (int i = 0; i < 4; ++i) {
        LaserSprite* l = beams->createSprite();
        l->init(2, 10, 10, 4, 4, 0, 0, 1, 1, 5);
        l->drawLevel_ = 10 * i;
        l->imgState_ = 1;
        l->setVisible(1);
    }
    std::vector<Sprite*> live;
    int made = 0;
    auto frame = [&] {
        // Objects come and go: the oldest ten vanish, ten new ones appear.
        for (int i = 0; i < 10 && !live.empty(); ++i) {
            live[static_cast<size_t>(i)]->setVanish(1);
        }
        live.erase(live.begin(), live.begin() + std::min<ptrdiff_t>(10, std::ssize(live)));
        for (int i = 0; i < 10; ++i, ++made) {
            Sprite* s = batch->createSprite(8, 8, 0, 0, 1, 1);
            s->setLayer(static_cast<uint8_t>(made % 100));
            s->setImgState(static_cast<uint8_t>(1 + made % 7));
            s->setGeometry(0x618);
            s->setAngle(static_cast<float>(made));
            live.push_back(s);
        }
        for (Sprite* s : live) {
            s->updateColor();
            s->stepSize();
        }
        sprites.resetQuadOffset();
        lasers.resetQuadOffset();
        sprites.update();
        sprites.drawLayersLow();
        sprites.drawLayersHigh();
    };
    live.reserve(64);
    for (int i = 0; i < 120; ++i) {  // every layer and kind seen once
        frame();
    }
    const long before = test_support::heapAllocationCount();
    for (int i = 0; i < 50; ++i) {
        frame();
    }
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    sprites.clear();
}

// The first laser of the process, three more made while it lives, all
// stepped and ended, then four again: once the first is built and has
// stepped (its pools grown), none of it takes from the heap, its end
// included.
TEST(SpritesHotPath, LasersAfterTheFirstAndTheirEndsAllocateNothing) {
    BulletObjectAllocator::instance().prefill(pool_sizes::kBulletObjectPrefill);
    LaserSpriteManager layer;
    const auto make = [&layer] {
        LaserSprite* laser = layer.createSprite();
        laser->init(2, 100, 10, 4, 4, 0, 0, 1, 1, 5);
        laser->setVisible(1);
        return laser;
    };
    const auto stepAll = [&layer] {
        for (int step = 0; step < 20; ++step) {
            for (LaserSprite* laser : layer.sprites()) {
                laser->headY_ += 5.0f;
                laser->stepGeometry();
            }
            layer.update();
        }
    };
    LaserSprite* first = make();
    stepAll();
    const long before = test_support::heapAllocationCount();
    for (int i = 0; i < 3; ++i) {
        make();
    }
    stepAll();
    first->setVanish(1);
    layer.update();
    EXPECT_EQ(layer.sprites().size(), 3u);
    for (LaserSprite* laser : layer.sprites()) {
        laser->setVanish(1);
    }
    layer.update();
    for (int i = 0; i < 4; ++i) {
        make();
    }
    stepAll();
    for (LaserSprite* laser : layer.sprites()) {
        laser->setVanish(1);
    }
    layer.update();
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    EXPECT_TRUE(layer.sprites().empty());
}

// The demo stage's layers: drones burst into 24 sparks each every few
// frames while older sparks fade out, over a disc whose rim colours sweep
// and a ring that changes size, all drawn through the sprite pass.
TEST(SpritesHotPath, SteadyFramesOfParticleBurstsAllocateNothing) {
    SpriteCircleAllocator::instance().prefill(pool_sizes::kSpriteCirclePrefill);
    SpriteRingAllocator::instance().prefill(pool_sizes::kSpriteRingPrefill);
    std::vector<Call> unused;
    SpriteManagerManager sprites(std::make_unique<RecordingQuadStream>(&unused, false));
    SpriteCircleManagerManager circles;
    SpriteRingManagerManager rings;
    SpriteParticleManager particles;
    spriteCircleManagerManager = &circles;
    spriteRingManagerManager = &rings;
    spriteParticleManager = &particles;
    StageSpriteLayers layers(sprites.stream());
    sprites.extras_ = &layers;
    const auto texture = sizedTexture(64, 64);
    circles.defaultBatch()->setTexture(texture);
    rings.defaultBatch()->setTexture(texture);
    SpriteCircle* disc = circles.defaultBatch()->createShape(24, 50.0f, 0.f, 0.f, 1.f, 1.f);
    SpriteRing* ring = rings.defaultBatch()->createShape(32, 90.0f, 70.0f, 0.f, 0.f, 1.f, 1.f);
    disc->setVisible(1);
    disc->setLayer(40);
    ring->setVisible(1);
    ring->setLayer(20);
    SpriteParticleGroup& sparks = particles.getGroup(1);
    sparks.setup(0, 512);
    sparks.setTexture(12, 12, texture);
    sparks.layer_ = 40;

    int frameNumber = 0;
    auto frame = [&] {
        if (frameNumber % 45 == 0) {
            for (int i = 0; i < 24; ++i) {
                sparks.emit(300, 300, 2.0f, static_cast<float>(i * 15), 30 + i % 3 * 10);
            }
        }
        if (frameNumber % 150 == 0) {
            disc->changeColorCircle(255, 255, 80, 40, 20, 5, 0, 1 + frameNumber / 150 % 2);
            ring->changeRadius(frameNumber / 150 % 2 == 0 ? 120.0f : 90.0f, 80.0f, 70);
        }
        ++frameNumber;
        particles.update();
        disc->updateColor();
        ring->stepSize();
        ring->updateColor();
        sprites.resetQuadOffset();
        sprites.update();
        sprites.drawLayersLow();
        sprites.drawLayersHigh();
    };
    for (int i = 0; i < 300; ++i) {
        frame();
    }
    const long before = test_support::heapAllocationCount();
    for (int i = 0; i < 300; ++i) {
        frame();
    }
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    EXPECT_TRUE(particles.hasLayer(40));
    spriteCircleManagerManager = nullptr;
    spriteRingManagerManager = nullptr;
    spriteParticleManager = nullptr;
}

// Screen particles falling through their box: every step some reach the
// floor and as many are emitted at the top, the quads reused.
TEST(SpritesHotPath, ScreenParticlesFallingThroughTheirBoxAllocateNothing) {
    FallingParticles scene;
    auto frame = [&scene] { scene.step(); };
    for (int i = 0; i < 120; ++i) {
        frame();
    }
    const long before = test_support::heapAllocationCount();
    for (int i = 0; i < 120; ++i) {
        frame();
    }
    EXPECT_EQ(test_support::heapAllocationCount(), before);
    EXPECT_EQ(scene.particles.packedCount(), 9900);
}

}  // namespace
}  // namespace sprite_test
