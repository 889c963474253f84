// Circle and ring sprites: geometry, rim colours and their sweep, radius
// changes, bucketing and drawing through the sprite stream; and an object
// showing real sprites, circles and rings.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite.h"
#include "tests/sprites/recording_quad_stream.h"
#include "tests/sprites/sprite_test_support.h"

namespace {

using sprite_test::Call;
using sprite_test::RecordingQuadStream;

// Pool objects handed back at the end of the test.
template <class Shape>
struct Owned {
    // Takes a shape from its pool for one test. The destructor deletes whatever `shape` points to,
    // so a holder must not be copied: both copies would give back the same object. Shapes made by
    // a batch are not put in here.
    Owned() : shape(ObjectAllocator<Shape>::instance().acquire()) {}
    ~Owned() { delete shape; }
    Shape* operator->() const { return shape; }
    Shape& operator*() const { return *shape; }
    Shape* shape;
};

// The shape's quads as the sprite pass writes them.
template <class Shape>
std::vector<SpriteVertex> quadsOf(Shape& shape) {
    // Four vertices for each segment, written from segment 0 on, so segment i starts at index 4 i
    // in the result.
    std::vector<SpriteVertex> out(static_cast<size_t>(shape.segments_) * 4);
    shape.writeSegments(out.data(), 0, static_cast<uint32_t>(shape.segments_));
    return out;
}

::testing::AssertionResult near(const SpriteVertex& v, float x, float y) {
    // The tolerance takes up the rounding of sine and cosine; a wrong half-pixel shift would still
    // fail.
    if (std::abs(v.x - x) < 1e-3f && std::abs(v.y - y) < 1e-3f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ")";
}

// Vertices are shifted by half a pixel, so a centre at 50 is written as 49.5. With radius 10 the
// rim goes from the top (49.5, 39.5) to the right (59.5, 49.5), the bottom and the left.
TEST(SpriteCircle, FourSegmentRimPointsGoClockwiseFromStraightUp) {
    Owned<SpriteCircle> c;
    c->init(4, 10.0f, 0, 0, 1, 1, 64, 64);
    c->setScreenX(50.0f);
    c->setScreenY(50.0f);
    const std::vector<SpriteVertex> quads = quadsOf(*c);
    // Four segments need five rim points; the last equals the first and closes the circle.
    const float rim[5][2] = {{49.5f, 39.5f}, {59.5f, 49.5f}, {49.5f, 59.5f}, {39.5f, 49.5f},
                             {49.5f, 39.5f}};
    for (int i = 0; i < 4; ++i) {
        const SpriteVertex* v = &quads[static_cast<size_t>(i) * 4];
        EXPECT_TRUE(near(v[0], 49.5f, 49.5f)) << i;
        EXPECT_TRUE(near(v[1], rim[i][0], rim[i][1])) << i;
        EXPECT_TRUE(near(v[2], rim[i + 1][0], rim[i + 1][1])) << i;
        // A segment is a triangle of centre, rim point i and rim point i + 1. Repeating the last
        // point makes the quad's second triangle empty, so circles can share the quad stream with
        // the sprites.
        EXPECT_EQ(v[3].x, v[2].x) << "the quad's last corner repeats the rim point";
    }
    // Texture coordinates: the rectangle's centre and its edge midpoints.
    EXPECT_FLOAT_EQ(quads[0].u, 0.5f);
    // Rim point 0 is straight up and so takes the middle of the texture's top edge. The small
    // tolerance allows for a cosine that is not exactly 1.
    EXPECT_NEAR(quads[1].v, 0.0f, 1e-6f);
}

// The rim directions are kept between frames: a turned start angle moves
// the rim at the next write, and turning back brings it back.
TEST(SpriteCircle, TurningTheStartAngleMovesTheRimAtTheNextWrite) {
    Owned<SpriteCircle> c;
    c->init(4, 10.0f, 0, 0, 1, 1, 64, 64);
    c->setScreenX(50.0f);
    c->setScreenY(50.0f);
    const struct {
        float angle;
        float x, y;  // rim point 0
    } cases[] = {{0.0f, 49.5f, 39.5f}, {90.0f, 59.5f, 49.5f}, {0.0f, 49.5f, 39.5f}};
    // Vertex 1 of segment 0 is rim point 0: at 90 degrees it goes from the top to the right, 50 +
    // 10 - 0.5 = 59.5. The third case would fail if the directions kept for 90 degrees were used
    // again at 0.
    for (const auto& k : cases) {
        c->setAngle(k.angle);
        EXPECT_TRUE(near(quadsOf(*c)[1], k.x, k.y)) << k.angle;
    }
}

TEST(SpriteCircle, CentreTakesTheMeanOfTheTwoRimColours) {
    Owned<SpriteCircle> c;
    c->init(4, 10.0f, 0, 0, 1, 1, 64, 64);
    // Takes rim point 1 to alpha 0 in one frame, while point 0 keeps its 255. The change only
    // shows after updateColor has stepped it.
    c->rimColors_[1].change(0, 255, 255, 255, 1);
    c->updateColor();
    const std::vector<SpriteVertex> quads = quadsOf(*c);
    // (255 + 0) / 2 = 127.5 is cut to 127. Vertices 1 and 2 are rim points 0 and 1 and keep their
    // own alpha.
    EXPECT_EQ(quads[0].diffuse >> 24, 127u);
    EXPECT_EQ(quads[1].diffuse >> 24, 255u);
    EXPECT_EQ(quads[2].diffuse >> 24, 0u);
}

// Mode 1 sweeps from point 0, any other mode from point n: on 8 segments
// with a delay step of 5 the far end starts 40 frames after the near one.
TEST(SpriteCircle, ColourSweepDelaysBothWays) {
    // Eight segments have nine rim points, 0 to 8. `first` is the end where the sweep starts,
    // `last` the one it reaches after 8 steps of 5 frames.
    struct Case {
        int32_t mode;
        size_t first, last;
    };
    for (const Case& k : {Case{1, 0, 8}, Case{0, 8, 0}}) {
        Owned<SpriteCircle> c;
        c->init(8, 10.0f, 0, 0, 1, 1, 64, 64);
        c->changeColorCircle(0, 255, 255, 255, 1, 5, 0, k.mode);
        EXPECT_EQ(c->delays_[k.first], 0) << k.mode;
        EXPECT_EQ(c->delays_[k.last], 40) << k.mode;
        // The 40 updates use up the far end's delay and nothing more, while the near end, with
        // delay 0, finishes its one-frame change in the first. The far end changes in update 41.
        for (int frame = 0; frame < 40; ++frame) {
            c->updateColor();
        }
        EXPECT_EQ(c->rimColors_[k.first].a_, 0.0f) << k.mode;
        EXPECT_EQ(c->rimColors_[k.last].a_, 255.0f) << "still waiting, mode " << k.mode;
        c->updateColor();
        EXPECT_EQ(c->rimColors_[k.last].a_, 0.0f) << k.mode;
    }
}

// Four segments have five rim points, so counts of 50 and -50 reach far past either end. The
// writes must stop at the rim, yet still colour the last point, whose alpha becomes 1.
TEST(SpriteCircle, ColourCountsPastTheRimStayInside) {
    Owned<SpriteCircle> c;
    c->init(4, 10.0f, 0, 0, 1, 1, 64, 64);
    c->setColorCircle(1, 2, 3, 4, 50, 0);
    c->setColorCircle(1, 2, 3, 4, -50, 1);
    c->changeColorCircle(1, 2, 3, 4, 5, 1, -50, 1);
    EXPECT_EQ(c->rimColors_.back().a_, 1.0f);
}

// The radius follows width × sqrt 2; no frame to step changes nothing and
// never makes the step infinite.
TEST(SpriteCircle, RadiusChangesAndAZeroTermKeepsTheRadius) {
    Owned<SpriteCircle> c;
    c->init(4, 10.0f, 0, 0, 1, 1, 64, 64);
    // Neither term gives a frame to divide the change by. changeSize must leave the radius at 10,
    // and stepSize reports false because nothing moved.
    for (const int32_t term : {0, -3}) {
        c->changeSize(100.0f, 0.0f, term);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(c->stepSize());
        }
        EXPECT_EQ(c->radius(), 10.0f) << term;
        EXPECT_TRUE(std::isfinite(c->radiusStep_));
    }
    // The target is 10 × 1.41421 = 14.1421, reached from 10 in two steps of about 2.071. stepSize
    // returns true for each frame that changes the radius, and false once the term is used up.
    c->changeSize(10.0f, 0.0f, 2);
    EXPECT_TRUE(c->stepSize());
    EXPECT_TRUE(c->stepSize());
    EXPECT_FLOAT_EQ(c->radius(), 14.142135f);
    EXPECT_FALSE(c->stepSize());
    // The last argument chooses between setting and adding: false sets the radius to 14.142, true
    // adds another 14.142 and gives 28.284. The height of 99 has no effect on a circle.
    c->resize(10.0f, 99.0f, false);
    EXPECT_FLOAT_EQ(c->radius(), 14.142135f);
    c->resize(10.0f, 99.0f, true);
    EXPECT_FLOAT_EQ(c->radius(), 28.28427f);
}

// The corners go outer start, outer end, inner start, inner end. From the written centre 99.5 the
// outer radius 20 gives 79.5 at the top and 119.5 at the right; the inner radius 10 gives 89.5 and
// 109.5.
TEST(SpriteRing, SegmentZeroSpansOuterToInner) {
    Owned<SpriteRing> r;
    r->init(4, 20.0f, 10.0f, 0, 0, 1, 1, 64, 64);
    r->setScreenX(100.0f);
    r->setScreenY(100.0f);
    const std::vector<SpriteVertex> quads = quadsOf(*r);
    const SpriteVertex* v = quads.data();
    EXPECT_TRUE(near(v[0], 99.5f, 79.5f));
    EXPECT_TRUE(near(v[1], 119.5f, 99.5f));
    EXPECT_TRUE(near(v[2], 99.5f, 89.5f));
    EXPECT_TRUE(near(v[3], 109.5f, 99.5f));
    // u is already 1 at the end of segment 0 of 4, so one segment takes the texture's full width;
    // v runs from the outer edge to the inner one.
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);
}

