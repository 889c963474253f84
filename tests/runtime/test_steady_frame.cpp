// A steady frame of a busy stage allocates nothing from the heap: objects,
// runtimes and parameter blocks come from their pools, the runtime stacks
// live in the runtime's block, objects keep their locals inline, the click
// table and the collision boxes keep their storage, and every list keeps
// its storage.

#include <gtest/gtest.h>

#include "tests/runtime/stage_fixture.h"
#include "tests/support/allocation_counter.h"

TEST_F(StageTest, SteadyFramesOfTheDemoStageAllocateNothing) {
    ASSERT_NO_FATAL_FAILURE(loadDemoStage());
    std::string error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    // The boss's endless pattern: bullets are made and vanish every frame.
    step(1800);
    const long before = test_support::heapAllocationCount();
    step(600);
    EXPECT_EQ(test_support::heapAllocationCount() - before, 0);
    EXPECT_GT(manager().bulletmgr_->count(), 100);
}

TEST_F(StageTest, SteadyFramesOfTheBattleStageWithCollisionsAllocateNothing) {
    // The whole logic step of the game: the mouse step's click-table refill,
    // the object update and the collision passes, with shots, enemies,
    // bullets turned into items and a menu.
    std::string error;
    const std::optional<std::string> text =
        readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_battle.xml", &error);
    ASSERT_TRUE(text.has_value()) << error;
    StageRunner::Options options;
    options.collisions = true;
    runner_ = std::make_unique<StageRunner>(options);
    ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    // Three waves have come and gone: every list and pool holds the storage
    // the stage needs.
    step(1800);
    const long before = test_support::heapAllocationCount();
    step(600);
    EXPECT_EQ(test_support::heapAllocationCount() - before, 0);
    EXPECT_GT(runner_->tally().itemsCollected + runner_->tally().defeats, 0);
}
