// A game frame with effects on objects: effects made through
// BMManager::createEffect and attached to objects, stepped by the objects'
// moves, finished when an object vanishes and removed before the frame, drawn
// by the sprite pass's layers and the mesh pass's hook.
//
// MAROVIN_WRITE_REFERENCES=1 writes the image instead of comparing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/render/frame_passes.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "platform/gfx/device.h"
#include "tests/effects/bm_test_support.h"
#include "tests/support/reference_image.h"

namespace {

class BMGameFrame : public effect_test::BMFixture {
protected:
    void TearDown() override {
        framePasses.effects = nullptr;
        BMFixture::TearDown();
    }
};

TEST_F(BMGameFrame, EffectsOnObjectsPlayWithTheirObjectsAndDrawInTheFrame) {
    SpriteManagerManager sprites;
    StageSpriteLayers layers(sprites.stream());
    sprites.extras_ = &layers;
    framePasses.effects = &bmPassView();
    struct Attached {
        const wchar_t* effect;
        int level;
        bool threeD;
    };
    const Attached attached[] = {
        {L"ring_wave", 60, false}, {L"trail", 5, false}, {L"sparks3d", 5, true}, {L"hit_burst", 5, false}};
    std::vector<std::unique_ptr<BulletObject>> objects;
    for (const Attached& a : attached) {
        auto object = std::make_unique<BulletObject>();
        object->setEffect(bmManager->createEffect(a.effect));
        object->setDrawLevel(a.level);
        static_cast<BMEffect*>(object->effect_)->threeD_ = a.threeD ? 1 : 0;
        objects.push_back(std::move(object));
    }
    for (int frame = 1; frame <= 30; ++frame) {
        if (frame == 20) {
            // The hit's owner vanishes and, as the bullet lists do, is deleted
            // within the step: its effect is finished and goes before the
            // next frame.
            objects[3]->setVanish(1);
            objects.pop_back();
        }
        for (auto& object : objects) {
            object->move();
        }
        effectMiddlewarePass().removeFinishedEffects();
    }
    ASSERT_EQ(manager_->effects().size(), 3u);
    // The vanished hit's effect is gone; its file stays for sparks3d, which
    // lists it as a child.
    EXPECT_EQ(manager_->cachedBinary(L"hit_burst")->refCount(), 1);
    EXPECT_EQ(manager_->effects()[0]->layer_, 60);
    EXPECT_EQ(manager_->effects()[0]->instance()->currentTime(), 30 << 16);

    platform::gfx::Device& device = *object_->device();
    device.beginScene();
    object_->setFullViewport();
    device.clear(nullptr, platform::gfx::clear::kTarget | platform::gfx::clear::kZBuffer, 0xFF203040u,
                 1.0f, 0);
    effectMiddlewarePass().resetWriteOffset();
    sprites.resetQuadOffset();
    sprites.update();
    effectMiddlewarePass().draw3DEffects();
    sprites.drawLayersLow();
    sprites.drawLayersHigh();
    device.endScene();
    std::vector<uint32_t> full;
    ASSERT_EQ(device.readBackBuffer(full), S_OK);
    const uint32_t width = device.presentParameters().backBufferWidth;
    std::vector<uint32_t> image;
    for (uint32_t y = 0; y < 576; ++y) {
        image.insert(image.end(), full.begin() + y * width, full.begin() + y * width + 1024);
    }
    test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/game_frame.png",
                                       vellis_tools::Image{1024, 576, image});
    objects.clear();
}

}  // namespace
