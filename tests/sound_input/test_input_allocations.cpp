// A full input step allocates nothing from the heap: the devices keep fixed
// tables, the replay writer's queue is reserved, and the queries only read.

#include <gtest/gtest.h>

#include "tests/sound_input/input_fixture.h"
#include "tests/sound_input/input_step.h"
#include "tests/support/allocation_counter.h"

TEST_F(InputManagerTest, AFullInputStepAllocatesNothing) {
    input_.addPad("pad");
    writeData("keyboardconfig.dat", {200, 208, 203, 205, 44, 45, 46, 29, 47, 30, 1, 0, 0, 0, 0, 0});
    DInputManager& m = start();
    ASSERT_EQ(m.selectedDevice_, 1);
    long sum = 0;
    const long before = test_support::heapAllocationCount();
    for (int frame = 0; frame < 2000; ++frame) {
        input_.key(44, frame % 3 == 0);
        input_.button(0, 2, frame % 5 == 0);
        input_.mouse.wheel = 120;
        gameInfo->paused_ = frame % 100 < 10 ? 1 : 0;
        sum += runInputStep(m);
    }
    EXPECT_EQ(test_support::heapAllocationCount() - before, 0);
    EXPECT_NE(sum, 0);
    EXPECT_EQ(m.replayWriter_->masks().size(), 1799u);
}
