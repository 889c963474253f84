// Sprite: corners, texture rectangle, colours, resizing and the pool.

#include <gtest/gtest.h>

#include <vector>

#include "Src/sprites/sprite.h"

namespace {

// Checks how a sprite turns its size, angle, texture rectangle and colours into four screen-space
// vertices, and how the sprite pool hands out and takes back memory. The sprite tests build a
// local sprite, call its setters and read the corners back, so they also prove that a setter's
// effect reaches the vertices. The pool tests go through the single shared allocator, whose counts
// carry over from whatever ran before; they therefore compare against counts read at run time or a
// fixed cap.
struct Corner {
    float x, y, u, v;
};

// Corners run top-left, top-right, bottom-left, bottom-right, so corner i belongs to bit i of a
// corner colour mask: 1, 2, 4, 8.
void expectCorners(const Sprite& s, const std::array<Corner, 4>& want) {
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(s.corners()[i].x, want[i].x, 1e-4);
        EXPECT_NEAR(s.corners()[i].y, want[i].y, 1e-4);
        EXPECT_FLOAT_EQ(s.corners()[i].u, want[i].u);
        EXPECT_FLOAT_EQ(s.corners()[i].v, want[i].v);
    }
}

TEST(Sprite, NewSpriteCornersAndTextureCoordinates) {
    Sprite s(32, 16, 0, 0, 1, 1, 32, 16);
    // Positions sit half a pixel up and left, so a width of 32 spans -0.5 to 31.5 and texels line
    // up with pixel centres.
    expectCorners(
        s,
        {{{-0.5f, -0.5f, 0, 0}, {31.5f, -0.5f, 1, 0}, {-0.5f, 15.5f, 0, 1}, {31.5f, 15.5f, 1, 1}}});
    for (const SpriteVertex& c : s.corners()) {
        EXPECT_EQ(c.diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(c.z, 0.0f);
        EXPECT_EQ(c.rhw, 1.0f);
    }
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.imgState(), 1);
    EXPECT_EQ(s.resizeFramesLeft(), -1);
}

TEST(Sprite, GeometryModesAndRotation) {
    struct Case {
        int32_t mode;
        float angle;
        float left, top;  // corner 0
    };
    // Corner 0 lies (-10, -5) from the centre; a quarter turn makes that (5, -10), which gives
    // (14.5, -5.5).
    const Case cases[] = {
        {kSpriteGeometryNone, 90.0f, -0.5f, -0.5f},      // never rotates
        {kSpriteGeometryAbsolute, 0.0f, -0.5f, -0.5f},   // angle 0: axis-aligned
        {kSpriteGeometryAbsolute, 90.0f, 14.5f, -5.5f},  // about the centre (9.5, 4.5)
        {0x618, 90.0f, 14.5f, -5.5f},                    // "rotate"
        {0x618, 0.0f, -0.5f, -0.5f},                     // rotates by 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Sprite s(20, 10, 0, 0, 1, 1, 20, 10);
        s.setGeometry(c.mode);
        s.setAngle(c.angle);
        EXPECT_NEAR(s.corners()[0].x, c.left, 1e-3);
        EXPECT_NEAR(s.corners()[0].y, c.top, 1e-3);
    }
}

TEST(Sprite, TurningAgainPlacesByTheLatestAngle) {
    Sprite s(20, 10, 0, 0, 1, 1, 20, 10);
    s.setGeometry(0x618);
    s.setAngle(90.0f);
    // Each angle must be applied to the unrotated rectangle. If turns added up, going from 90 to 0
    // would leave the corner at 14.5.
    s.setAngle(0.0f);
    EXPECT_NEAR(s.corners()[0].x, -0.5f, 1e-3);
    EXPECT_NEAR(s.corners()[0].y, -0.5f, 1e-3);
    s.setAngle(90.0f);
    EXPECT_NEAR(s.corners()[0].x, 14.5f, 1e-3);
    EXPECT_NEAR(s.corners()[0].y, -5.5f, 1e-3);
    s.init(20, 10, 0, 0, 1, 1, 20, 10);
    // init must also forget the angle of 90, or this rotating mode would bring the turned corners
    // back.
    s.setGeometry(0x618);
    EXPECT_NEAR(s.corners()[0].x, -0.5f, 1e-3);
    EXPECT_NEAR(s.corners()[0].y, -0.5f, 1e-3);
}

TEST(Sprite, SetColorClampsIntoColourAndCorners) {
    Sprite s(8, 8, 0, 0, 1, 1, 8, 8);
    // Starts a ten-frame fade, so that setColor has a running change to cancel.
    s.changeColor(0, 0, 0, 0, 10);
    s.setColor(300, -5, 128, 255);
    EXPECT_EQ(s.color().a_, 255.0f);
    EXPECT_EQ(s.color().r_, 0.0f);
    EXPECT_EQ(s.color().g_, 128.0f);
    EXPECT_EQ(s.color().b_, 255.0f);
    EXPECT_FALSE(s.color().isChanging());
    for (const SpriteVertex& c : s.corners()) {
        // Packed as alpha, red, green, blue: 300 is held at 255 (FF), -5 at 0 (00), 128 is 80 and
        // 255 is FF.
        EXPECT_EQ(c.diffuse, 0xFF0080FFu);
    }
}

