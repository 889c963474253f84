// A steady frame of the effects allocates nothing: updates, restarts of
// repeating effects, removal of none, vertex writing and the draws of the
// sprite layers and the mesh pass.

#include <gtest/gtest.h>

#include "platform/gfx/device.h"
#include "tests/effects/bm_test_support.h"
#include "tests/support/allocation_counter.h"

namespace {

class EffectsHotPath : public effect_test::BMFixture {};

TEST_F(EffectsHotPath, SteadyFramesAllocateNothing) {
    const wchar_t* names[] = {L"hit_burst", L"ring_wave", L"trail", L"sparks3d"};
    for (int i = 0; i < 24; ++i) {
        BMEffect* effect = manager_->createEffect(names[i % 4]);
        ASSERT_NE(effect, nullptr);
        effect->repeat_ = 1;
        effect->threeD_ = i % 4 == 3 ? 1 : 0;
        effect->setLayer(i % 3 == 0 ? 60 : 5);
    }
    platform::gfx::Device& device = *object_->device();
    auto frame = [&] {
        for (BMEffect* effect : manager_->effects()) {
            effect->update();
        }
        manager_->removeFinishedEffects();
        device.beginScene();
        manager_->resetWriteOffset();
        manager_->drawLayer(5);
        manager_->drawLayer(60);
        manager_->draw3DEffects();
        device.endScene();
    };
    for (int i = 0; i < 5; ++i) {
        frame();  // the device builds its programs
    }
    const long before = test_support::heapAllocationCount();
    for (int i = 0; i < 130; ++i) {  // through every effect's end and restart
        frame();
    }
    EXPECT_EQ(test_support::heapAllocationCount() - before, 0);
    EXPECT_EQ(manager_->effects().size(), 24u);
}

}  // namespace

namespace {

// Bursts as hits make them in play: effects made, run to their end and
// removed, again and again, each burst's files unloaded with its last
// effect and loaded again by the next. Once a burst has run, the next
// allocates nothing: the files and models are loaded again from the bytes
// kept for the scene, the names they enter are known to the tables, and the
// blocks of effects, files, textures and models come back from the ones that
// went.
TEST_F(EffectsHotPath, RepeatedBurstsAllocateNothing) {
    const std::wstring names[] = {L"hit_burst", L"ring_wave", L"trail", L"sparks3d"};
    auto burst = [&] {
        for (int i = 0; i < 8; ++i) {
            BMEffect* effect = manager_->createEffect(names[i % 4]);
            ASSERT_NE(effect, nullptr);
        }
        for (BMEffect* effect : manager_->effects()) {
            effect->setFinished();
        }
        manager_->removeFinishedEffects();
        ASSERT_TRUE(manager_->effects().empty());
    };
    burst();  // loads the files and grows the lists
    ASSERT_EQ(manager_->cachedBinary(L"sparks3d"), nullptr);  // unloaded with its last effect
    const long before = test_support::heapAllocationCount();
    for (int i = 0; i < 20; ++i) {
        burst();
    }
    EXPECT_EQ(test_support::heapAllocationCount() - before, 0);
}

}  // namespace
