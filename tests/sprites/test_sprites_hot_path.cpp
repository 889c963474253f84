// A steady frame of the sprite pass allocates nothing: buckets keep their
// capacity and sprites come from and go back to the pool, lasers included.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "tests/sprites/recording_quad_stream.h"
#include "tests/sprites/sprite_test_support.h"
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
            s->layer_ = static_cast<uint8_t>(made % 100);
            s->imgState_ = static_cast<uint8_t>(1 + made % 7);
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

}  // namespace
}  // namespace sprite_test
