// Motion, state, targeting and the other object commands.

#include <gtest/gtest.h>

#include <cmath>

#include "Src/runtime/game_state_services.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// Replay state set through its two fields, so a test can switch a replay on and off between calls.
class Replay : public ReplayStateView {
public:
    int32_t mode() const override { return mode_; }
    bool isActive() const override { return active_; }
    int32_t mode_ = 0;
    bool active_ = false;
};

}  // namespace

TEST_F(StageTest, ChangeSpeedSequenceAddsItsStepEveryFrame) {
    load(R"(<action label="top"><changespeed><speed type="sequence">0.1</speed><term>30</term>
            </changespeed><wait>-1</wait></action>)");
    step(15);
    // Fifteen frames of 0.1 make 1.5. 0.1 has no exact float form and the error adds up over the
    // sum, hence the tolerance.
    EXPECT_NEAR(top().speed_, 1.5f, 1e-5);
    step(15);
    EXPECT_FLOAT_EQ(top().speed_, 3.0f);
    // Five frames past the term of 30: a step still being added would give 3.5.
    step(5);
    EXPECT_FLOAT_EQ(top().speed_, 3.0f);
}

TEST_F(StageTest, ChangeSpeedAndAccelWithTermZeroFinishInOneFrame) {
    load(R"(<action label="top"><changespeed><speed>4</speed><term>0</term></changespeed>
            <accel><horizontal>2</horizontal><vertical>-1</vertical><term>0</term></accel>
            <wait>-1</wait></action>)");
    step();
    EXPECT_FLOAT_EQ(top().speed_, 4.0f);
    // A term of 0 must leave no animation running, or later frames would go on changing the speed.
    EXPECT_EQ(top().speedAnimActive_, 0);
    EXPECT_EQ(top().accelAnimActive_, 0);
}

TEST_F(StageTest, ChangePositionArrivesEvenAtHighSpeed) {
    // Speed 10 with the point 5 away: comparing the speed with the squared
    // distance (25) would step across the point for ever; within one step
    // the object arrives and is placed exactly on the point.
    load(R"(<action label="top">
              <changedirection><direction type="absolute">90</direction><term>0</term></changedirection>
              <changespeed><speed>10</speed><term>0</term></changespeed><wait>1</wait>
              <changeposition><x>335</x><y>100</y></changeposition>
              <changespeed><speed>0</speed><term>0</term></changespeed>
              <global name="arrived">1</global><wait>-1</wait></action>)");
    // The object starts at x 320, so one step at speed 10 puts it at 330, with the point 5 further
    // on.
    step();
    EXPECT_FLOAT_EQ(top().cx(), 330.0f);
    step();
    // Arrival, the stop and the global all fall in this one step. The speed of 0 takes effect
    // before the object moves, so it is still on the point when checked.
    EXPECT_EQ(global("arrived"), 1.0);
    EXPECT_FLOAT_EQ(top().cx(), 335.0f);
    EXPECT_FLOAT_EQ(top().cy(), 100.0f);
}

TEST_F(StageTest, ChangePositionSteersTowardsThePoint) {
    load(R"(<action label="top">
              <changespeed><speed>4</speed><term>0</term></changespeed><wait>1</wait>
              <changeposition><x>320</x><y>300</y></changeposition>
              <changespeed><speed>0</speed><term>0</term></changespeed>
              <global name="arrived">1</global><wait>-1</wait></action>)");
    int frames = 0;
    // The frame limit ends the loop if the object never arrives; the bound below then fails.
    while (global("arrived") == 0.0 && frames < 200) {
        step();
        ++frames;
    }
    // From y 100 to y 300 at 4 a frame is 50 frames; the rest of the bound leaves room for the
    // first wait and the turn.
    EXPECT_LT(frames, 60);
    EXPECT_FLOAT_EQ(top().cx(), 320.0f);
    EXPECT_FLOAT_EQ(top().cy(), 300.0f);
}

// The first command names the point the object already stands on. The second must still take
// effect in the same frame, so a move of no distance may not hold up the program.
TEST_F(StageTest, SetPositionToWhereTheObjectIsChangesNothing) {
    load(R"(<action label="top"><setposition><x>320</x><y>100</y></setposition>
            <setposition><x>10</x><y>20</y></setposition><wait>-1</wait></action>)");
    step();
    EXPECT_FLOAT_EQ(top().cx(), 10.0f);
    EXPECT_FLOAT_EQ(top().cy(), 20.0f);
}