TEST(Sprite, SetUVTwiceRewritesNothingTheSecondTime) {
    Sprite s(8, 8, 0, 0, 1, 1, 64, 32);
    // Edges are given in pixels and divided by the 64 by 32 texture: 16/64 = 0.25 and 24/32 =
    // 0.75. vHeight is the span between the edges, 0.75 - 0.25 = 0.5.
    s.setUV(16, 8, 48, 24);
    EXPECT_FLOAT_EQ(s.uLeft(), 0.25f);
    EXPECT_FLOAT_EQ(s.vHeight(), 0.5f);
    expectCorners(s, {{{-0.5f, -0.5f, 0.25f, 0.25f},
                       {7.5f, -0.5f, 0.75f, 0.25f},
                       {-0.5f, 7.5f, 0.25f, 0.75f},
                       {7.5f, 7.5f, 0.75f, 0.75f}}});
    s.setUV(16, 8, 48, 24);
    EXPECT_FLOAT_EQ(s.uLeft(), 0.25f);
    EXPECT_FLOAT_EQ(s.vHeight(), 0.5f);
    EXPECT_FLOAT_EQ(s.corners()[3].u, 0.75f);
}

TEST(Sprite, SettledCornerColourYieldsToTheMainColourRunningOneStays) {
    Sprite s(8, 8, 0, 0, 1, 1, 8, 8);
    s.setCornerColor(255, 255, 0, 0, 1);         // top-left red, settled
    // The frame count comes first here but last in changeColor.
    s.changeCornerColor(10, 255, 0, 0, 255, 2);  // top-right towards blue
    EXPECT_EQ(s.corners()[0].diffuse, 0xFFFF0000u);
    s.changeColor(255, 0, 255, 0, 4);  // main towards green
    // One step of the main colour overwrites corner 0, whose own colour has settled, and corner 2,
    // which never had one. Corner 1 is still changing and keeps its own.
    s.updateColor();
    EXPECT_EQ(s.corners()[0].diffuse, s.color().packed());
    EXPECT_EQ(s.corners()[2].diffuse, s.color().packed());
    EXPECT_EQ(s.corners()[1].diffuse, s.cornerColor(1)->packed());
    EXPECT_NE(s.corners()[1].diffuse, s.color().packed());
}

TEST(Sprite, FullyTransparentUnlessSomeCornerShows) {
    Sprite s(8, 8, 0, 0, 1, 1, 8, 8);
    s.setColor(0, 255, 255, 255);
    EXPECT_TRUE(s.isFullyTransparent());
    // Mask 15 gives all four corners their own colour, still with alpha 0; below, alpha 1 on a
    // single corner is enough to count as showing.
    s.setCornerColor(0, 1, 1, 1, 15);
    EXPECT_TRUE(s.isFullyTransparent());
    s.setCornerColor(1, 1, 1, 1, 8);
    EXPECT_FALSE(s.isFullyTransparent());
}

TEST(Sprite, ChangeSizeOverOneAndZeroFrames) {
    Sprite s(10, 10, 0, 0, 1, 1, 10, 10);
    s.changeSize(20, 30, 1);
    // stepResize returns 1 for a step that changed the size and 0 when there was nothing to do.
    EXPECT_EQ(s.stepResize(), 1);
    EXPECT_EQ(s.width(), 20.0f);
    EXPECT_EQ(s.height(), 30.0f);
    EXPECT_FALSE(s.isResizing());
    EXPECT_EQ(s.stepResize(), 0);

    Sprite z(10, 10, 0, 0, 1, 1, 10, 10);
    // Zero frames does not mean at once: the size stays at 10 and the resize stays pending, so
    // waiting for isResizing to turn false would not end.
    z.changeSize(20, 30, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(z.stepResize(), 0);
    }
    EXPECT_EQ(z.width(), 10.0f);
    EXPECT_TRUE(z.isResizing());
}

TEST(SpriteAllocatorTest, AtMost251ReadyAndWorksFromFreshBlocks) {
    SpriteAllocator& pool = SpriteAllocator::instance();
    pool.prefill(pool_sizes::kSpritePrefill);
    for (int i = 0; i < 400; ++i) {
        topUpSprites();
    }
    EXPECT_EQ(pool.readyCount(), pool_sizes::kSpriteCap + 1);
    // Drain the raw blocks and the ready sprites: acquisition still works.
    std::vector<Sprite*> taken;
    // Ten more than the pool holds, so the last acquisitions have to get new memory. The sprites
    // are kept until the end because freeing them early would refill the pool.
    const size_t total = pool.readyCount() + pool.rawCount() + 10;
    for (size_t i = 0; i < total; ++i) {
        Sprite* s = acquireSprite(4, 4, 0, 0, 1, 1, 4, 4);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width(), 4.0f);
        EXPECT_TRUE(s->isVisible());
        taken.push_back(s);
    }
    for (Sprite* s : taken) {
        delete s;
    }
    // Deleting a sprite gives its memory back to the pool as a raw block, not as a ready sprite.
    EXPECT_GE(pool.rawCount(), taken.size());
}

TEST(SpriteAllocatorTest, AReusedSpriteStartsAfresh) {
    Sprite* s = acquireSprite(4, 4, 0, 0, 1, 1, 4, 4);
    s->setColor(10, 20, 30, 40);
    s->setCornerColor(1, 2, 3, 4, 15);
    s->setVanish(1);
    s->setVisible(0);
    s->setLayer(7);
    // Reinitialising in place shows that init itself clears the old state, which reused memory
    // depends on.
    s->init(8, 8, 0, 0, 1, 1, 8, 8);
    EXPECT_EQ(s->isVanished(), 0);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->layer(), 0);
    // Null means the corner has no colour of its own and follows the main one, here white again.
    EXPECT_EQ(s->cornerColor(0), nullptr);
    EXPECT_EQ(s->corners()[3].diffuse, 0xFFFFFFFFu);
    delete s;
}

}  // namespace
