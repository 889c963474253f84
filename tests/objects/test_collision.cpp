/*
 * Checks the geometry of the hit tests, mostly at the exact borders where a changed comparison
 * would show. Objects are placed by their raw centre and given a shape, then tested, often in both
 * orders because the answer must not depend on which object asks. Two shapes are held per object:
 * isHit uses the first, isHit2 the second. Borders differ by kind: touching circles miss, touching
 * rectangles hit, and a click on the border counts.
 */
#include <gtest/gtest.h>

#include "Src/objects/bullet_object.h"

namespace {

// Can be called again on the same object to move or resize it, as several tests do. For a circle
// the third shape value is the radius.
GameObject& circleAt(GameObject& o, float cx, float cy, float r) {
    o.setRawCx(cx);
    o.setRawCy(cy);
    o.setCollision(kShapeCircle, 0.0f, 0.0f, r, 0.0f);
    return o;
}

// The four edges are relative to the centre: left -10 on an object at x = 20 lies at x = 10.
GameObject& rectAt(GameObject& o, float cx, float cy, float l, float t, float r, float b) {
    o.setRawCx(cx);
    o.setRawCy(cy);
    o.setCollision(kShapeRect, l, t, r, b);
    return o;
}

TEST(Collision, CirclesTouchingExactlyDoNotHit) {
    GameObject a, b;
    circleAt(a, 0.0f, 0.0f, 10.0f);
    circleAt(b, 20.0f, 0.0f, 10.0f);
    EXPECT_FALSE(a.isHit(b));
    circleAt(b, 19.99f, 0.0f, 10.0f);
    EXPECT_TRUE(a.isHit(b));
    EXPECT_TRUE(b.isHit(a));
}

// Radius 0 switches the shape off. The centres coincide here, so a plain distance or containment
// test would report a hit.
TEST(Collision, RadiusZeroNeverHits) {
    GameObject zero, circle, rect;
    circleAt(zero, 0.0f, 0.0f, 0.0f);
    circleAt(circle, 0.0f, 0.0f, 10.0f);
    rectAt(rect, 0.0f, 0.0f, -5.0f, -5.0f, 5.0f, 5.0f);
    EXPECT_FALSE(zero.isHit(circle));
    EXPECT_FALSE(circle.isHit(zero));
    EXPECT_FALSE(zero.isHit(rect));
    EXPECT_FALSE(rect.isHit(zero));
    EXPECT_FALSE(zero.touchesMovableArea());
}

// Rectangle edges are inclusive: the right edge of a is at 10 and the left edge of b at 20 - 10 =
// 10, which hits. Moving b to 20.5 opens a gap of 0.5.
TEST(Collision, RectsSharingAnEdgeHit) {
    GameObject a, b;
    rectAt(a, 0.0f, 0.0f, -10.0f, -10.0f, 10.0f, 10.0f);
    rectAt(b, 20.0f, 0.0f, -10.0f, -10.0f, 10.0f, 10.0f);
    EXPECT_TRUE(a.isHit(b));
    EXPECT_TRUE(b.isHit(a));
    rectAt(b, 20.5f, 0.0f, -10.0f, -10.0f, 10.0f, 10.0f);
    EXPECT_FALSE(a.isHit(b));
}

TEST(Collision, RectAgainstCircleEdgesAndCorners) {
    GameObject rect, circle;
    rectAt(rect, 0.0f, 0.0f, -10.0f, -10.0f, 10.0f, 10.0f);
    struct Case {
        float cx, cy;
        bool hit;
    };
    // For the centre (12, 13) the nearest corner is (10, 10), at a squared distance of 4 + 9 = 13,
    // below the squared radius of 25.
    const Case cases[] = {
        {15.0f, 0.0f, true},    // centre outside, edge within the radius
        {10.0f, 3.0f, true},    // centre exactly on the edge
        {16.0f, 0.0f, false},   // edge exactly at the radius: l - r > 0 fails, corners miss
        {13.0f, 14.0f, false},  // corner at distance exactly 5 (3-4-5)
        {12.0f, 13.0f, true},   // corner strictly inside
        {0.0f, 0.0f, true},     // centre inside
    };
    for (const Case& c : cases) {
        circleAt(circle, c.cx, c.cy, 5.0f);
        EXPECT_EQ(rect.isHit(circle), c.hit) << c.cx << "," << c.cy;
        // The reverse order takes the circle as the asking side and must agree.
        EXPECT_EQ(circle.isHit(rect), c.hit) << c.cx << "," << c.cy;
    }
}

TEST(Collision, SetCollisionSetsBothIdsButOnlyTheFirstShape) {
    GameObject o;
    // Gives the second shape values of its own first, so that the next call can be seen to leave
    // them alone while it changes the second shape's id.
    o.setCollisionOffset(kShapeRect, 1.0f, 2.0f, 3.0f, 4.0f);
    o.setCollision(kShapeCircle, 1.0f, 2.0f, 6.0f, 0.0f);
    EXPECT_EQ(o.collision2ShapeId_, kShapeCircle);
    EXPECT_EQ(o.coldView().collision2_.right, 3.0f);
    EXPECT_EQ(o.collision_.radiusSq, 36.0f);
    // The edges span 6 by 8, so the diagonal is 10 and its square 100. The middle between -3 and 3
    // gives the offset of 0.
    o.setCollision(kShapeRect, -3.0f, -4.0f, 3.0f, 4.0f);
    EXPECT_EQ(o.collision_.offsetX, 0.0f);
    EXPECT_EQ(o.collision_.radiusSq, 100.0f);
    EXPECT_EQ(o.collision_.radius, 10.0f);  // the full diagonal
}

// The step is (30 - 10) / 4 = 5 a frame. The fifth call comes after the end and must neither
// overshoot nor restart. radiusSq has to follow the radius in each step, since it is stored
// separately.
TEST(Collision, ChangeCollisionStepsTheRadius) {
    GameObject o;
    o.setCollision(kShapeCircle, 0.0f, 0.0f, 10.0f, 0.0f);
    o.changeCollision(0.0f, 0.0f, 30.0f, 0.0f, 4);
    const float expected[] = {15.0f, 20.0f, 25.0f, 30.0f, 30.0f};
    for (float radius : expected) {
        o.stepCollisionAnim();
        EXPECT_EQ(o.collision_.radius, radius);
        EXPECT_EQ(o.collision_.radiusSq, radius * radius);
    }
    EXPECT_EQ(o.coldView().collisionAnim_.active, 0);
}

// A duration of 0 neither jumps to the target nor starts a change, so the radius stays at 10.
TEST(Collision, ChangeCollisionWithZeroFramesChangesNothing) {
    GameObject o;
    o.setCollision(kShapeCircle, 0.0f, 0.0f, 10.0f, 0.0f);
    o.changeCollision(0.0f, 0.0f, 30.0f, 0.0f, 0);
    for (int i = 0; i < 3; ++i) {
        o.stepCollisionAnim();
    }
    EXPECT_EQ(o.collision_.radius, 10.0f);
}

TEST(Collision, SecondShapeTestsSyncEdgeAsSyncAgainstARect) {
    // A syncedge shape whose top lies above its pivot: through the first
    // shapes the top is forced to 0, through the second it is not.
    GameObject edge, rect;
    edge.setRawCx(0.0f);
    edge.setRawCy(0.0f);
    edge.setCollision(kShapeSyncEdge, -5.0f, -40.0f, 5.0f, 40.0f);
    edge.setCollisionOffset(kShapeSyncEdge, -5.0f, -40.0f, 5.0f, 40.0f);
    // With the offsets at 0 both shapes turn about the raw centre, so the edge values can be read
    // as coordinates directly.
    edge.collision_.offsetX = edge.collision_.offsetY = 0.0f;
    edge.cold().collision2_.offsetX = edge.cold().collision2_.offsetY = 0.0f;
    // The rect covers the corner (5, -40) of the full rectangle only.
    rect.setRawCx(5.0f);
    // The rect spans x from -3 to 13 and y from -48 to -32. The first shape of the edge starts at
    // y = 0 and misses it; the second starts at -40 and overlaps.
    rect.setRawCy(-40.0f);
    rect.setCollision(kShapeRect, -8.0f, -8.0f, 8.0f, 8.0f);
    rect.setCollisionOffset(kShapeRect, -8.0f, -8.0f, 8.0f, 8.0f);
    rect.collision_.offsetX = rect.collision_.offsetY = 0.0f;
    rect.cold().collision2_.offsetX = rect.cold().collision2_.offsetY = 0.0f;
    EXPECT_FALSE(edge.isHit(rect));
    EXPECT_TRUE(edge.isHit2(rect));
}

TEST(Collision, TurnedRectangleAgainstCircle) {
    // A 40 x 4 bar turned by 90 degrees lies along the x axis.
    GameObject bar, circle;
    bar.setCollision(kShapeSync, -2.0f, -20.0f, 2.0f, 20.0f);
    bar.collision_.offsetX = bar.collision_.offsetY = 0.0f;
    // The angle is in degrees. Turned, the bar spans x from -20 to 20 and y from -2 to 2, so it
    // reaches the circle at (18, 0) but not the one at (0, 18). At angle 0 the second circle is
    // hit instead.
    bar.collision_.angle = 90.0f;
    circleAt(circle, 18.0f, 0.0f, 1.0f);
    EXPECT_TRUE(bar.isHit(circle));
    circleAt(circle, 0.0f, 18.0f, 1.0f);
    EXPECT_FALSE(bar.isHit(circle));
    bar.collision_.angle = 0.0f;
    EXPECT_TRUE(bar.isHit(circle));
}

TEST(Collision, TurnedRectangleAgainstRect) {
    GameObject bar, box;
    bar.setCollision(kShapeSync, -2.0f, -20.0f, 2.0f, 20.0f);
    bar.collision_.offsetX = bar.collision_.offsetY = 0.0f;
    bar.collision_.angle = 90.0f;
    // The box spans x from 15 to 21, which overlaps the turned bar's end at 20. Moved to (0, 18)
    // it starts at y = 15, well past the bar's edge at 2.
    rectAt(box, 18.0f, 0.0f, -3.0f, -3.0f, 3.0f, 3.0f);
    box.collision_.offsetX = box.collision_.offsetY = 0.0f;
    EXPECT_TRUE(bar.isHit(box));
    EXPECT_TRUE(box.isHit(bar));
    box.setRawCx(0.0f);
    box.setRawCy(18.0f);
    EXPECT_FALSE(bar.isHit(box));
}

// A circle counts as inside while part of it reaches over the border: -9 + 10 = 1 does, -10.5 + 10
// = -0.5 does not. On the right, 1034 - 10 = 1024 is already outside.
TEST(Collision, MovableAreaTests) {
    GameObject o;
    circleAt(o, -9.0f, 100.0f, 10.0f);
    EXPECT_TRUE(o.touchesMovableArea());
    circleAt(o, -10.5f, 100.0f, 10.0f);
    EXPECT_FALSE(o.touchesMovableArea());
    circleAt(o, 1034.0f, 100.0f, 10.0f);  // max x <= cx - r
    EXPECT_FALSE(o.touchesMovableArea());
    // The centre is still at 1034 here, so the object is outside; moving the centre to 1023 brings
    // it in, with no radius involved.
    o.collisionShapeId_ = 9999;  // unknown ids test the centre
    EXPECT_FALSE(o.touchesMovableArea());
    o.setRawCx(1023.0f);
    EXPECT_TRUE(o.touchesMovableArea());
}

// For a circle, click_[2] is the radius, and a point at exactly that distance counts, unlike
// touching circles in isHit.
TEST(Collision, ClickShapes) {
    GameObject o;
    o.setRawCx(100.0f);
    o.setRawCy(100.0f);
    o.cold().click_[2] = 10.0f;
    EXPECT_TRUE(o.isPointInClickShape(110.0f, 100.0f));
    EXPECT_FALSE(o.isPointInClickShape(110.1f, 100.0f));
    // For a rectangle the same four values are left, top, right and bottom relative to the centre.
    // The point (105, 95) is the right top corner and counts; half a unit further right does not.
    o.cold().clickShapeId_ = kShapeRect;
    o.cold().click_[0] = -5.0f;
    o.cold().click_[1] = -5.0f;
    o.cold().click_[2] = 5.0f;
    o.cold().click_[3] = 5.0f;
    EXPECT_TRUE(o.isPointInClickShape(105.0f, 95.0f));
    EXPECT_FALSE(o.isPointInClickShape(105.5f, 95.0f));
}

}  // namespace
