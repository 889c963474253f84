// The sprite batches and the sprite pass, on recorded device calls.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Src/bulletml/main_thread_tasks.h"
#include "Src/core/fatal.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_pass_view.h"
#include "tests/bulletml/log_capture.h"
#include "tests/sprites/recording_quad_stream.h"
#include "tests/sprites/sprite_test_support.h"

namespace sprite_test {
namespace {

using platform::gfx::lock::kDiscard;
using platform::gfx::lock::kNoOverwrite;

// Runs the sprite manager on a stream that writes its create, lock, state and draw calls into a
// list, so the tests compare calls and written vertices instead of pixels. The helpers make a
// textured batch and put sprites into it by layer and kind; update() then drops vanished sprites
// and counts the others into buckets, and a draw turns one layer's buckets into quads. Tests about
// buckets stop after update() and read count(), while tests about drawing go through frame(). The
// worker and pipeline tests also point the global spriteManagerManager at the fixture's manager
// and put the earlier value back at their end.
class SpritePass : public ::testing::Test {
protected:
    SpritePass() : manager_(std::make_unique<RecordingQuadStream>(&calls_)) {}

    // A batch with a 64 × 64 texture.
    SpriteManagerManager::Ptr batch(const std::string& name) {
        auto b = manager_.create(NameId::intern(name));
        b->setTexture(sizedTexture(64, 64));
        return b;
    }
    Sprite* sprite(SpriteManager& b, int layer, int kind) {
        Sprite* s = b.createSprite(8, 8, 0, 0, 1, 1);
        s->setLayer(static_cast<uint8_t>(layer));
        s->setImgState(static_cast<uint8_t>(kind));
        return s;
    }
    // The calls are cleared first so that a check sees one frame alone, and the write offset goes
    // back to 0 so that the frame's first lock is a discard. update() has to come before the draw,
    // which works from the buckets it fills.
    void frame(int layer) {
        calls_.clear();
        manager_.resetQuadOffset();
        manager_.update();
        manager_.drawLayer(layer);
    }

