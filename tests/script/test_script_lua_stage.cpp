// The flow of the scripted demo stage (stage_lua.xml with stage.lua and the
// pilot of pilot.lua) on the stage runner: the player, the waves of drones
// cleared by their key, the boss with its guards, which stays until it is
// down, the guards' revenge at the boss's death and the stage's end; the
// difficulty (the rank the new game sets) changes the waves and the boss.
// The document's replay commands and script loading are the game's; here
// the runner loads the scripts itself.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "Src/script/xtal_manager.h"
#include "tests/runtime/stage_fixture.h"

namespace {

class LuaStageFlowTest : public StageTest {
protected:
    // Loads and starts the stage at the rank a new game of that
    // difficulty sets (0 Normal, 300 Hard, 600 Expert).
    void startAtRank(int32_t rank) {
        std::string error;
        std::optional<std::string> text = readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_lua.xml", &error);
        ASSERT_TRUE(text.has_value()) << error;
        // The game-only lines: replay commands and the script load.
        *text = std::regex_replace(*text, std::regex("<system>.*?</system>|<loadxtal>.*?</loadxtal>"), "");
        runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
        runner_->loadScripts({{"pilot.lua", script("pilot.lua")}, {"stage.lua", script("stage.lua")}});
        ASSERT_NE(gameInfo, nullptr);
        gameInfo->rank_ = rank;
        ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
        ASSERT_TRUE(runner_->start("top", &error)) << error;
    }

    static std::string script(const std::string& name) {
        std::ifstream in(std::string(MAROVIN_DEMO_SCRIPT_DIR) + "/../../xtal/ver1.00/" + name);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(text.empty()) << name;
        return text;
    }

    // Steps on to the frame.
    void to(int frame) {
        while (runner_->frame() < frame) {
            step();
        }
    }
    std::vector<BulletObject*> ofKind(IntBulletObjectManager& list, uint8_t kind) const {
        std::vector<BulletObject*> out;
        for (BulletObject* o : listed(list)) {
            if (o->objectKind_ == kind && o->isVanished() == 0) {
                out.push_back(o);
            }
        }
        return out;
    }
};

TEST_F(LuaStageFlowTest, WavesComeAndGoAndTheBossStaysUntilItIsDown) {
    ASSERT_NO_FATAL_FAILURE(startAtRank(0));
    to(2);
    ASSERT_NE(manager().player_, nullptr);
    EXPECT_EQ(manager().player_->cx(), 512.0f);
    to(62);
    EXPECT_EQ(enemies().size(), 5u);
    to(150);
    EXPECT_GT(bullets().size(), 5u) << "the drones' fans";
    to(302);
    EXPECT_GE(enemies().size(), 10u) << "the third wave came; the first is leaving";
    to(482);
    EXPECT_TRUE(enemies().empty()) << "TargetVanish cleared the drones";
    to(632);
    ASSERT_EQ(enemies().size(), 5u);
    BulletObject* boss = enemies().front();
    EXPECT_EQ(boss->coldView().children_.size(), 4u);
    for (BulletObject* guard : boss->coldView().children_) {
        EXPECT_FALSE(guard->isInRevenge());
        EXPECT_NE(guard->coldView().revengeFunc_, nullptr);
    }
    to(1800);
    ASSERT_EQ(enemies().size(), 5u) << "no timer sends the boss away";
    EXPECT_EQ(global("bossdown"), 0.0);
    EXPECT_EQ(global("stageend"), 0.0);
    boss->setFlags(static_cast<int>(object_flags::kRevenge));  // its vital is gone
    to(1803);
    EXPECT_EQ(global("bossdown"), 1.0);
    std::vector<BulletObject*> guards = enemies();
    std::erase(guards, boss);  // bursting, it goes a little later
    ASSERT_EQ(guards.size(), 4u);
    for (BulletObject* guard : guards) {
        EXPECT_TRUE(guard->isInRevenge());
        EXPECT_EQ(guard->speed_, 3.0f);
    }
    to(1930);
    EXPECT_TRUE(enemies().empty());
    EXPECT_EQ(global("stageend"), 1.0) << "the boss's defeat ends the stage";
    EXPECT_TRUE(lastScriptErrorText.empty()) << lastScriptErrorText;
}

// Each difficulty brings more drones, tougher enemies and more bullets.
TEST_F(LuaStageFlowTest, TheDifficultyChangesTheWavesAndTheBoss) {
    struct Case {
        int32_t rank;
        size_t drones;
        int32_t bossVital;
    } cases[] = {{0, 5, 300}, {300, 7, 400}, {600, 7, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(startAtRank(c.rank));
        to(62);
        EXPECT_EQ(enemies().size(), c.drones);
        to(632);
        ASSERT_FALSE(enemies().empty());
        EXPECT_EQ(enemies().front()->vital_, c.bossVital);
        EXPECT_TRUE(lastScriptErrorText.empty()) << lastScriptErrorText;
    }
}

}  // namespace
