// The battle demo of the content folder (stage_battle.xml), played for a
// minute of game time with the collision passes on: a player that moves and
// shoots, enemy waves with aimed bullets, bullets turned into items that the
// player collects, and a menu whose cursor the stage moves. The final state
// hash is pinned (debug and release must agree); score, items and defeats
// are checked against what the document's numbers give.

#include <gtest/gtest.h>

#include <cstdio>

#include "Src/objects/selectable_object.h"
#include "tests/runtime/stage_fixture.h"

namespace {

// The document's numbers (see the comment at its top).
constexpr int kWaves = 6;
constexpr int kGunnersPerWave = 2;
constexpr int kBulletsPerGunner = 4;
constexpr int kShotPeriod = 6;       // frames between two shots
constexpr int kShotDamage = 1;       // a shot's vital
constexpr int kTargetVital = 5;
constexpr int kTargetLaneFrames = 240;  // standing in the lane at y 100
constexpr int kTargetScore = 100;
constexpr int kArmouredCount = 3;
constexpr int kArmouredVital = 1000;
constexpr int kArmouredLaneFrames = 48;  // radius 20 + shot 4, both sides, at speed 1
constexpr int kItemScore = 10;

}  // namespace

TEST_F(StageTest, BattleStageDefeatsCollectsAndScoresAsTheDocumentSays) {
    std::string error;
    const std::optional<std::string> text =
        readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_battle.xml", &error);
    ASSERT_TRUE(text.has_value()) << error;
    StageRunner::Options options;
    options.collisions = true;  // the player comes from the document
    runner_ = std::make_unique<StageRunner>(options);
    ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    int mostItems = 0;
    int mostShots = 0;
    for (int f = 0; f < 3600; ++f) {
        step();
        mostItems = std::max(mostItems, manager().itemmgr_->count());
        mostShots = std::max(mostShots, manager().shotmgr_->count());
    }
    ASSERT_NE(manager().player_, nullptr);
    EXPECT_EQ(manager().player_->objectKind_, 1);

    // Defeats, derived from the vitals: a target stands in the lane for 240
    // frames and meets a shot every 6, 40 shots against a vital of 5, so
    // every target falls; an armoured enemy crosses the lane in 48 frames,
    // at most 9 shots against a vital of 1000, so none does; the gunners
    // stay 300 pixels beside the lane and are never hit.
    const int shotsOnTarget = kTargetLaneFrames / kShotPeriod * kShotDamage;
    const int shotsOnArmoured = (kArmouredLaneFrames / kShotPeriod + 1) * kShotDamage;
    const int expectedDefeats = (shotsOnTarget >= kTargetVital ? kWaves : 0) +
                                (shotsOnArmoured >= kArmouredVital ? kArmouredCount : 0);
    EXPECT_EQ(runner_->tally().defeats, expectedDefeats);
    EXPECT_EQ(expectedDefeats, 6);

    // Items: every bullet is converted 15 to 30 frames after it is fired (at
    // most 90 pixels from its gunner, 300 or more from the player), so none
    // hits the player or leaves the screen first, and every converted item
    // flies to the player and is collected.
    const int expectedItems = kWaves * kGunnersPerWave * kBulletsPerGunner;
    EXPECT_EQ(runner_->tally().itemsCollected, expectedItems);
    EXPECT_EQ(mostItems, kGunnersPerWave * kBulletsPerGunner);
    EXPECT_EQ(gameInfo->getVar("misscount"), 0.0) << "no bullet reached the player";

    // Score at rate 1: the defeated targets and the collected items.
    EXPECT_EQ(runner_->score(),
              uint64_t(expectedDefeats) * kTargetScore + uint64_t(expectedItems) * kItemScore);

    // The menu: three entries and a cursor that the stage moves to rows 1,
    // 2, 1, 2, 1, 2; each move onto another row runs that entry's selected
    // program once, and each program counts itself.
    SelectableObjectManager& menu = *manager().selectmgr_;
    EXPECT_EQ(menu.count(), 4);
    EXPECT_EQ(menu.cursorY_, 2);
    EXPECT_EQ(global("menuselections"), 6.0);

    EXPECT_GT(mostShots, 5);
    EXPECT_EQ(manager().enemymgr_->count(), 0) << "every wave has left";
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(runner_->stateHash()));
    EXPECT_STREQ(hash, "f9a408110638da66");
}

TEST_F(StageTest, BattleStageWithoutCollisionsDefeatsAndCollectsNothing) {
    std::string error;
    const std::optional<std::string> text =
        readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_battle.xml", &error);
    ASSERT_TRUE(text.has_value()) << error;
    runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
    ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    step(600);
    EXPECT_EQ(runner_->tally().defeats, 0);
    EXPECT_EQ(runner_->tally().itemsCollected, 0);
    EXPECT_EQ(runner_->score(), 0u);
}

// A player hit that takes the tension below 0 starts the game over: the
// "_gameover" system variable reads 1 and the pause is no longer allowed,
// so that a stage can end its play. A hit that leaves tension at 0 or more
// starts nothing.
TEST_F(StageTest, APlayerHitBelowZeroTensionStartsTheGameOver) {
    struct Case {
        const char* tension;
        double gameOver;
        int32_t pauseEnabled;
    };
    for (const Case c : {Case{"2", 0.0, 1}, Case{"0", 1.0, 0}}) {
        runner_.reset();  // one stage (and its game state) at a time
        StageRunner::Options options;
        options.collisions = true;
        options.topX = 512.0f;
        options.topY = 100.0f;
        load(std::string(R"(
            <player label="p"><cx>512</cx><cy>400</cy><direction type="absolute">0</direction>
              <speed>0</speed><collision type="circle"><radius>4</radius></collision>
              <wait>-1</wait></player>
            <action label="top">
              <sysvar name="tension">)") + c.tension + R"(</sysvar>
              <playerref label="p"/>
              <fire><direction type="absolute">180</direction><speed>6</speed>
                <bullet><collision type="circle"><radius>4</radius></collision></bullet></fire>
              <wait>90</wait>
              <global name="over">$_gameover</global>
              <wait>-1</wait>
            </action>)",
             options);
        step(120);
        EXPECT_EQ(global("over"), c.gameOver) << c.tension;
        EXPECT_EQ(gameInfo->gameOver_, c.gameOver != 0.0 ? 1 : 0) << c.tension;
        EXPECT_EQ(gameInfo->pauseEnabled_, c.pauseEnabled) << c.tension;
    }
}