TEST_F(StageTest, SkipWaitEndsAtOnceWithoutEnemiesAndWaitsWithThem) {
    load(R"(<action label="top"><skipwait>60</skipwait><global name="a">1</global>
            <enemy><wait>-1</wait></enemy><wait>1</wait>
            <skipwait>60</skipwait><global name="b">1</global><wait>-1</wait></action>)");
    step();
    // No enemy exists yet, so the first skipwait of 60 takes no frame at all.
    EXPECT_EQ(global("a"), 1.0);
    int frames = 0;
    while (global("b") == 0.0 && frames < 200) {
        step();
        ++frames;
    }
    // The enemy never leaves, so the second skipwait runs its full length: 1 frame of wait plus
    // 60.
    EXPECT_EQ(frames, 61);
}

TEST_F(StageTest, SkipWaitForEverEndsWhenTheLastEnemyGoes) {
    load(R"(<action label="top"><enemy><wait>3</wait><vanish/></enemy><wait>1</wait>
            <skipwait>-1</skipwait><global name="b">1</global><wait>-1</wait></action>)");
    int frames = 0;
    while (global("b") == 0.0 && frames < 100) {
        step();
        ++frames;
    }
    // A count of -1 has no time limit of its own, so only the enemy, gone after its wait of 3, can
    // end it. Otherwise the loop would run to 100.
    EXPECT_LT(frames, 10);
}

TEST_F(StageTest, EdgeAndReflectSetTheEdgeRules) {
    load(R"(<action label="top"><edge type="loop"/><wait>1</wait>
            <setreflect><flag>3</flag><num>2</num></setreflect><wait>-1</wait></action>)");
    step();
    // The edge command gives one rule to every side, which is the starting point for the partial
    // change in the next step.
    for (uint8_t rule : top().positionProperty_) {
        EXPECT_EQ(rule, kEdgeWrap);
    }
    step();
    // Flag 3 switches the two X sides to bouncing and leaves the Y sides as the edge command set
    // them; num becomes the bounce count.
    EXPECT_EQ(top().positionProperty_[kSideMaxX], kEdgeBounce);
    EXPECT_EQ(top().positionProperty_[kSideMinX], kEdgeBounce);
    EXPECT_EQ(top().positionProperty_[kSideMaxY], kEdgeWrap);
    EXPECT_EQ(top().positionProperty_[kSideMinY], kEdgeWrap);
    EXPECT_EQ(top().motionView().bounceCount_, 2);
}

// The wait between the two commands gives each radius its own frame, so the test sees 0 turn the
// buzz off and then 5 turn it on.
TEST_F(StageTest, BuzzWithZeroRadiusIsNotBuzzable) {
    load(R"(<action label="top"><buzz type="circle"><radius>0</radius></buzz><wait>1</wait>
            <buzz type="circle"><radius>5</radius></buzz><wait>-1</wait></action>)");
    step();
    EXPECT_EQ(top().coldView().commandValues_.buzzable(), 0);
    step();
    EXPECT_EQ(top().coldView().commandValues_.buzzable(), 1);
}

TEST_F(StageTest, EvalAndDynamicSetVariables) {
    load(R"(<action label="top"><eval name="x">4</eval><dynamic name="hp">$x*2</dynamic>
            <global name="seen">@hp</global></action>)");
    step();
    // The eval value is read with $ and the dynamic one with @. Each is visible to the next
    // command in the same frame: 4, then 4*2 = 8.
    EXPECT_EQ(global("seen"), 8.0);
}

TEST_F(StageTest, RankIsClampedIntoItsRange) {
    load(R"(<action label="top"><setrank><num>10</num></setrank>
            <addrank><num>-5000</num></addrank><global name="a">$_rank</global>
            <addrank><num>2000000</num></addrank></action>)");
    step();
    // 10 - 5000 would be -4990 and is held at 0. The script copies the rank between the two
    // additions, since the second one overwrites it.
    EXPECT_EQ(global("a"), 0.0);
    // Adding 2000000 to 0 stops at the upper end of the range.
    EXPECT_EQ(gameInfo->rank_, 1000000);
}

TEST_F(StageTest, FuncComputesIntoALocal) {
    load(R"(<action label="top">
              <func type="max" name="m"><param>3</param><param>9</param><param>-1</param></func>
              <func type="atan2" name="a"><param>1</param><param>0</param></func>
              <func type="atan2" name="short"><param>1</param></func>
              <func type="sqrt" name="none"></func>
              <global name="m">$m</global><global name="a">$a</global>
              <global name="short">$short</global><global name="none">$none</global>
            </action>)");
    step();
    // The largest value is the middle parameter, so taking just the first or the last would fail.
    EXPECT_EQ(global("m"), 9.0);
    // The game's degree factor is a little below 180/pi.
    EXPECT_NEAR(global("a"), 90.0, 1e-5);
    // Missing values read 0.
    EXPECT_NEAR(global("short"), 90.0, 1e-5);
    // With no parameter at all the function works on 0, and sqrt(0) is 0.
    EXPECT_EQ(global("none"), 0.0);
}

