// A steady frame of 500 scripted objects, each calling its hook and three
// engine functions, allocates nothing: neither the heap nor the script
// runtime's allocator.

#include <gtest/gtest.h>

#include "tests/runtime/stage_fixture.h"
#include "tests/script/scripted_objects_scene.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST_F(StageTest, FiveHundredScriptedObjectsRunASteadyFrameWithoutAllocating) {
    ScriptedObjectsScene scene;
    scene.populate(500);
    ASSERT_EQ(scene.objectCount(), 501);
    for (int i = 0; i < 60; ++i) {
        scene.step();  // the local variable tables and the lists reach their size
    }
    const long heap = test_support::heapAllocationCount();
    const uint64_t lua = xtalManager->runtime().allocationCount();
    for (int i = 0; i < 300; ++i) {
        scene.step();
    }
    EXPECT_EQ(test_support::heapAllocationCount(), heap);
    EXPECT_EQ(xtalManager->runtime().allocationCount(), lua);
    // The hooks ran in the window: every object aged one per frame.
    EXPECT_EQ(scene.objectCount(), 501);
    BulletObject* first = scene.runner().objects().plainobjectmgr_->objects()[1];
    EXPECT_EQ(first->getLocalVar(NameId::intern("age")), 360.0);
}

}  // namespace