// changeRadius only stores the targets; stepRadius applies them, returning 1 for a frame that
// moved and 0 when idle. A change over 0 frames is dropped, so the radii stay at 40 and 30 and do
// not jump to 0.
TEST(SpriteRing, ChangeRadiusOverOneFrameLandsAtTheNextStep) {
    Owned<SpriteRing> r;
    r->init(4, 20.0f, 10.0f, 0, 0, 1, 1, 64, 64);
    r->changeRadius(40.0f, 30.0f, 1);
    EXPECT_EQ(r->stepRadius(), 1);
    EXPECT_EQ(r->outerRadius(), 40.0f);
    EXPECT_EQ(r->innerRadius(), 30.0f);
    EXPECT_EQ(r->stepRadius(), 0);
    r->changeRadius(0.0f, 0.0f, 0);
    EXPECT_EQ(r->stepRadius(), 0);
    EXPECT_EQ(r->outerRadius(), 40.0f);
}

TEST(SpriteRing, ColourAndAlphaReachEveryVertex) {
    Owned<SpriteRing> r;
    r->init(2, 20.0f, 10.0f, 0, 0, 1, 1, 64, 64);
    // Alpha comes first, and 300 does not fit its eight bits. setAlpha then replaces it with 9,
    // and the expected 0x090A141E shows that nothing spilled into the colours: 10, 20 and 30 are
    // 0A, 14 and 1E.
    r->setColor(300, 10, 20, 30);
    r->setAlpha(9);
    for (const SpriteVertex& v : quadsOf(*r)) {
        EXPECT_EQ(v.diffuse, 0x090A141Eu);
    }
}

