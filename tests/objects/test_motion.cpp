/*
 * Checks how an object moves from one moveStep() to the next: its velocity from speed and
 * direction, gradual changes, limits and bounces, and following a player or parent. Direction 90
 * points towards +x and 180 towards +y. Most tests use a lone object on the stack; those that
 * involve a player also need a manager whose player_ is set. Where limits matter, size and limit
 * mode are set first, then updateLimits() derives the bounds, and a test's own edge rules come
 * last.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"

namespace {

TEST(Motion, SetDirectionFoldsIntoPlusMinus360) {
    struct Case {
        float in, out;
    };
    // Whole turns are taken off only while the angle lies outside the range, so both ends are
    // kept: 725 goes to 365 and then 5, but 720 stops at 360 and -720 at -360.
    const Case cases[] = {{725.0f, 5.0f},    {720.0f, 360.0f},   {-400.0f, -40.0f},
                          {-360.0f, -360.0f}, {-720.0f, -360.0f}, {360.0f, 360.0f},
                          {725.5f, 5.5f},    {1e30f, 0.0f}};
    for (const Case& c : cases) {
        BulletObject o;
        o.setDirection(c.in);
        if (c.in == 1e30f) {
            // Repeated subtraction never ends there; the remainder does.
            EXPECT_GE(o.direction_, -360.0f);
            EXPECT_LE(o.direction_, 360.0f);
        } else {
            EXPECT_EQ(o.direction_, c.out) << c.in;
        }
    }
}

TEST(Motion, SpeedAndDirectionGiveTheVelocity) {
    BulletObject o;
    o.setSpeed(2.0f);
    o.setDirection(90.0f);
    EXPECT_NEAR(o.vx(), 2.0f, 1e-6);
    EXPECT_NEAR(o.vy(), 0.0f, 1e-6);
    // Compared exactly: the product is formed in double from the manager's own sine and narrowed
    // to float once, so a different order of rounding would show here.
    EXPECT_EQ(o.vx(), static_cast<float>(2.0 * BulletObjectManager::getSin(90.0)));
    o.setDirection(180.0f);
    EXPECT_NEAR(o.vx(), 0.0f, 1e-6);
    EXPECT_NEAR(o.vy(), 2.0f, 1e-6);
}

TEST(Motion, DirectionAndSpeedTogetherMatchDirectionThenSpeedBitForBit) {
    struct Case {
        float startSpeed, direction, speed;
    };
    // The cases cover angles that need folding, negative and zero speeds, negative zero and very
    // large values, where a shortcut is most likely to differ from the two separate calls.
    const Case cases[] = {{0.0f, 3.6f, 2.0f},       {5.0f, 725.5f, -1.5f},  {1.0f, -400.0f, 0.0f},
                          {2.0f, -0.0f, 3.0f},      {0.0f, 359.95f, 1e30f}, {3.0f, 1e30f, 2.5f},
                          {0.0f, 90.0f, -0.0f},     {7.0f, -360.0f, 0.1f}};
    // Comparing bit patterns tells -0.0 from 0.0, which an ordinary float comparison treats as
    // equal.
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    for (const Case& c : cases) {
        BulletObject twoSteps;
        BulletObject together;
        // With a starting speed that is not zero, setDirection first works out a velocity from the
        // old speed. None of that may be left in the final result.
        twoSteps.setSpeed(c.startSpeed);
        together.setSpeed(c.startSpeed);
        twoSteps.setDirection(c.direction);
        twoSteps.setSpeed(c.speed);
        together.setDirectionAndSpeed(c.direction, c.speed);
        EXPECT_EQ(bits(together.direction_), bits(twoSteps.direction_)) << c.direction;
        EXPECT_EQ(bits(together.speed_), bits(twoSteps.speed_)) << c.direction;
        EXPECT_EQ(bits(together.vx()), bits(twoSteps.vx())) << c.direction;
        EXPECT_EQ(bits(together.vy()), bits(twoSteps.vy())) << c.direction;
    }
}

TEST(Motion, ChangeDirectionTakesTheShortWay) {
    BulletObject o;
    o.setDirection(10.0f);
    o.changeDirection(10, 350.0f);
    // From 10 to 350 is 340 degrees one way and 20 the other. The target is rewritten as -10 so
    // that the change can run straight down: -20 over 10 frames gives -2 per frame.
    EXPECT_EQ(o.motionView().directionTarget_, -10.0f);
    EXPECT_EQ(o.motionView().directionStep_, -2.0f);
    for (int frame = 1; frame <= 10; ++frame) {
        o.moveStep();
        EXPECT_FLOAT_EQ(o.direction_, 10.0f - 2.0f * frame);
    }
    // The turn ends exactly on the rewritten target, so the direction reads -10 and not 350.
    EXPECT_EQ(o.direction_, -10.0f);
    EXPECT_EQ(o.directionAnimActive_, 0);
}

TEST(Motion, EdgeRules) {
    struct Case {
        uint8_t rule;
        float expectedX;
        bool vanished;
        bool visible;
    };
    // The object moves from x 990 by +20 per frame, limits from the area
    // (mode 0: maxX 1024).
    const Case cases[] = {
        {kEdgeClamp, 1024.0f, false, true},   {kEdgeWrap, -10.0f, false, true},
        {kEdgeVanish, 1030.0f, true, false},  {kEdgeFree, 1030.0f, false, true},
        {kEdgeClampHide, 1024.0f, false, false}, {7, 1024.0f, false, true},
    };
    for (const Case& c : cases) {
        BulletObject o;
        o.width_ = 10.0f;
        o.updateLimits();
        o.positionProperty_[kSideMaxX] = c.rule;
        // The wrapped object lands right on the lower limit, so that side is left free to keep its
        // own rule from acting as well.
        o.positionProperty_[kSideMinX] = kEdgeFree;
        o.setY(300.0f);
        o.setX(990.0f);
        o.setSpeed(20.0f);
        o.setDirection(90.0f);
        o.moveStep();
        o.moveStep();
        EXPECT_FLOAT_EQ(o.x(), c.expectedX) << int(c.rule);
        EXPECT_EQ(o.isVanished() != 0, c.vanished) << int(c.rule);
        EXPECT_EQ(o.isVisible(), c.visible) << int(c.rule);
    }
}

TEST(Motion, LimitsFollowTheArea) {
    BulletObject o;
    o.width_ = 10.0f;
    o.height_ = 6.0f;
    o.setX(-1990.0f);  // inside the constructed limits
    EXPECT_EQ(o.isVanished(), 0);
    o.updateLimits();
    // In mode 0 the lower limit lies one object width outside the area, so the object is gone only
    // once it has left the area completely.
    EXPECT_EQ(o.minX_, -10.0f);
    o.setX(-10.0f);  // right edge reaches area min x
    EXPECT_NE(o.isVanished(), 0);

    BulletObject kept;
    kept.width_ = 10.0f;
    kept.limitMode_ = 1;
    kept.updateLimits();
    // Mode 1 keeps the whole object inside: 1024 less the width of 10 gives 1014. The setter
    // applies the limit itself, without waiting for a step.
    EXPECT_EQ(kept.maxX_, 1014.0f);
    EXPECT_EQ(kept.positionProperty_[kSideMinY], kEdgeClamp);
    kept.setX(2000.0f);
    EXPECT_EQ(kept.x(), 1014.0f);
}

TEST(Motion, BounceCountOneReflectsOnceThenVanishes) {
    // A count of 1 is used up by one bounce, while -1 never runs down.
    for (int32_t count : {1, -1}) {
        BulletObject o;
        o.width_ = 10.0f;
        o.updateLimits();
        o.positionProperty_[kSideMaxX] = kEdgeBounce;
        o.motion().bounceCount_ = count;
        o.setY(300.0f);
        o.setX(1000.0f);
        o.setSpeed(10.0f);
        o.setDirection(60.0f);
        o.moveStep();  // 1008.66
        o.moveStep();  // 1017.32
        // Each step adds 10 times the sine of 60, about 8.66, so this one would reach 1025.98. The
        // contact only clamps the object and sets a flag; the turn itself waits for the next step.
        o.moveStep();  // reaches the side: clamped
        EXPECT_EQ(o.x(), 1024.0f);
        EXPECT_NE(o.bounceFlags_ & 1, 0);
        o.moveStep();  // reflected
        // Bouncing off a vertical side mirrors the angle: 360 less 60 is 300, which has the same
        // vertical part and the opposite horizontal one.
        EXPECT_EQ(o.direction_, 300.0f);
        if (count == 1) {
            // The same frame's second contact used up the count: the side is
            // a vanish side at the area edge and the object has gone.
            EXPECT_EQ(o.positionProperty_[kSideMaxX], kEdgeVanish);
            EXPECT_EQ(o.maxX_, 1024.0f);
            EXPECT_NE(o.isVanished(), 0);
        } else {
            EXPECT_EQ(o.isVanished(), 0);
            EXPECT_LT(o.x(), 1024.0f);
            EXPECT_EQ(o.motionView().bounceCount_, -1);
        }
    }
}

TEST(Motion, BounceWhileMovingAwayOnlyClamps) {
    BulletObject o;
    o.positionProperty_[kSideMaxX] = kEdgeBounce;
    o.maxX_ = 100.0f;
    // The object is already heading back inside. A bounce here would turn it outwards again, so
    // the position is corrected and no contact is flagged.
    o.setVx(-1.0f);
    o.setX(150.0f);
    EXPECT_EQ(o.x(), 100.0f);
    EXPECT_EQ(o.bounceFlags_, 0);
}

TEST(Motion, SpeedChangeSkipsOneStepAfterAReflection) {
    BulletObject o;
    o.positionProperty_[kSideMaxX] = kEdgeBounce;
    o.maxX_ = 100.0f;
    o.setX(95.0f);
    o.setSpeed(10.0f);
    o.setDirection(90.0f);
    o.moveStep();  // hits the side
    // From 10 to 5 over 5 frames. The reflecting step still applies the first -1, the step after
    // it is left out, and the change then goes on from 9 to 8.
    o.changeSpeed(5, 5.0f);  // -1 per frame
    o.moveStep();  // reflects: speed 9
    EXPECT_FLOAT_EQ(o.speed_, 9.0f);
    o.moveStep();  // skipped
    EXPECT_FLOAT_EQ(o.speed_, 9.0f);
    o.moveStep();
    EXPECT_FLOAT_EQ(o.speed_, 8.0f);
}

TEST(Motion, RouteTargetStopsWithinTwiceTheSpeed) {
    BulletObject o;
    o.setSpeed(4.0f);
    o.setTargetPosition(100.0, 0.0);
    o.moveStep();
    EXPECT_FLOAT_EQ(o.direction_, 90.0f);
    int frames = 1;
    // The frame limit keeps the test from running forever if the object never stops.
    while (o.speed_ != 0.0f && frames < 100) {
        o.moveStep();
        ++frames;
    }
    EXPECT_EQ(o.coldView().routeFinder_->active, 0);
    // At 92 the distance is exactly 8 (not below twice the speed); at 96 it
    // stops.
    EXPECT_NEAR(o.cx(), 96.0f, 1e-3);
}

TEST(Motion, FrozenObjectStillSnapsAndShiftsButDoesNotIntegrate) {
    BulletObjectManager manager;
    BulletObject* player = manager.plainobjectmgr_->createObject();
    manager.player_ = player;
    player->setRawCx(300.0f);
    player->setRawCy(200.0f);
    BulletObject o;
    o.moveState_ = 1;
    o.setSpeed(5.0f);
    o.setDirection(90.0f);
    o.flags_ = object_flags::kSnapToPlayer;
    o.allAddX_ = 3.0f;
    o.moveStep();
    // The player's 300 plus the shift of 3. Had the frozen object also used its speed of 5, it
    // would be at 308.
    EXPECT_EQ(o.cx(), 303.0f);
    EXPECT_EQ(o.cy(), 200.0f);
    EXPECT_EQ(o.frameCount_, 1);
}

TEST(Motion, FollowersMoveByHowFarThePlayerWentThisStep) {
    struct Case {
        const char* name;
        uint32_t flags;
        float stepX, stepY;        // the player's move in each step
        float afterX, afterY;      // the follower's centre after three steps
    };
    // The follower starts at (320, 100) with no speed; the player at (320, 400).
    const Case cases[] = {
        {"still player, x", object_flags::kFollowPlayerX, 0.0f, 0.0f, 320.0f, 100.0f},
        {"still player, both", object_flags::kFollowPlayerX | object_flags::kFollowPlayerY,
         0.0f, 0.0f, 320.0f, 100.0f},
        {"moving player, x only", object_flags::kFollowPlayerX, 4.0f, -2.0f, 332.0f, 100.0f},
        {"moving player, y only", object_flags::kFollowPlayerY, 4.0f, -2.0f, 320.0f, 94.0f},
        {"moving player, both", object_flags::kFollowPlayerX | object_flags::kFollowPlayerY,
         4.0f, -2.0f, 332.0f, 94.0f},
    };
    for (const Case& c : cases) {
        BulletObjectManager manager;
        BulletObject* player = manager.plainobjectmgr_->createObject();
        manager.player_ = player;
        player->setRawCx(320.0f);
        player->setRawCy(400.0f);
        BulletObject follower;
        follower.setRawCx(320.0f);
        follower.setRawCy(100.0f);
        follower.setRawX(320.0f);
        follower.setRawY(100.0f);
        follower.flags_ = c.flags;
        for (int step = 0; step < 3; ++step) {
            // Notes where the player stands before it moves; the follower later adds the
            // difference. Recorded after the move, the difference would be zero and the follower
            // would stay put. Three steps of (4, -2) give 12 and -6, hence 332 and 94, each only
            // where its flag is set.
            manager.recordPlayerStepStart();  // the frame step, before the update
            player->setRawCx(player->cx() + c.stepX);
            player->setRawCy(player->cy() + c.stepY);
            follower.moveStep();
        }
        EXPECT_FLOAT_EQ(follower.cx(), c.afterX) << c.name;
        EXPECT_FLOAT_EQ(follower.cy(), c.afterY) << c.name;
    }
}

TEST(Motion, ChildFollowsParentWithItsVelocityInTheFirstFrame) {
    BulletObject parent, child;
    child.cold().parent_ = &parent;
    BulletObject::addChild(&child, &parent);
    child.flags_ = object_flags::kFollowParentX;
    parent.setSpeed(3.0f);
    parent.setDirection(90.0f);
    // The parent has to move first, as the child reads its new position. The child then lands one
    // velocity ahead of it: 3 plus 3 is 6, and 9 after the next round.
    parent.moveStep();  // moved by 3
    child.moveStep();
    EXPECT_FLOAT_EQ(child.cx(), 3.0f + parent.vx());
    parent.moveStep();
    child.moveStep();
    EXPECT_FLOAT_EQ(child.cx(), 6.0f + parent.vx());
}

TEST(Motion, AccelerationAndZ) {
    BulletObject o;
    o.positionProperty_[0] = o.positionProperty_[1] = kEdgeFree;
    // A change of 3 spread over 3 frames adds 1 per step, so the full speed is reached on the last
    // one and the animation switches itself off.
    o.accel(3.0f, 0.0f, 3);
    o.vz_ = 0.3f;
    for (int i = 0; i < 3; ++i) {
        o.moveStep();
    }
    EXPECT_FLOAT_EQ(o.vx(), 3.0f);
    EXPECT_EQ(o.accelAnimActive_, 0);
    EXPECT_EQ(o.z_, 1.0f);  // clamped
}

TEST(Motion, AnAccelerationEndsWithItsTerm) {
    // Horizontal 3 over 30 frames, then vertical -2 over 4 frames.
    BulletObject o;
    for (uint8_t& rule : o.positionProperty_) {
        rule = kEdgeFree;
    }
    o.accel(3.0f, 0.0f, 30);
    struct Sample {
        int frame;
        float vx;
    };
    // Each frame adds 3 / 30 = 0.1, giving 1.5 after 15 and 3 after 30; frames 31 and 80 show that
    // nothing is added afterwards. The frame counter runs on from sample to sample, so they must
    // be listed in rising order.
    const Sample samples[] = {{1, 0.1f}, {15, 1.5f}, {30, 3.0f}, {31, 3.0f}, {80, 3.0f}};
    int frame = 0;
    for (const Sample& s : samples) {
        while (frame < s.frame) {
            o.moveStep();
            ++frame;
        }
        EXPECT_NEAR(o.vx(), s.vx, 1e-4f) << "frame " << s.frame;
    }
    EXPECT_EQ(o.ax_, 0.0f);
    // A later term starts from the speed reached and ends the same way.
    o.accel(0.0f, -2.0f, 4);
    // The term lasts 4 frames at -0.5 each. The six steps beyond it would carry vy past -2 if the
    // acceleration did not stop, and vx must keep the 3 from the first term.
    for (int i = 0; i < 10; ++i) {
        o.moveStep();
    }
    EXPECT_NEAR(o.vx(), 3.0f, 1e-4f);
    EXPECT_NEAR(o.vy(), -2.0f, 1e-4f);
    EXPECT_EQ(o.ay_, 0.0f);
}

}  // namespace
