// A game frame with effects on objects: effects made through
// BMManager::createEffect and attached to objects (the test's own, and those
// of the demo stage as its document makes them), stepped by the objects'
// moves, finished when an object vanishes and removed before the frame, drawn
// by the sprite pass's layers and the mesh pass's hook. Effects draw from
// their own generators, so the stage plays exactly as without them.
//
// MAROVIN_WRITE_REFERENCES=1 writes the image instead of comparing.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/render/frame_passes.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/stage_sprite_layers.h"
#include "platform/gfx/device.h"
#include "tests/effects/bm_test_support.h"
#include "tests/support/reference_image.h"
#include "tools/stage_runner.h"

namespace {

class BMGameFrame : public effect_test::BMFixture {
protected:
    void TearDown() override {
        framePasses.effects = nullptr;
        BMFixture::TearDown();
    }

    // One drawn frame (the 3-D effects, then the sprite layers low and
    // high, over a dark clear) against the reference image `name`.
    void expectFrame(SpriteManagerManager& sprites, const std::string& name) {
        platform::gfx::Device& device = *object_->device();
        device.beginScene();
        object_->setFullViewport();
        device.clear(nullptr, platform::gfx::clear::kTarget | platform::gfx::clear::kZBuffer,
                     0xFF203040u, 1.0f, 0);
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
            image.insert(image.end(), full.begin() + y * width,
                         full.begin() + y * width + 1024);
        }
        test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/" + name,
                                           vellis_tools::Image{1024, 576, image});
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
        static_cast<BMEffect*>(object->coldView().effect_)->threeD_ = a.threeD ? 1 : 0;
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

    expectFrame(sprites, "game_frame.png");
    objects.clear();
}

// The demo stage as its document plays it, with a player at the bottom:
// at frame 120 its first wave's enemies, at frame 560 the later waves'
// enemies and its top object carry the demo effects (2-D on layers 5 and
// 60, the sparks in 3-D). The first wave leaves (vanishes) before frame 600 and
// finishes its effects, which go before the next frame; the others draw in
// the frame. The stage's hash is the one it reaches without effects.
TEST_F(BMGameFrame, EffectsOnTheDemoStageObjectsPlayWithThemAndLeaveThePlayAlone) {
    std::string error;
    const std::optional<std::string> document =
        readFolderDocument(MAROVIN_DEMO_SCRIPT_DIR, "stage_demo.xml", &error);
    ASSERT_TRUE(document.has_value()) << error;
    StageRunner::Options options;
    options.player = std::make_pair(512.0f, 500.0f);
    constexpr int kFirstWave = 120;
    constexpr int kSecondWave = 560;
    constexpr int kFrames = 600;
    size_t attached = 0;
    const auto play = [&](bool withEffects, StageRunner& runner) {
        ASSERT_TRUE(runner.loadDocument(*document, &error, "stage_demo.xml")) << error;
        ASSERT_TRUE(runner.start("top", &error)) << error;
        for (int frame = 1; frame <= kFrames; ++frame) {
            runner.step();
            if (withEffects) {
                effectMiddlewarePass().removeFinishedEffects();
            }
            if (!withEffects || (frame != kFirstWave && frame != kSecondWave)) {
                continue;
            }
            // The enemies without an effect: the wave that came since.
            const wchar_t* names[] = {L"hit_burst", L"trail", L"sparks3d"};
            size_t n = 0;
            for (BulletObject* enemy : runner.objects().enemymgr_->objects()) {
                if (enemy != nullptr && enemy->coldView().effect_ == nullptr) {
                    enemy->setDrawLevel(5);
                    enemy->setEffect(bmManager->createEffect(names[n % 3]));
                    static_cast<BMEffect*>(enemy->coldView().effect_)->threeD_ = n % 3 == 2 ? 1 : 0;
                    ++n;
                }
            }
            ASSERT_GE(n, 3u) << "new enemies at frame " << frame;
            attached += n;
            if (frame == kSecondWave) {
                runner.topObject()->setDrawLevel(60);
                runner.topObject()->setEffect(bmManager->createEffect(L"ring_wave"));
                ++attached;
            }
        }
    };
    uint64_t plainHash = 0;
    {
        StageRunner plain(options);
        play(false, plain);
        plainHash = plain.stateHash();
    }

    SpriteManagerManager sprites;
    StageSpriteLayers layers(sprites.stream());
    sprites.extras_ = &layers;
    framePasses.effects = &bmPassView();
    {
        StageRunner runner(options);
        play(true, runner);
        EXPECT_EQ(runner.stateHash(), plainHash);
        // The first wave went and took its effects with it.
        EXPECT_LT(manager_->effects().size(), attached);
        EXPECT_GE(manager_->effects().size(), 4u);
        expectFrame(sprites, "demo_stage_frame.png");
    }
    // The stage's end finishes the rest.
    effectMiddlewarePass().removeFinishedEffects();
    EXPECT_TRUE(manager_->effects().empty());
}

}  // namespace