// ---- batches -----------------------------------------------------------------------------

class RoundBatches : public ::testing::Test {
protected:
    // Both default batches get a 64 by 64 texture before any shape is made. The stream notes its
    // locks and draws in calls_, where the tests read them.
    RoundBatches() : stream_(&calls_) {
        circles_.defaultBatch()->setTexture(sprite_test::sizedTexture(64, 64));
        rings_.defaultBatch()->setTexture(sprite_test::sizedTexture(64, 64));
    }
    // One frame for either manager. update sorts the shapes into their layers, so it has to run
    // before drawLayer, which draws only what was sorted.
    template <class Manager>
    void frame(Manager& manager, int layer) {
        calls_.clear();
        // Each frame starts at the front of the stream; otherwise the lock positions would depend
        // on what was drawn before.
        stream_.resetOffset();
        manager.update();
        manager.drawLayer(layer, stream_);
    }

    // Declared before stream_, which is given its address on construction.
    std::vector<Call> calls_;
    RecordingQuadStream stream_;
    SpriteCircleManagerManager circles_;
    SpriteRingManagerManager rings_;
};

TEST_F(RoundBatches, KindsOneToSixAreDrawnAndSevenNever) {
    SpriteCircle* drawn = circles_.defaultBatch()->createShape(4, 10.0f, 0.f, 0.f, 1.f, 1.f);
    SpriteCircle* hidden = circles_.defaultBatch()->createShape(4, 10.0f, 0.f, 0.f, 1.f, 1.f);
    SpriteRing* ring = rings_.defaultBatch()->createShape(6, 20.0f, 10.0f, 0.f, 0.f, 1.f, 1.f);
    // Circles and rings share the ObjectImage base, so one loop can show them all.
    for (ObjectImage* image : {static_cast<ObjectImage*>(drawn), static_cast<ObjectImage*>(hidden),
                               static_cast<ObjectImage*>(ring)}) {
        image->setVisible(1);  // an owning object would pass its own on
    }
    drawn->setLayer(3);
    drawn->imgState_ = 6;
    hidden->setLayer(3);
    hidden->imgState_ = 7;
    ring->setLayer(3);
    ring->imgState_ = 7;
    frame(circles_, 3);
    // Kind 7 is sorted into its layer like the others and left out only when drawing: the ring's
    // layer is reported as filled below, yet brings no draw call.
    EXPECT_TRUE(circles_.hasLayer(3));
    const std::vector<Call> draws = sprite_test::only(calls_, Call::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // Only the visible circle's 4 segments are counted; with the hidden one there would be 8.
    EXPECT_EQ(draws[0].b, 4u) << "one quad per segment";
    frame(rings_, 3);
    EXPECT_TRUE(rings_.hasLayer(3));
    EXPECT_TRUE(sprite_test::only(calls_, Call::Draw).empty());
}

// A bucket larger than what is left of the stream restarts it (and is cut
// into pieces where it passes the whole buffer); every segment is written
// once, in order.
TEST_F(RoundBatches, ARunPastTheBufferRestartsIt) {
    std::vector<SpriteCircle*> shapes;
    for (int i = 0; i < 3; ++i) {
        // Three circles of 4000 segments make one run of 12000 quads, at x = 0, 100 and 200 so
        // that a vertex tells which circle it belongs to.
        shapes.push_back(circles_.defaultBatch()->createShape(4000, 10.0f, 0.f, 0.f, 1.f, 1.f));
        shapes.back()->setScreenX(static_cast<float>(100 * i));
        shapes.back()->setVisible(1);
    }
    frame(circles_, 0);
    const std::vector<Call> locks = sprite_test::only(calls_, Call::Lock);
    // `a` is where a lock starts and `b` how many quads it covers: the first takes the whole
    // buffer, the second starts again at 0 with the rest.
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].b, QuadStream::kCapacity);
    EXPECT_EQ(locks[1].a, 0u);
    EXPECT_EQ(locks[1].b, 12000u - QuadStream::kCapacity);
    // The second piece starts inside the third circle (segment 2000).
    EXPECT_EQ(stream_.vertex(0, 0).x, 199.5f);
    // The first 10000 quads hold circles one and two and 2000 segments of the third. The buffer's
    // first quad is therefore segment 2000 of that circle, and its vertex 1 the rim point there.
    EXPECT_EQ(stream_.vertex(0, 1).x, quadsOf(*shapes[2])[2000 * 4 + 1].x);
}

