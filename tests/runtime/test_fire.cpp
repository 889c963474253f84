// Firing and object creation: direction and speed kinds, defaults of fire
// and create, references, object kinds and lists, links, items.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Src/core/frame_counter.h"
#include "Src/core/game_random.h"
#include "Src/objects/int_laser_object_manager.h"
#include "Src/objects/laser_object.h"
#include "tests/runtime/stage_fixture.h"

TEST_F(StageTest, SequencedBulletsFireAFullCircle) {
    load(R"(<action label="top"><repeat><times>36</times><action>
              <fire><direction type="sequence">10</direction><speed>1</speed><bullet/></fire>
            </action></repeat></action>)");
    step();
    const auto fired = bullets();
    ASSERT_EQ(fired.size(), 36u);
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_FLOAT_EQ(fired[i]->direction_, 10.0f * float(i + 1)) << i;
    }
}

TEST_F(StageTest, SequenceSpeedStartsFromOne) {
    load(R"(<action label="top"><fire><direction type="absolute">0</direction>
              <speed type="sequence">0.5</speed><bullet/></fire>
              <fire><direction type="absolute">0</direction>
              <speed type="sequence">0.5</speed><bullet/></fire></action>)");
    step();
    ASSERT_EQ(bullets().size(), 2u);
    EXPECT_FLOAT_EQ(bullets()[0]->speed_, 1.5f);
    EXPECT_FLOAT_EQ(bullets()[1]->speed_, 2.0f);
}

TEST_F(StageTest, AimWithoutAPlayerAimsAtTheOrigin) {
    StageRunner::Options options;
    options.topX = 320.0f;
    options.topY = 100.0f;
    load(R"(<action label="top"><fire><direction type="aim">0</direction><bullet/></fire></action>)",
         options);
    step();
    ASSERT_EQ(bullets().size(), 1u);
    const double expected = 90.0 + std::atan2(-100.0, -320.0) * 57.29577791868205;
    EXPECT_FLOAT_EQ(bullets()[0]->direction_, static_cast<float>(expected));
}

TEST_F(StageTest, AimTakesThePlayersCentre) {
    StageRunner::Options options;
    options.topX = 100.0f;
    options.topY = 100.0f;
    options.player = std::make_pair(100.0f, 300.0f);
    load(R"(<action label="top"><fire><direction type="aim">0</direction><bullet/></fire></action>)",
         options);
    step();
    ASSERT_EQ(bullets().size(), 1u);
    EXPECT_FLOAT_EQ(bullets()[0]->direction_, 180.0f);
}

TEST_F(StageTest, RelativeDirectionUsesTheFiringObject) {
    load(R"(<action label="top"><changedirection><direction type="absolute">30</direction>
              <term>0</term></changedirection><wait>1</wait>
              <fire><direction type="absolute">100</direction><bullet/></fire>
              <fire><direction type="relative">5</direction><bullet/></fire></action>)");
    step(2);
    ASSERT_EQ(bullets().size(), 2u);
    EXPECT_FLOAT_EQ(bullets()[1]->direction_, top().direction_ + 5.0f);
}

TEST_F(StageTest, BulletRefUsesTheTargetsValuesAndItsOwnParameters) {
    // A direction written in the fire moves into the reference; the target's
    // own direction comes first. The reference's values are the bullet
    // program's $1.
    load(R"(<action label="top">
              <fire><direction type="absolute">45</direction>
                <bulletref label="b"><param>3</param></bulletref></fire>
              <fire><direction type="absolute">45</direction>
                <bulletref label="c"><param>4</param></bulletref></fire>
            </action>
            <bullet label="b"><speed>3</speed>
              <global name="seen">$__seen+$1</global></bullet>
            <bullet label="c"><direction type="absolute">90</direction><speed>4</speed>
              <global name="seen">$__seen+$1</global></bullet>)");
    step();
    ASSERT_EQ(bullets().size(), 2u);
    EXPECT_FLOAT_EQ(bullets()[0]->direction_, 45.0f);
    EXPECT_FLOAT_EQ(bullets()[0]->speed_, 3.0f);
    EXPECT_FLOAT_EQ(bullets()[1]->direction_, 90.0f);
    EXPECT_FLOAT_EQ(bullets()[1]->speed_, 4.0f);
    EXPECT_EQ(global("seen"), 7.0);
}

