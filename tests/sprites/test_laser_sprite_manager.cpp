// The laser sprite layers and their drawing, on recorded device calls.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "tests/bulletml/log_capture.h"
#include "tests/sprites/recording_quad_stream.h"
#include "tests/sprites/sprite_test_support.h"

namespace sprite_test {
namespace {

using platform::gfx::lock::kDiscard;
using platform::gfx::lock::kNoOverwrite;

// The member order matters: lasers_ is declared last and so destroyed first, while the call list
// its stream writes to, the clock and the log capture still exist.
class LaserPass : public ::testing::Test {
protected:
    LaserPass() : lasers_(std::make_unique<RecordingQuadStream>(&calls_)) {}

    LaserSpriteManagerManager::Ptr layer(const std::string& name) {
        auto l = lasers_.create(NameId::intern(name));
        l->setTexture(sizedTexture(64, 64));
        return l;
    }
    // A sprite of `segments` + 1 drawn quads.
    LaserSprite* laser(LaserSpriteManager& l, int level, int kind, int segments = 3) {
        LaserSprite* s = l.createSprite();
        s->init(2, 100, 100, 4, 4, 0, 0, 1, 1, segments);
        s->drawLevel_ = level;
        s->imgState_ = static_cast<uint8_t>(kind);
        // Needed for the sprite to count at all: an invisible one leaves its level without
        // entries.
        s->setVisible(1);  // as its laser shows it
        return s;
    }
    void frame(int level) {
        calls_.clear();
        // Starts the frame at quad 0 again, so the lock positions the tests expect do not depend
        // on earlier frames.
        lasers_.resetQuadOffset();
        lasers_.update();
        if (lasers_.hasEntriesAtLevel(level)) {
            // Rendered only when the update found entries, so a frame with an empty level records
            // no draw.
            lasers_.render(level);
        }
    }

    LogCapture log_;
    ClockScope clock_;
    std::vector<Call> calls_;
    LaserSpriteManagerManager lasers_;
};

TEST_F(LaserPass, InvisibleSpritesLeaveTheLevelEmpty) {
    auto l = layer("beam");
    laser(*l, 4, 1)->setVisible(0);
    lasers_.update();
    // The only sprite of the level is hidden, so the update must not count it.
    EXPECT_FALSE(lasers_.hasEntriesAtLevel(4));
}

TEST_F(LaserPass, OneTextureLevelAndKindMakeOneDraw) {
    auto l = layer("beam");
    laser(*l, 4, 1, 3);
    laser(*l, 4, 1, 2);
    frame(4);
    const std::vector<Call> draws = only(calls_, Call::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], (Call{Call::Draw, 0, 7}));  // 4 + 3 quads
    // Culling off around the draw, on again after it.
    const std::vector<Call> cull = only(calls_, Call::Cull);
    ASSERT_EQ(cull.size(), 2u);
    EXPECT_EQ(cull[0].a, 0u);
    EXPECT_EQ(cull[1].a, 1u);
}

TEST_F(LaserPass, KindsSixAndSevenAreNeverDrawn) {
    auto l = layer("beam");
    laser(*l, 4, 6);
    laser(*l, 4, 7);
    frame(4);
    // The level still counts as occupied, so the empty draw list comes from the kinds being
    // skipped, not from missing sprites.
    EXPECT_TRUE(lasers_.hasEntriesAtLevel(4));
    EXPECT_TRUE(only(calls_, Call::Draw).empty());
}

TEST_F(LaserPass, DrawOrderAndTheSecondBatchAppends) {
    auto l = layer("beam");
    // Added out of drawing order, so the expected states show that kind decides the order and not
    // creation; kind 4 comes before kind 3.
    for (const int kind : {5, 3, 4, 2, 1}) {
        laser(*l, 0, kind, 1);
    }
    frame(0);
    std::vector<uint32_t> states;
    for (const Call& c : only(calls_, Call::State)) {
        states.push_back(c.b);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 2, 4, 3, 5}));
    const std::vector<Call> locks = only(calls_, Call::Lock);
    ASSERT_EQ(locks.size(), 5u);
    EXPECT_EQ(locks[0], (Call{Call::Lock, 0, 2, kDiscard}));
    // Each laser of one segment has 2 quads, so the second batch starts at quad 2 and must keep
    // the first batch's data.
    EXPECT_EQ(locks[1], (Call{Call::Lock, 2, 2, kNoOverwrite}));
}

