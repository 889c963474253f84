// Objects that follow the player, run through the stage's logic step: they
// move by how far the player went in the step, not by where it is.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/runtime/stage_fixture.h"

namespace {

constexpr const char* kFollower =
    R"(<action label="top"><definedaction type="synctoplayerx"/>)"
    R"(<definedaction type="synctoplayery"/><wait>1000</wait></action>)";

}  // namespace

TEST_F(StageTest, FollowersMoveByThePlayersStepInTheStagesLogicStep) {
    struct Case {
        const char* name;
        float speed, direction;  // the player's own motion in its update
    };
    const Case cases[] = {{"still player", 0.0f, 0.0f},
                          {"player moving right", 3.0f, 90.0f},
                          {"player moving up and left", 4.0f, 315.0f}};
    for (const Case& c : cases) {
        StageRunner::Options options;
        options.topX = 320.0f;
        options.topY = 100.0f;
        options.player = std::make_pair(512.0f, 500.0f);
        load(kFollower, options);
        BulletObject* player = manager().player_;
        ASSERT_NE(player, nullptr);
        step();  // the top action sets the follow flags
        // The player is listed before the follower, so it moves first in
        // each update, as the game's player does.
        player->setSpeed(c.speed);
        player->setDirection(c.direction);
        const float playerStartX = player->cx();
        const float playerStartY = player->cy();
        const float startX = top().cx();
        const float startY = top().cy();
        for (int i = 1; i <= 4; ++i) {
            step();
            ASSERT_EQ(top().isVanished(), 0) << c.name << " step " << i;
            EXPECT_NEAR(top().cx(), startX + (player->cx() - playerStartX), 1e-3)
                << c.name << " step " << i;
            EXPECT_NEAR(top().cy(), startY + (player->cy() - playerStartY), 1e-3)
                << c.name << " step " << i;
        }
        if (c.speed != 0.0f) {
            EXPECT_GT(std::abs(player->cx() - playerStartX), 8.0f) << c.name;
        }
    }
}