TEST_F(StageTest, NewBulletIsHiddenUntilItsProgramRuns) {
    load(R"(<action label="top"><fire><bullet><wait>-1</wait></bullet></fire></action>)");
    step();
    ASSERT_EQ(bullets().size(), 1u);
    BulletObject& bullet = *bullets()[0];
    EXPECT_EQ(bullet.objectKind_, 3);
    EXPECT_EQ(bullet.drawLevel_, 25);
    EXPECT_EQ(bullet.isVisible(), 1);
    EXPECT_EQ(bullet.runMainInRevenge_, 1);
}

TEST_F(StageTest, BulletsAreHeldBackWhileTheFramesAfterAMissOrACancelRun) {
    // The frames since a miss and since a bullet cancel against the game
    // variables that hold bullets back after each, as they stand at each
    // fire: a change of either between two fires rules the next.
    FrameCounter clock;
    clock.deathFrame = 5;
    clock.ttcFrame = 5;
    struct Installed {
        explicit Installed(FrameCounter* c) { frameCounter = c; }
        ~Installed() { frameCounter = nullptr; }
    } installed(&clock);
    load(R"(<action label="top"><repeat><times>5</times><action>
              <fire><direction type="absolute">0</direction><bullet/></fire><wait>1</wait>
            </action></repeat><wait>-1</wait></action>)");
    const struct {
        double death;
        double ttc;
        size_t bullets;
    } cases[] = {{0.0, 0.0, 1}, {6.0, 0.0, 1}, {5.0, 6.0, 1}, {5.0, 5.0, 2}, {0.0, 0.0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.death << " " << c.ttc);
        gameInfo->setVarById(NameId::intern("deathnobulletframe"), c.death);
        gameInfo->setVarById(NameId::intern("ttcnobulletframe"), c.ttc);
        step();
        EXPECT_EQ(bullets().size(), c.bullets);
    }
}

TEST_F(StageTest, EnemyChildModesLinkAndTakeTheArea) {
    const struct {
        int child;
        bool linked;
        bool takesArea;
        uint32_t parentMode;
    } cases[] = {{0, false, false, 0u}, {1, true, true, 1u}, {2, true, false, 1u},
                 {3, true, false, 1u}, {5, true, true, 5u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        load("<action label=\"top\"><enemy><child>" + std::to_string(c.child) +
             "</child></enemy><wait>-1</wait></action>");
        top().movableArea_[0] = 7;
        step();
        ASSERT_EQ(enemies().size(), 1u);
        BulletObject& enemy = *enemies()[0];
        EXPECT_EQ(enemy.coldView().parent_ == &top(), c.linked);
        EXPECT_EQ(enemy.movableArea_[0] == 7, c.takesArea);
        EXPECT_EQ(top().coldView().childMode_, c.parentMode);
        runner_.reset();
    }
}

TEST_F(StageTest, EachBulletTakesTheBulletAreaInForceWhenFired) {
    // Two bullets under one area, then the area moves (fractions truncate
    // toward zero), then it comes back.
    load(R"(<action label="top"><bullet/><bullet/>
            <global name="bulletmxmin">-5.9</global><global name="bulletmxmax">1000.7</global>
            <global name="bulletmymin">12.5</global><global name="bulletmymax">-0.5</global>
            <bullet/>
            <global name="bulletmxmin">0</global><global name="bulletmxmax">0</global>
            <global name="bulletmymin">0</global><global name="bulletmymax">0</global>
            <bullet/><wait>-1</wait></action>)");
    step();
    ASSERT_EQ(bullets().size(), 4u);
    const std::array<int32_t, 4> first = {bullets()[0]->movableArea_[0], bullets()[0]->movableArea_[1],
                                          bullets()[0]->movableArea_[2], bullets()[0]->movableArea_[3]};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bullets()[1]->movableArea_[i], first[static_cast<size_t>(i)]) << i;
    }
    const std::array<int32_t, 4> moved = {-5, 1000, 12, 0};
    const std::array<int32_t, 4> zero = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bullets()[2]->movableArea_[i], moved[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(bullets()[3]->movableArea_[i], zero[static_cast<size_t>(i)]) << i;
    }
}