TEST_F(LaserPass, ReplayAtSpeedTwoDrawsOnEvenFramesOnly) {
    auto l = layer("beam");
    laser(*l, 0, 1);
    // Frames 10 and 12 give one draw, 11 and 13 none. The sprite is the same throughout; only the
    // frame number changes.
    for (uint32_t f = 10; f < 14; ++f) {
        clock_.playBack(2, f);
        frame(0);
        EXPECT_EQ(only(calls_, Call::Draw).size(), f % 2 == 0 ? 1u : 0u) << f;
    }
}

TEST_F(LaserPass, EveryLevelOfTheSpritePassIsCovered) {
    auto l = layer("beam");
    laser(*l, 60, 1);
    laser(*l, 99, 2);
    // Level 100 is one past the last level, and kind 8 below is refused although its level 0 is
    // valid, which is why both levels stay empty.
    laser(*l, 100, 1);  // outside: not bucketed
    laser(*l, 0, 8);    // outside: not bucketed
    frame(60);
    EXPECT_EQ(only(calls_, Call::Draw).size(), 1u);
    EXPECT_TRUE(lasers_.hasEntriesAtLevel(99));
    EXPECT_FALSE(lasers_.hasEntriesAtLevel(100));
    EXPECT_FALSE(lasers_.hasEntriesAtLevel(0));
    EXPECT_NE(log_.text().find("laser sprites outside levels 0-99"), std::string::npos);
}

TEST_F(LaserPass, ARunLongerThanWhatIsLeftRestartsTheBuffer) {
    auto l = layer("beam");
    // 9998 quads in one bucket, then 4 in the next.
    for (int i = 0; i < 4999; ++i) {
        // One segment makes 2 quads, so 4,999 sprites fill 9,998 quads in a single run.
        laser(*l, 0, 1, 1);
    }
    // Another kind starts a new run, here of 3 + 1 = 4 quads.
    laser(*l, 0, 2, 3);
    frame(0);
    // The second run does not continue at quad 9,998: it goes back to quad 0 and discards the
    // buffer, so its quads stay in one piece.
    const std::vector<Call> want = {{Call::Lock, 0, 9998, kDiscard}, {Call::Lock, 0, 4, kDiscard}};
    EXPECT_EQ(only(calls_, Call::Lock), want);
}

TEST_F(LaserPass, TheSpritePassDrawsTheLasersOfEachLayerAndRebindsItsBuffers) {
    // Separate from calls_, so that the binds of the sprite stream are not mixed with the laser
    // stream's own.
    std::vector<Call> spriteCalls;
    SpriteManagerManager sprites(std::make_unique<RecordingQuadStream>(&spriteCalls));
    sprites.lasers_ = &lasers_;
    auto l = layer("beam");
    laser(*l, 60, 1);
    sprites.update();  // updates the lasers too
    // Drops what the update recorded, leaving only the calls of the drawing that follows.
    calls_.clear();
    spriteCalls.clear();
    sprites.drawLayersLow();
    // The laser sits at level 60, which belongs to the high half, so the low half must not draw
    // it.
    EXPECT_TRUE(only(calls_, Call::Draw).empty());
    spriteCalls.clear();
    sprites.drawLayersHigh();
    EXPECT_EQ(only(calls_, Call::Draw).size(), 1u);
    // 50 layers bind once each, and once more after the lasers' layer.
    EXPECT_EQ(only(spriteCalls, Call::Bind).size(), 51u);
}

TEST(LaserSpriteManagerManagerLog, ReleaseLine) {
    // Both the log and the call list are declared outside the inner block because the manager uses
    // them while it is being destroyed.
    LogCapture log;
    std::vector<Call> calls;
    {
        LaserSpriteManagerManager m(std::make_unique<RecordingQuadStream>(&calls));
        m.getOrCreateManager("a");
        // Asking again for the same name returns the cached layer, so the release line counts 1
        // and not 2.
        EXPECT_EQ(m.getOrCreateManager("a"), m.findCachedByName("a"));
    }
    // The line is written when the inner block ends and the manager is destroyed, so it can only
    // be checked here.
    EXPECT_NE(log.text().find("LaserSpriteManagers 1"), std::string::npos);
}

}  // namespace
}  // namespace sprite_test
