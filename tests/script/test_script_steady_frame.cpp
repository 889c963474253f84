// A steady frame of the battle demo with the game's scripts allocates
// nothing in the script runtime: the damage formulas are resolved once and
// called with numbers only.

#include <gtest/gtest.h>

#include "Src/objects/damage.h"
#include "Src/script/xtal_manager.h"
#include "tests/runtime/stage_fixture.h"

namespace {

TEST_F(StageTest, SteadyBattleFramesAllocateNothingInTheScriptRuntime) {
    std::string error;
    const std::optional<std::string> text =
        readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_battle.xml", &error);
    ASSERT_TRUE(text.has_value()) << error;
    const std::optional<ScriptSources> scripts = readFolderScripts(MAROVIN_DEMO_SCRIPT_DIR, &error);
    ASSERT_TRUE(scripts.has_value()) << error;
    StageRunner::Options options;
    options.collisions = true;
    runner_ = std::make_unique<StageRunner>(options);
    runner_->loadScripts(*scripts);
    ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    ASSERT_NE(xtalManager, nullptr);
    step(600);  // the first hits resolve the formulas
    const uint64_t calls = damage::scriptCalls();
    const uint64_t before = xtalManager->runtime().allocationCount();
    step(3000);
    EXPECT_GT(damage::scriptCalls(), calls) << "the formulas ran in the window";
    EXPECT_EQ(xtalManager->runtime().allocationCount(), before);
}

}  // namespace