TEST_F(RoundBatches, VanishedShapesLeaveAtTheNextBucketPass) {
    SpriteRing* ring = rings_.defaultBatch()->createShape(4, 20.0f, 10.0f, 0.f, 0.f, 1.f, 1.f);
    // This only marks the ring. The update below takes it out of the batch, so `ring` must not be
    // used after that.
    ring->setVanish(1);
    rings_.update();
    EXPECT_TRUE(rings_.defaultBatch()->shapes().empty());
    EXPECT_FALSE(rings_.hasLayer(0));
}

// ---- an object showing real images -------------------------------------------------------

TEST(ObjectImages, ASecondMainImageVanishesTheFirstAndNullKeepsIt) {
    BulletObject o;
    auto* first = new Sprite(32, 16, 0, 0, 1, 1, 64, 64);
    auto* second = new Sprite(8, 8, 0, 0, 1, 1, 64, 64);
    o.setSprite(first);
    // Passing null is a query without effect: the first sprite stays attached and is not marked as
    // vanished.
    EXPECT_EQ(o.setSprite(nullptr), nullptr);
    EXPECT_EQ(o.sprite_, first);
    EXPECT_EQ(first->isVanished(), 0);
    o.setSprite(second);
    // The replaced sprite is marked, not deleted. No batch owns these two sprites, so the test
    // deletes both itself.
    EXPECT_EQ(first->isVanished(), 1);
    EXPECT_EQ(o.sprite_, second);
    // Detached before the delete, so that the object's destructor does not find a pointer to a
    // sprite that is gone.
    o.sprite_ = nullptr;
    delete first;
    delete second;
}