TEST_F(StageTest, BulletTakesItsFlagsVitalAndLinkFromItsOwnValuesElseTheFiresDefaults) {
    const struct {
        const char* fire;
        uint8_t flags;
        int32_t vital;
        bool linked;
    } cases[] = {
        {"<fire><bullet/></fire>", 0x00, -1, false},
        {"<fire><bullet><flag>64</flag><vital>7.9</vital></bullet></fire>", 0x40, 7, false},
        {"<fire><bullet><flag>128</flag></bullet></fire>", 0x80, -1, false},
        {"<fire><bullet><flag>192</flag><vital>-2.5</vital></bullet></fire>", 0xC0, -2, false},
        {"<fire><child>1</child><bullet/></fire>", 0x00, -1, true},
        {"<fire><child>1</child><bullet><child>0</child></bullet></fire>", 0x00, -1, false},
        {"<fire><bullet><child>1</child></bullet></fire>", 0x00, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fire);
        load(std::string("<action label=\"top\">") + c.fire + "<wait>-1</wait></action>");
        step();
        ASSERT_EQ(bullets().size(), 1u);
        const BulletObject& bullet = *bullets()[0];
        EXPECT_EQ(bullet.objectFlags_, c.flags);
        EXPECT_EQ(bullet.getVital(), c.vital);
        EXPECT_EQ(bullet.coldView().parent_ == &top(), c.linked);
        runner_.reset();
    }
}

TEST_F(StageTest, BulletWithChildTwoIsNotLinked) {
    load(R"(<action label="top"><fire><child>2</child><bullet/></fire>
            <fire><child>1</child><bullet/></fire></action>)");
    step();
    ASSERT_EQ(bullets().size(), 2u);
    EXPECT_EQ(bullets()[0]->coldView().parent_, nullptr);
    EXPECT_EQ(bullets()[1]->coldView().parent_, &top());
}

TEST_F(StageTest, CreateDefaultsPlaceTheObjectsBelowIt) {
    load(R"(<action label="top"><create><cx>200</cx><cy>50</cy><vital>30</vital><score>7</score>
              <enemy/><enemy type="bullet"/><enemy type="ground"/></create></action>)");
    step();
    ASSERT_EQ(enemies().size(), 3u);
    for (BulletObject* e : enemies()) {
        EXPECT_FLOAT_EQ(e->cx(), 200.0f);
        EXPECT_FLOAT_EQ(e->cy(), 50.0f);
        EXPECT_EQ(e->getVital(), 30);
        EXPECT_EQ(e->score_, 7);
    }
    EXPECT_EQ(enemies()[0]->objectKind_, 2);
    EXPECT_EQ(enemies()[1]->objectKind_, 6);
    EXPECT_EQ(enemies()[1]->drawLevel_, 25);
    EXPECT_EQ(enemies()[2]->objectKind_, 5);
    EXPECT_EQ(enemies()[2]->fireFlagA_, 1);
}

TEST_F(StageTest, ItemIsClampedIntoTheGameAreaAndBounces) {
    load(R"(<action label="top"><item><flag>2</flag><cx>5000</cx><cy>200</cy></item></action>)");
    gameInfo->setVar("autoitemterm", 40.0);
    step();
    const auto items = listed(*manager().itemmgr_);
    ASSERT_EQ(items.size(), 1u);
    // Placed at the game area's max x (1024), then bounced back to the item
    // box's 992 by its first motion step.
    EXPECT_EQ(gameInfo->maxX_, 1024);
    EXPECT_FLOAT_EQ(items[0]->cx(), 992.0f);
    EXPECT_EQ(items[0]->objectKind_, 11);
    for (uint8_t rule : items[0]->positionProperty_) {
        EXPECT_EQ(rule, kEdgeBounce);
    }
    EXPECT_FLOAT_EQ(items[0]->maxX_, 992.0f);
    EXPECT_FLOAT_EQ(items[0]->minY_, 96.0f);
}

TEST_F(StageTest, ObjectWithPauseTwoGoesToTheCutInList) {
    load(R"(<action label="top"><object><pause>2</pause></object><object/></action>)");
    step();
    ASSERT_EQ(manager().cutinmgr_->count(), 1);
    EXPECT_EQ(listed(*manager().cutinmgr_)[0]->objectKind_, 19);
    EXPECT_EQ(manager().plainobjectmgr_->count(), 2);  // the top object and the plain one
}

