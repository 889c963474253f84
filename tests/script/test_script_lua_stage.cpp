// The flow of the scripted demo stage (stage_lua.xml with stage.lua) on the
// stage runner: the player, the waves of drones cleared by their key, the
// boss with its guards, and the guards' revenge at the boss's death. The
// document's replay commands and script loading are the game's; here the
// runner loads stage.lua itself.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "Src/script/xtal_manager.h"
#include "tests/runtime/stage_fixture.h"

namespace {

class LuaStageFlowTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        std::string error;
        std::optional<std::string> text = readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_lua.xml", &error);
        ASSERT_TRUE(text.has_value()) << error;
        // The game-only lines: replay commands and the script load.
        *text = std::regex_replace(*text, std::regex("<system>.*?</system>|<loadxtal>.*?</loadxtal>"), "");
        std::ifstream in(std::string(MAROVIN_DEMO_SCRIPT_DIR) + "/../../xtal/ver1.00/stage.lua");
        const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(script.empty());
        runner_ = std::make_unique<StageRunner>(StageRunner::Options{});
        runner_->loadScripts({{"stage.lua", script}});
        ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
        ASSERT_TRUE(runner_->start("top", &error)) << error;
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

TEST_F(LuaStageFlowTest, WavesComeAndGoAndTheBossesGuardsTakeRevenge) {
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
    to(1142);
    const std::vector<BulletObject*> guards = enemies();
    ASSERT_EQ(guards.size(), 4u) << "the boss is gone, its guards remain";
    for (BulletObject* guard : guards) {
        EXPECT_TRUE(guard->isInRevenge());
        EXPECT_EQ(guard->speed_, 3.0f);
    }
    to(1262);
    EXPECT_TRUE(enemies().empty());
    EXPECT_TRUE(lastScriptErrorText.empty()) << lastScriptErrorText;
}

}  // namespace