TEST(ObjectImages, ACircleOfRadiusTenSizesTheObject) {
    BulletObject o;
    Owned<SpriteCircle> circle;
    circle->init(8, 1.0f, 0, 0, 1, 1, 64, 64);
    o.setCircleSprite(circle.shape);
    // The radius is width × sqrt 2, so a width of 10 / sqrt 2 = 7.071 aims at a radius of 10, due
    // after one step.
    circle->changeSize(10.0f / 1.4142135f, 0.0f, 1);
    // move steps the circle first and then sizes the object from the new radius: 10 / sqrt 2 =
    // 7.071 on both sides, not a size from the old radius of 1.
    o.move();
    EXPECT_FLOAT_EQ(circle->radius(), 10.0f);
    EXPECT_FLOAT_EQ(o.width_, 7.0710677f);
    EXPECT_FLOAT_EQ(o.height_, 7.0710677f);
    // The circle is declared after the object and so destroyed before it; a pointer left here
    // would outlive the circle.
    o.cold().circleSprite_ = nullptr;
}

TEST(ObjectImages, ImagesTurnWithTheDirection) {
    BulletObject o;
    auto* sprite = new Sprite(32, 16, 0, 0, 1, 1, 64, 64);
    Owned<SpriteCircle> circle;
    circle->init(8, 10.0f, 0, 0, 1, 1, 64, 64);
    o.setSprite(sprite);
    o.setCircleSprite(circle.shape);
    // In this mode the image angle is the object's direction plus imgAngle_, 90 + 10 = 100, for
    // the sprite and the circle alike. The mode number is also handed to the sprite as its
    // geometry.
    o.setImgDirMode(1541);
    o.cold().imgAngle_ = 10.0f;
    o.setDirection(90.0f);
    o.move();
    EXPECT_EQ(sprite->geometry(), 1541);
    EXPECT_FLOAT_EQ(sprite->angle(), 100.0f);
    EXPECT_FLOAT_EQ(circle->angle(), 100.0f);

    // rotateImg with 0 frames turns for one frame (as 1568 from 1567).
    o.setImgDirMode(1567);
    // A term of 0 counts as one frame here, unlike in the size changes: the first move turns the
    // sprite by 5 degrees, the second no longer does. The mode goes from 1567 to 1568 at the call
    // itself.
    o.rotateImg(0, 5.0f);
    EXPECT_EQ(o.coldView().imgDirMode_, 1568);
    const float before = sprite->angle();
    o.move();
    EXPECT_FLOAT_EQ(sprite->angle(), before + 5.0f);
    o.move();
    EXPECT_FLOAT_EQ(sprite->angle(), before + 5.0f);
    o.sprite_ = nullptr;
    o.cold().circleSprite_ = nullptr;
    delete sprite;
}

}  // namespace