TEST_F(StageTest, PlayerCommandMakesTheAimTarget) {
    load(R"(<action label="top"><player><cx>500</cx><cy>400</cy></player>
            <wait>1</wait><fire><direction type="aim">0</direction><bullet/></fire></action>)");
    step(2);
    ASSERT_NE(manager().player_, nullptr);
    EXPECT_EQ(manager().player_->objectKind_, 1);
    ASSERT_EQ(bullets().size(), 1u);
    const double expected = 90.0 + std::atan2(300.0, 180.0) * 57.29577791868205;
    EXPECT_FLOAT_EQ(bullets()[0]->direction_, static_cast<float>(expected));
}

TEST_F(StageTest, StunnedObjectFiresNoShot) {
    load(R"(<action label="top"><shot/><wait>1</wait><shot/></action>)");
    step();
    EXPECT_EQ(manager().shotmgr_->count(), 1);
    top().addFlags(static_cast<int>(object_flags::kStunned));
    step();
    EXPECT_EQ(manager().shotmgr_->count(), 1);
}

TEST_F(StageTest, LaserBulletGoesToItsLaserList) {
    load(R"(<action label="top"><laserbullet><num>10</num><flag>1</flag></laserbullet>
            <global name="after">1</global><wait>-1</wait></action>)");
    step();
    EXPECT_EQ(global("after"), 1.0);
    IntLaserObjectManager& list = laserLists->list(LaserListId::Bullet);
    ASSERT_EQ(list.count(), 1);
    auto* laser = static_cast<LaserObject*>(list.objects()[0]);
    EXPECT_EQ(laser->segmentCount_, 10);
    EXPECT_EQ(laser->trailDelay_, 2);
    EXPECT_EQ(laser->objectKind_, 3);
    EXPECT_EQ(laser->objectFlags_, 0x11);
    EXPECT_EQ(laser->drawLevel_, 25);
}

TEST_F(StageTest, BulletWithoutChildrenRunsNoProgramYetIsShownByItsFirstStep) {
    // The first bullet element has no children, the second a program that
    // waits for ever: both are shown by their first step; only the second
    // keeps a runtime, so the first then moves as a plain row.
    load(R"(<action label="top">
              <fire><direction type="absolute">90</direction><speed>1</speed><bullet/></fire>
              <fire><direction type="absolute">90</direction><speed>1</speed>
                <bullet><action><wait>-1</wait></action></bullet></fire>
              <wait>-1</wait></action>)");
    step();
    ASSERT_EQ(bullets().size(), 2u);
    BulletObject& empty = *bullets()[0];
    BulletObject& programmed = *bullets()[1];
    for (BulletObject* b : {&empty, &programmed}) {
        EXPECT_EQ(b->isVisible(), 1);
        EXPECT_EQ(b->runMainInRevenge_, 1);
        EXPECT_EQ(b->frameCount(), 1);
    }
    EXPECT_EQ(empty.runtime_, nullptr);
    EXPECT_NE(programmed.runtime_, nullptr);
    step();
    EXPECT_TRUE(empty.rowIsPlain());
    EXPECT_FALSE(programmed.rowIsPlain());
    EXPECT_EQ(empty.cx(), programmed.cx());
    EXPECT_EQ(empty.cy(), programmed.cy());
    EXPECT_EQ(empty.frameCount(), 2);
}

TEST_F(StageTest, BulletsWithoutChildrenStepAlikeOnTheKernelAndOnTheirOwnSteps) {
    // Empty bullets fired by the top object (before the bullet list's pass)
    // and by bullets (appended during it), on the list's kernel and on every
    // object's own step: every frame the same bullets in the same order,
    // places, frame counts and visibility.
    const char* document = R"(<action label="top"><repeat><times>12</times><action>
          <fire><direction type="sequence">37</direction><speed>3</speed><bullet/></fire>
          <fire><direction type="sequence">11</direction><speed>1</speed>
            <bullet><action><repeat><times>3</times><action>
              <fire><direction type="sequence">90</direction><speed>2</speed><bullet/></fire>
              <wait>2</wait></action></repeat></action></bullet></fire>
          <wait>1</wait></action></repeat><wait>-1</wait></action>)";
    struct Seen {
        int32_t id, frames, visible;
        float x, y, cx, cy;
        bool operator==(const Seen&) const = default;
    };
    std::vector<std::vector<Seen>> runs[2];
    for (int batch = 0; batch < 2; ++batch) {
        load(document);
        manager().setBatchPass(batch != 0);
        for (int frame = 0; frame < 40; ++frame) {
            step();
            std::vector<Seen> seen;
            for (const BulletObject* b : bullets()) {
                seen.push_back({b->getId(), b->frameCount(), b->isVisible() ? 1 : 0, b->x(), b->y(),
                                b->cx(), b->cy()});
            }
            runs[batch].push_back(std::move(seen));
        }
        if (batch != 0) {
            size_t plain = 0;
            for (const BulletObject* b : bullets()) {
                plain += b->rowIsPlain() ? 1 : 0;
            }
            EXPECT_GT(plain, 10u) << "the kernel ran";
        }
        runner_.reset();
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t f = 0; f < runs[0].size(); ++f) {
        ASSERT_EQ(runs[0][f].size(), runs[1][f].size()) << "frame " << f + 1;
        for (size_t i = 0; i < runs[0][f].size(); ++i) {
            EXPECT_EQ(runs[0][f][i], runs[1][f][i]) << "frame " << f + 1 << " bullet " << i;
        }
    }
}