// 1.5 comes down to 1 and -0.2 up to 0, each checked in its own frame.
TEST_F(StageTest, SetZClampsIntoZeroToOne) {
    load(R"(<action label="top"><setz><z>1.5</z></setz><wait>1</wait>
            <setz><z>-0.2</z></setz><wait>-1</wait></action>)");
    step();
    EXPECT_FLOAT_EQ(top().z_, 1.0f);
    step();
    EXPECT_FLOAT_EQ(top().z_, 0.0f);
}

TEST_F(StageTest, GameFlagDuringReplayWritesTheSecondTable) {
    Replay replay;
    replay.active_ = true;
    load(R"(<action label="top"><setgameflag><num>5</num><flag>3</flag></setgameflag></action>)");
    // Set before the step, because the command runs there and must find the replay active.
    gameStateServices.replay = &replay;
    step();
    // Reads follow the replay state as well: while it is active the second table answers with 3,
    // and once it is off the first table still holds 0.
    EXPECT_EQ(gameInfo->getGameFlag(5), 3);
    replay.active_ = false;
    EXPECT_EQ(gameInfo->getGameFlag(5), 0);
    // The services outlive this test, so they must not keep a pointer to the local replay.
    gameStateServices.replay = nullptr;
}

TEST_F(StageTest, EndingOutsideItsRangeWritesNothing) {
    load(R"(<action label="top"><setending><num>300</num></setending>
            <setending><num>-1</num></setending><setending><num>255</num></setending></action>)");
    step();
    // The two refused numbers do not stop the program: the command after them still writes flag
    // 255.
    EXPECT_EQ(gameInfo->getEndingFlag(255), 1);
    // Would be set if -1 were clamped to 0 instead of refused.
    EXPECT_EQ(gameInfo->getEndingFlag(0), 0);
}

TEST_F(StageTest, LocksHoldTheProgramUntilReleased) {
    load(R"(<action label="top"><waitlock><num>9</num></waitlock><global name="a">1</global>
            <setlock><num>4</num></setlock><waitlock><num>4</num></waitlock>
            <global name="b">1</global></action>)");
    step();
    // Lock 9 was never set, so waiting for it passes at once; lock 4 is set just before its wait
    // and holds the program there.
    EXPECT_EQ(global("a"), 1.0);
    EXPECT_EQ(global("b"), 0.0);
    gameInfo->releaseLock(4);
    step();
    EXPECT_EQ(global("b"), 1.0);
}

TEST_F(StageTest, TextBlockCountsReadBlocksAndSkipsBadLabels) {
    systemInfo->readSkipEnable_ = 1;
    load(R"(<action label="top"><textblock label="12"/><textblock label="12"/>
            <textblockstatus label="12" name="s"/><textblock label="x1"/>
            <global name="s">$s</global></action>)");
    step();
    EXPECT_TRUE(gameInfo->isTextRead(12));
    // The second block with label 12 finds it already read, which makes the text skippable while
    // read skipping is enabled.
    EXPECT_EQ(gameInfo->textSkippable_, 1);
    EXPECT_EQ(global("s"), 1.0);
    // A label that is not a number is logged and passed over; the global after it is still
    // written.
    EXPECT_NE(logText().find("x1"), std::string::npos);
}

TEST_F(StageTest, TargetVanishRemovesObjectsByLabel) {
    load(R"(<action label="top"><enemy label="foe"><wait>-1</wait></enemy>
            <enemy label="friend"><wait>-1</wait></enemy><wait>1</wait>
            <targetvanish label="foe"/><wait>-1</wait></action>)");
    step(3);
    // Both enemies wait for ever, so the missing one can only have gone through targetvanish.
    ASSERT_EQ(enemies().size(), 1u);
}

TEST_F(StageTest, CancelRevengeLeavesTheRevengeState) {
    load(R"(<action label="top"><revengeref label="r"/><setrevenge/><wait>-1</wait></action>
            <revenge label="r"><global name="r">$__r+1</global><cancelrevenge/></revenge>)");
    step(3);
    EXPECT_FALSE(top().isInRevenge());
    // Shows that the revenge action ran; the check above would also hold if the revenge had never
    // started.
    EXPECT_GE(global("r"), 1.0);
}
