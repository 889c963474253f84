// A steady frame of 500 scripted objects, each calling its hook and three
// engine functions, allocates nothing: neither the heap nor the script
// runtime's allocator.

#include <gtest/gtest.h>

#include <string>

#include "platform/script/script_runtime.h"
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

namespace {

int boxedProbes[8];

void boxedProbe(platform::script::NativeCall& call, void*) {
    call.returnObject(&boxedProbes[static_cast<int>(call.number(1))],
                      call.runtime().findClass("Boxed"));
}

// The first engine objects a fresh runtime hands to its scripts take nothing
// from the heap: the box table's room and nodes were made with the runtime.
TEST(FirstObjectsBoxed, TakeNothingFromTheHeap) {
    platform::script::Runtime runtime;
    platform::script::ClassInfo info;
    info.name = "Boxed";
    runtime.defineClass(info);
    runtime.defineFunction("Boxed", boxedProbe, nullptr);
    std::string error;
    const platform::script::ScriptRef warm = runtime.compile("local x = 1", "warm", error);
    const platform::script::ScriptRef code = runtime.compile(
        "boxes = {}\nfor i = 0, 7 do boxes[i] = Boxed(i) end\nsame = Boxed(3) == boxes[3]",
        "boxed", error);
    ASSERT_FALSE(code.empty()) << error;
    ASSERT_TRUE(runtime.call(warm, {}).ok);
    const long heap = test_support::heapAllocationCount();
    ASSERT_TRUE(runtime.call(code, {}).ok);
    EXPECT_EQ(test_support::heapAllocationCount(), heap);
    EXPECT_EQ(runtime.text(runtime.global("same")), "true");
}

}  // namespace