namespace {

// What a bullet shows of itself frame by frame.
struct Seen {
    int32_t frames, visible;
    float x, y, cx, cy, speed, direction;
    bool operator==(const Seen&) const = default;
};

Seen seenOf(const BulletObject& b) {
    return {b.frameCount(), b.isVisible() ? 1 : 0, b.x(), b.y(), b.cx(), b.cy(), b.speed_,
            b.direction_};
}

}  // namespace

TEST_F(StageTest, BulletFiredByReferenceToAnActionlessBulletIsPlainFromItsFirstStep) {
    // The first reference names a bullet with values only, the second one
    // that keeps its program for ever: the same motion, but only the first
    // carries no runtime and moves as a plain row.
    load(R"(<action label="top">
              <fire><bulletref label="empty"/></fire>
              <fire><bulletref label="kept"/></fire>
              <wait>-1</wait></action>
            <bullet label="empty"><direction type="absolute">120</direction><speed>1.5</speed></bullet>
            <bullet label="kept"><direction type="absolute">120</direction><speed>1.5</speed>
              <action><wait>-1</wait></action></bullet>)");
    step();
    ASSERT_EQ(bullets().size(), 2u);
    BulletObject& empty = *bullets()[0];
    BulletObject& kept = *bullets()[1];
    EXPECT_EQ(empty.runtime_, nullptr);
    EXPECT_NE(kept.runtime_, nullptr);
    EXPECT_EQ(empty.runMainInRevenge_, 1);
    EXPECT_EQ(empty.patternName_, WNameId::intern(L"empty")) << "the reference's label";
    EXPECT_EQ(seenOf(empty), seenOf(kept));
    EXPECT_EQ(empty.isVisible(), 1);
    for (int frame = 2; frame <= 12; ++frame) {
        step();
        EXPECT_TRUE(empty.rowIsPlain()) << "frame " << frame;
        EXPECT_FALSE(kept.rowIsPlain());
        EXPECT_EQ(seenOf(empty), seenOf(kept)) << "frame " << frame;
    }
}

TEST_F(StageTest, AReferenceToAnActionlessBulletStillEvaluatesItsParameters) {
    // The reference's `param` draws a random number whether or not a program
    // takes it: the direction drawn after it is the same either way.
    double drawn[2] = {};
    for (int withProgram = 0; withProgram < 2; ++withProgram) {
        load(std::string(R"(<action label="top">
              <fire><bulletref label="b"><param>$_rand</param></bulletref></fire>
              <fire><direction type="absolute">$_rand*360</direction><bullet/></fire>
              <wait>-1</wait></action>
            <bullet label="b"><speed>1</speed>)") +
             (withProgram != 0 ? "<action><wait>-1</wait></action>" : "") + "</bullet>");
        gameRandom.seed(1234);
        step();
        ASSERT_EQ(bullets().size(), 2u);
        EXPECT_EQ(bullets()[0]->runtime_ == nullptr, withProgram == 0);
        drawn[withProgram] = bullets()[1]->direction_;
        runner_.reset();
    }
    EXPECT_EQ(drawn[0], drawn[1]);
}

