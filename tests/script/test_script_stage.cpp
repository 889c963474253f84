// The battle demo played by the stage runner with the game's scripts: the
// damage formulas are the Lua ones that init.xml names.

#include <gtest/gtest.h>

#include <cstdio>

#include "Src/script/xtal_manager.h"
#include "tests/runtime/stage_fixture.h"

namespace {

std::string resultLine(const StageRunner& runner) {
    char line[128];
    std::snprintf(line, sizeof line, "score %llu items %lld defeats %lld",
                  static_cast<unsigned long long>(runner.score()),
                  static_cast<long long>(runner.tally().itemsCollected),
                  static_cast<long long>(runner.tally().defeats));
    return line;
}

class ScriptStageTest : public StageTest {
protected:
    // Plays the stage; the state hash of every frame goes into `hashes`.
    void play(bool withScripts, int frames, std::vector<uint64_t>* hashes = nullptr) {
        std::string error;
        const std::optional<std::string> text =
            readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_battle.xml", &error);
        ASSERT_TRUE(text.has_value()) << error;
        StageRunner::Options options;
        options.collisions = true;
        runner_ = std::make_unique<StageRunner>(options);
        if (withScripts) {
            const std::optional<ScriptSources> scripts = readFolderScripts(MAROVIN_DEMO_SCRIPT_DIR, &error);
            ASSERT_TRUE(scripts.has_value()) << error;
            ASSERT_EQ(scripts->size(), 4u);
            EXPECT_EQ(scripts->front().first, "battle.lua");
            EXPECT_EQ((*scripts)[1].first, "scenes.lua");
            EXPECT_EQ((*scripts)[2].first, "party.lua");
            EXPECT_EQ(scripts->back().first, "pilot.lua");
            runner_->loadScripts(*scripts);
        }
        ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
        ASSERT_TRUE(runner_->start("top", &error)) << error;
        for (int f = 0; f < frames; ++f) {
            step();
            if (hashes != nullptr) {
                hashes->push_back(runner_->stateHash());
            }
        }
    }
};

TEST_F(ScriptStageTest, TheBattleWithTheGamesScriptsEndsWithThePinnedLine) {
    play(true, 3600);
    EXPECT_EQ(resultLine(*runner_), "score 1080 items 48 defeats 6");
    EXPECT_TRUE(lastScriptErrorText.empty()) << lastScriptErrorText;
}

TEST_F(ScriptStageTest, TheLuaFormulasChangeThePlayFromTheStandIn) {
    // Twice the vital per shot: a target falls after 3 shots instead of 5,
    // so the frames in between differ (the end state does not: every wave
    // has left by then).
    std::vector<uint64_t> standIn;
    std::vector<uint64_t> scripted;
    play(false, 600, &standIn);
    play(true, 600, &scripted);
    EXPECT_NE(standIn, scripted);
    EXPECT_EQ(standIn.front(), scripted.front());
}

TEST(ScriptNames, TheConfigurationNamesItsScriptsInOrder) {
    EXPECT_EQ(scriptNamesOf("<gml><xbmlconfig><xtalfile> a.lua </xtalfile><exefile>s.xml</exefile>"
                            "<xtalfile>b.lua</xtalfile><xtalfile></xtalfile></xbmlconfig></gml>"),
              (std::vector<std::string>{"a.lua", "b.lua"}));
    EXPECT_TRUE(scriptNamesOf("<gml><xtalfile>cut").empty());
}

}  // namespace
