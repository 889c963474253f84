// A full input step allocates nothing from the heap: the devices keep fixed
// tables, the replay writer's queue is reserved, and the queries only read.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/sound_input/input_fixture.h"
#include "tests/sound_input/input_step.h"

namespace {
std::atomic<long> heapAllocations{0};

void* countedAllocation(std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every plain form is replaced, so that each pair of new and delete matches.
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

TEST_F(InputManagerTest, AFullInputStepAllocatesNothing) {
    input_.addPad("pad");
    writeData("keyboardconfig.dat", {200, 208, 203, 205, 44, 45, 46, 29, 47, 30, 1});
    DInputManager& m = start();
    ASSERT_EQ(m.selectedDevice_, 1);
    long sum = 0;
    const long before = heapAllocations.load();
    for (int frame = 0; frame < 2000; ++frame) {
        input_.key(44, frame % 3 == 0);
        input_.button(0, 2, frame % 5 == 0);
        input_.mouse.wheel = 120;
        gameInfo->paused_ = frame % 100 < 10 ? 1 : 0;
        sum += runInputStep(m);
    }
    EXPECT_EQ(heapAllocations.load() - before, 0);
    EXPECT_NE(sum, 0);
    EXPECT_EQ(m.replayWriter_->masks().size(), 1799u);
}