TEST_F(StageTest, ABulletWhoseProgramEndedDropsItAndMovesAsBefore) {
    // Both programs start the same speed change; the first then ends, the
    // second waits for ever. The first gives its runtime back when its
    // program ends and moves as a plain row once the change is done; both
    // move alike every frame.
    load(R"(<action label="top">
              <fire><direction type="absolute">200</direction><speed>0.5</speed>
                <bullet><action><changespeed><speed>2.25</speed><term>4</term></changespeed>
                  <wait>1</wait></action></bullet></fire>
              <fire><direction type="absolute">200</direction><speed>0.5</speed>
                <bullet><action><changespeed><speed>2.25</speed><term>4</term></changespeed>
                  <wait>1</wait><wait>-1</wait></action></bullet></fire>
              <wait>-1</wait></action>)");
    step();
    ASSERT_EQ(bullets().size(), 2u);
    BulletObject& ended = *bullets()[0];
    BulletObject& running = *bullets()[1];
    EXPECT_NE(ended.runtime_, nullptr) << "still waiting";
    for (int frame = 2; frame <= 16; ++frame) {
        step();
        EXPECT_EQ(ended.runtime_ == nullptr, frame >= 2) << "frame " << frame;
        EXPECT_EQ(ended.rowIsPlain(), frame >= 4) << "frame " << frame;
        EXPECT_NE(running.runtime_, nullptr);
        EXPECT_FALSE(running.rowIsPlain());
        EXPECT_EQ(seenOf(ended), seenOf(running)) << "frame " << frame;
    }
}

TEST_F(StageTest, AnEndedProgramThatLeftFiringDefaultsKeepsItsRuntime) {
    // A program started again in the runtime it has (a bullet turned into
    // an item) finds the defaults its `fire` left; a new runtime would not.
    // Without defaults, the ended runtime goes.
    load(R"(<action label="top">
              <fire><direction type="absolute">90</direction><speed>1</speed>
                <bullet><action><fire/></action></bullet></fire>
              <fire><direction type="absolute">90</direction><speed>1</speed>
                <bullet><action><changedirection><direction type="absolute">45</direction><term>0</term>
                  </changedirection></action></bullet></fire>
              <wait>-1</wait></action>)");
    step(3);
    ASSERT_EQ(bullets().size(), 2u);
    ASSERT_NE(bullets()[0]->runtime_, nullptr);
    const auto& runtime = *static_cast<const ExBulletML_Runtime*>(bullets()[0]->runtime_);
    EXPECT_EQ(runtime.node_, nullptr) << "ended";
    EXPECT_NE(runtime.defaults_.dirKind, 0) << "the kinds `fire` leaves";
    EXPECT_FALSE(bullets()[0]->rowIsPlain());
    EXPECT_EQ(bullets()[1]->runtime_, nullptr);
}

// A bullet keeps what few objects use (the second and M shapes, hooks,
// images past the first, clicks, locals) in a block of its own, made only
// when something sets one of them: bullets that take a first shape and
// change speed make none, the one that sets an M shape makes one, and
// every bullet still answers the defaults of what it did not set.
TEST_F(StageTest, OnlyABulletThatSetsARarePartMakesItsColdBlock) {
    load(R"(<action label="top"><repeat><times>50</times><action>
              <fire><direction type="sequence">7.2</direction><speed>1</speed>
                <bullet><action><collision type="circle"><radius>3</radius></collision>
                  <changespeed><speed>2</speed><term>4</term></changespeed></action></bullet></fire>
            </action></repeat>
            <fire><direction type="absolute">0</direction><speed>1</speed>
              <bullet><action><mcollision type="circle"><radius>5</radius></mcollision>
              </action></bullet></fire></action>)");
    step(3);
    const auto fired = bullets();
    ASSERT_EQ(fired.size(), 51u);
    for (size_t i = 0; i + 1 < fired.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(fired[i]->hasCold());
        EXPECT_EQ(fired[i]->collision_.radius, 3.0f);
        EXPECT_EQ(fired[i]->coldView().mcollision_.radius, 0.0f);
        EXPECT_EQ(fired[i]->coldView().clickShapeId_, kShapeCircle);
        EXPECT_EQ(fired[i]->coldView().imgDirMode_, 1536);
        EXPECT_TRUE(fired[i]->hasMotion()) << "its speed is changing";
    }
    const BulletObject& shaped = *fired.back();
    EXPECT_FALSE(shaped.hasMotion());
    ASSERT_TRUE(shaped.hasCold());
    EXPECT_EQ(shaped.coldView().mcollision_.radius, 5.0f);
    EXPECT_EQ(ObjectCold::kDefaults.mcollision_.radius, 0.0f) << "the defaults stay untouched";
}