    LogCapture log_;
    ClockScope clock_;
    // Must stay above manager_: the stream keeps a pointer to this list and records a release when
    // it is destroyed, and members are destroyed in reverse order.
    std::vector<Call> calls_;
    SpriteManagerManager manager_;
};

TEST_F(SpritePass, KindZeroIsNeverDrawn) {
    auto b = batch("a");
    sprite(*b, 3, 0);
    frame(3);
    // The sprite does have a bucket entry; kind 0 is left out at the draw, not at the count.
    EXPECT_EQ(b->count(3, 0), 1);
    EXPECT_TRUE(only(calls_, Call::Draw).empty());
}

TEST_F(SpritePass, AlphaZeroSpriteCountsOnlyWithAVisibleCorner) {
    auto b = batch("a");
    Sprite* s = sprite(*b, 0, 1);
    s->setColor(0, 255, 255, 255);
    manager_.update();
    EXPECT_EQ(b->count(0, 1), 0);
    // The sprite's own alpha stays 0; a visible corner alone brings it back at the next update.
    s->setCornerColor(1, 255, 255, 255, 4);
    manager_.update();
    EXPECT_EQ(b->count(0, 1), 1);
}

TEST_F(SpritePass, EmptiedTextImageBatchesGoOnePerFrame) {
    auto t1 = manager_.createUnnamed();
    auto t2 = manager_.createUnnamed();
    const std::weak_ptr<Texture> texture = [&] {
        auto t = sizedTexture(16, 16);
        t1->setTexture(t);
        return t;
    }();
    t1->textImage_ = 1;
    t2->textImage_ = 1;
    // The ids are taken while the handles still exist, because the batches are looked up by id
    // after the handles are reset.
    const int id1 = t1->getId();
    const int id2 = t2->getId();
    sprite(*t1, 0, 1)->setVanish(1);
    sprite(*t2, 0, 1)->setVanish(1);
    // Keeps the texture alive past the removal of its batch, so that its vanished mark can still
    // be read at the end.
    auto keep = texture.lock();
    t1.reset();
    t2.reset();
    // This update empties both batches but removes just one of them; the other waits for the next
    // update.
    manager_.update();  // the later one goes first
    EXPECT_NE(manager_.findById(id1), nullptr);
    EXPECT_EQ(manager_.findById(id2), nullptr);
    manager_.update();
    EXPECT_EQ(manager_.findById(id1), nullptr);
    // The text image's texture is vanished for the texture manager to drop.
    EXPECT_EQ(keep->isVanished(), 1);
}

TEST_F(SpritePass, FirstLockDiscardsLaterOnesAppend) {
    auto a = batch("a");
    auto b = batch("b");
    sprite(*a, 5, 1);
    sprite(*a, 5, 1);
    sprite(*b, 5, 1);
    frame(5);
    const std::vector<Call> locks = only(calls_, Call::Lock);
    ASSERT_EQ(locks.size(), 2u);
    // A lock holds its first quad, its quad count and its flag. The two quads of a take places 0
    // and 1, so b appends at 2, and no-overwrite promises the device that the quads already handed
    // over stay untouched.
    EXPECT_EQ(locks[0], (Call{Call::Lock, 0, 2, kDiscard}));
    EXPECT_EQ(locks[1], (Call{Call::Lock, 2, 1, kNoOverwrite}));
    const std::vector<Call> draws = only(calls_, Call::Draw);
    EXPECT_EQ(draws[0], (Call{Call::Draw, 0, 2}));
    EXPECT_EQ(draws[1], (Call{Call::Draw, 2, 1}));
    // The next frame starts over with a discard.
    frame(5);
    EXPECT_EQ(only(calls_, Call::Lock)[0], (Call{Call::Lock, 0, 2, kDiscard}));
}

TEST_F(SpritePass, VanishedSpriteOfAnInvisibleBatchIsDeleted) {
    auto b = batch("a");
    sprite(*b, 0, 1)->setVanish(1);
    sprite(*b, 0, 1);
    // Being invisible stops a batch from drawing, not from clearing out: the vanished sprite goes
    // and the other one stays.
    b->setVisible(0);
    manager_.update();
    EXPECT_EQ(b->sprites().size(), 1u);
    EXPECT_EQ(manager_.totalSpriteCount(), 1);
}

TEST_F(SpritePass, ReplaySkipFrameDrawsNoBatchButTheQuad) {
    auto b = batch("a");
    sprite(*b, 0, 1);
    clock_.playBack(2, 3);
    frame(0);
    EXPECT_TRUE(only(calls_, Call::Draw).empty());
    const SpriteVertex quad[4]{};
    manager_.drawQuad(quad);
    EXPECT_EQ(only(calls_, Call::Draw).size(), 1u);
    clock_.playBack(2, 4);
    // frame() clears the calls, so the single draw counted next is the batch's and not the quad's
    // from before.
    frame(0);
    EXPECT_EQ(only(calls_, Call::Draw).size(), 1u);
}

TEST_F(SpritePass, OrderWithinALayer) {
    auto a = batch("a");
    auto b = batch("b");
    for (const int kind : {1, 4, 7, 9}) {
        sprite(*a, 2, kind);
        sprite(*b, 2, kind);
    }
    frame(2);
    std::vector<std::pair<int, int>> order;  // (batch id, draw state)
    for (const Call& c : only(calls_, Call::State)) {
        order.emplace_back(static_cast<int>(c.a), static_cast<int>(c.b));
    }
    const int ia = a->getId();
    const int ib = b->getId();
    // The sprites were made alternately for a and b, yet each batch is finished before the next
    // begins. Within a batch state 7 goes first and the others follow in rising order.
    const std::vector<std::pair<int, int>> want = {{ia, 7}, {ia, 1}, {ia, 4}, {ia, 9},
                                                   {ib, 7}, {ib, 1}, {ib, 4}, {ib, 9}};
    EXPECT_EQ(order, want);
    EXPECT_EQ(only(calls_, Call::Draw).size(), 8u);
}

TEST_F(SpritePass, OutsideTheBucketTableIsNotDrawnAndLoggedOnce) {
    auto b = batch("a");
    sprite(*b, 150, 1);
    sprite(*b, 1, 8);
    sprite(*b, 1, 12);
    manager_.update();
    // A second update over the same sprites would repeat the line if it were logged per update.
    manager_.update();
    EXPECT_EQ(b->count(1, 1), 0);
    const std::string text = log_.text();
    const std::string line = "sprites outside layers 0-99";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
}

TEST_F(SpritePass, FullBufferRestartsWithDiscardAndHugeBucketsDrawInPieces) {
    auto a = batch("a");
    auto b = batch("b");
    // The buffer holds 10000 quads. These 9000 leave room for 1000, too few for b, whose 23000 go
    // out as 10000, 10000 and 3000, each piece from place 0.
    for (int i = 0; i < 9000; ++i) {
        sprite(*a, 0, 1);
    }
    for (int i = 0; i < 23000; ++i) {
        sprite(*b, 0, 1);
    }
    frame(0);
    const std::vector<Call> want = {
        {Call::Lock, 0, 9000, kDiscard},
        // 1000 quads are left: the next run starts the buffer over.
        {Call::Lock, 0, 10000, kDiscard},
        {Call::Lock, 0, 10000, kDiscard},
        {Call::Lock, 0, 3000, kDiscard},
    };
    EXPECT_EQ(only(calls_, Call::Lock), want);
    uint32_t drawn = 0;
    for (const Call& c : only(calls_, Call::Draw)) {
        EXPECT_LE(c.a + c.b, QuadStream::kCapacity);
        drawn += c.b;
    }
    EXPECT_EQ(drawn, 32000u);
    // The offset stands just behind the last piece of 3000, not at the total.
    EXPECT_EQ(manager_.stream().offset(), 3000u);
}

TEST_F(SpritePass, CornersAreWrittenFromTheSpritesPlace) {
    auto b = batch("a");
    Sprite* s = sprite(*b, 0, 1);
    s->setScreenX(10);
    s->setScreenY(20);
    auto& stream = static_cast<RecordingQuadStream&>(manager_.stream());
    frame(0);
    // Corners lie half a pixel up and left of the sprite's place: 10 - 0.5 = 9.5 for the left
    // edge, and 20 + 8 - 0.5 = 27.5 for the bottom of a sprite 8 high.
    EXPECT_EQ(stream.vertex(0, 0).x, 9.5f);
    EXPECT_EQ(stream.vertex(0, 3).y, 27.5f);
}

// A batch keeps its sprites' rows and looks itself: what a sprite is told
// after its batch grew or dropped vanished sprites reaches the draw, in list
// order.
TEST_F(SpritePass, SpritesKeepTheirRowsAcrossGrowthAndDeletion) {
    auto b = batch("a");
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 100; ++i) {
        sprites.push_back(sprite(*b, 0, 1));
        sprites.back()->setScreenX(static_cast<float>(i));
    }
    // Marks 0, 3, ... 99, which is 34 of the 100 sprites, so 66 remain.
    for (size_t i = 0; i < sprites.size(); i += 3) {
        sprites[i]->setVanish(1);
    }
    manager_.update();
    std::vector<float> want;
    std::vector<uint32_t> wantColour;
    for (size_t i = 0; i < sprites.size(); ++i) {
        // The multiples of 3 were deleted by the update, so their pointers must not be used any
        // more.
        if (i % 3 != 0) {
            // New places and colours are set after the deletion, so a sprite still tied to its old
            // row would show up as a wrong quad.
            sprites[i]->setScreenX(static_cast<float>(1000 + i));
            sprites[i]->setColor(255, static_cast<int32_t>(i), 0, 0);
            want.push_back(static_cast<float>(1000 + i) - 0.5f);
            wantColour.push_back(0xFF000000u | static_cast<uint32_t>(i) << 16);
        }
    }
    // With sprite 0 gone, sprite 1 is first in the list. Moving it to layer 4 takes the front
    // entry off the expected values and leaves 65 sprites in layer 0.
    sprites[1]->setLayer(4);
    want.erase(want.begin());
    wantColour.erase(wantColour.begin());
    auto& stream = static_cast<RecordingQuadStream&>(manager_.stream());
    frame(0);
    ASSERT_EQ(b->sprites().size(), 66u);
    ASSERT_EQ(b->count(0, 1), 65);
    for (uint32_t q = 0; q < want.size(); ++q) {
        ASSERT_EQ(stream.vertex(q, 0).x, want[q]) << q;
        ASSERT_EQ(stream.vertex(q, 3).diffuse, wantColour[q]) << q;
    }
    EXPECT_EQ(b->count(4, 1), 1);
}

// Visibility, vanishing and a colour fading to alpha 0 decide the bucket
// pass however they are reached.
TEST_F(SpritePass, HiddenSpritesLeaveTheBuckets) {
    struct Case {
        const char* what;
        void (*act)(Sprite&);
        int32_t counted;
    };
    // fadeOut(2) reaches alpha 0 on the second updateColor(), so after one step the sprite still
    // counts. After fadeOut(1) one step is enough, and the corner's colour then makes the sprite
    // count again.
    const Case cases[] = {
        {"shown", [](Sprite&) {}, 1},
        {"hidden", [](Sprite& s) { s.setVisible(0); }, 0},
        {"hidden and shown", [](Sprite& s) { s.setVisible(0), s.setVisible(1); }, 1},
        {"faded out", [](Sprite& s) { s.fadeOut(2), s.updateColor(), s.updateColor(); }, 0},
        {"fading", [](Sprite& s) { s.fadeOut(2), s.updateColor(); }, 1},
        {"faded, corner shown",
         [](Sprite& s) { s.fadeOut(1), s.updateColor(), s.changeCornerColor(1, 9, 1, 1, 1, 1); },
         1},
        {"cleared, reset", [](Sprite& s) { s.setAlpha(0), s.reset(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = batch(c.what);
        c.act(*sprite(*b, 0, 1));
        manager_.update();
        EXPECT_EQ(b->count(0, 1), c.counted);
    }
}

TEST_F(SpritePass, GetOrCreateManagerFindsTheBatchByImage) {
    auto made = manager_.getOrCreateManager("enemy.dds");
    EXPECT_EQ(manager_.getOrCreateManager("enemy.dds"), made);
    made->setTexture(sizedTexture(128, 64));
    // The last four numbers are the left, top, right and bottom texels. On the 128 × 64 texture
    // this gives u = 32 / 128 = 0.25, v = 16 / 64 = 0.25, width (64 - 32) / 128 = 0.25 and height
    // (48 - 16) / 64 = 0.5.
    Sprite* s = manager_.createSprite(32, 32, 32, 16, 64, 48, NameId::intern("enemy.dds"));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->uLeft(), 0.25f);
    EXPECT_FLOAT_EQ(s->vTop(), 0.25f);
    EXPECT_FLOAT_EQ(s->uWidth(), 0.25f);
    EXPECT_FLOAT_EQ(s->vHeight(), 0.5f);
    EXPECT_EQ(manager_.findManagerByName(NameId::intern("enemy.dds")), made);
    manager_.clear();
    EXPECT_EQ(manager_.count(), 0u);
    // The old batch is still held by made, so a new one cannot land on the same address and pass
    // for it.
    EXPECT_NE(manager_.getOrCreateManager("enemy.dds"), made);
}

// The archive worker's image request reaches the batches only on the main
// thread: made and hidden when the main thread drains its tasks.
TEST_F(SpritePass, ImageRequestFromAWorkerRunsOnTheMainThread) {
    recordMainThread();
    SpriteManagerManager* previous = spriteManagerManager;
    spriteManagerManager = &manager_;
    auto b = batch("shot.dds");
    Sprite* s = sprite(*b, 0, 1);
    std::thread worker([] { runOnMainThread([] { prepareSpriteBatch("shot.dds"); }); });
    // Once the worker has ended, a sprite that is still visible shows that the request was queued
    // and not run on the worker.
    worker.join();
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(drainMainThreadTasks(), 1u);
    EXPECT_FALSE(s->isVisible());
    spriteManagerManager = previous;
}

// The frame pipeline's view: preview batches and sprites made through it
// are drawn by the layer it names; without the manager it does nothing.
TEST_F(SpritePass, ThePipelineViewDrivesTheManager) {
    SpritePassView& view = spriteManagerPassView();
    EXPECT_EQ(view.createUnnamedBatch(), nullptr);
    EXPECT_FALSE(view.drawQuad(nullptr));
    SpriteManagerManager* previous = spriteManagerManager;
    spriteManagerManager = &manager_;
    auto preview = view.createUnnamedBatch();
    ASSERT_NE(preview, nullptr);
    view.setBatchImage(*preview, NameId::intern("rendertarget2"), sizedTexture(256, 256));
    EXPECT_EQ(view.findBatch(NameId::intern("rendertarget2")), preview);
    Sprite* s = view.createSprite(*preview, 256, 256);
    view.setSpriteLayer(*s, 70);
    view.setSpriteImgState(*s, 3);
    // Texels again: 128 of the texture's 256 make a width of 0.5.
    view.setSpriteUV(*s, 0, 0, 128, 128);
    EXPECT_FLOAT_EQ(s->uWidth(), 0.5f);
    calls_.clear();
    view.resetWriteOffsets();
    view.update();
    // Layer 70 belongs to the high half, so the low pass has nothing to draw.
    view.drawLayersLow();
    EXPECT_TRUE(only(calls_, Call::Draw).empty());
    view.drawLayersHigh();
    ASSERT_EQ(only(calls_, Call::State).size(), 1u);
    EXPECT_EQ(only(calls_, Call::State)[0].b, 3u);
    EXPECT_EQ(view.totalSpriteCount(), 1u);
    view.removeBatchById(*preview);
    // The test's own handle keeps the removed batch alive, so its id can still be asked for.
    EXPECT_EQ(manager_.findById(preview->getId()), nullptr);
    spriteManagerManager = previous;
}

TEST(SpriteManagerManagerLog, CreationAndReleaseLines) {
    LogCapture log;
    // Lives outside the block because the stream adds its release call when the manager is
    // destroyed at the block's end.
    std::vector<Call> calls;
    {
        SpriteManagerManager m(std::make_unique<RecordingQuadStream>(&calls));
        m.getOrCreateManager("a");
        m.getOrCreateManager("b");
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("頂点バッファを使用します"), std::string::npos);
    EXPECT_NE(text.find("SpriteManagers 2"), std::string::npos);
    EXPECT_EQ(calls.front().kind, Call::Create);
    EXPECT_EQ(calls.back().kind, Call::Release);
}

}  // namespace
}  // namespace sprite_test
