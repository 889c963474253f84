// A steady frame of a busy stage allocates nothing from the heap: objects,
// runtimes and parameter blocks come from their pools, the runtime stacks
// live in the runtime's block, objects keep their locals inline, the click
// table and the collision boxes keep their storage, and every list keeps
// its storage.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/runtime/stage_fixture.h"

namespace {
std::atomic<long> heapAllocations{0};
}  // namespace

// Every plain form is replaced, so that each pair of new and delete matches
// (the aligned forms keep the library's own pair).
namespace {
void* countedAllocation(std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST_F(StageTest, SteadyFramesOfTheDemoStageAllocateNothing) {
    std::string error;
    const std::optional<std::string> text =
        readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_demo.xml", &error);
    ASSERT_TRUE(text.has_value()) << error;
    StageRunner::Options options;
    options.player = std::make_pair(512.0f, 500.0f);
    runner_ = std::make_unique<StageRunner>(options);
    ASSERT_TRUE(runner_->loadDocument(*text, &error)) << error;
    ASSERT_TRUE(runner_->start("top", &error)) << error;
    // The boss's endless pattern: bullets are made and vanish every frame.
    step(1800);
    const long before = heapAllocations.load();
    step(600);
    EXPECT_EQ(heapAllocations.load() - before, 0);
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
    const long before = heapAllocations.load();
    step(600);
    EXPECT_EQ(heapAllocations.load() - before, 0);
    EXPECT_GT(runner_->tally().itemsCollected + runner_->tally().defeats, 0);
}
