// The documents' render words on the device with the real sprite batches:
// "fulldrawon" and "fulldrawoff" move render target 1's preview over the
// whole screen and back into its corner.

#include <gtest/gtest.h>

#include <memory>

#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/scene_command_link.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_pass_view.h"
#include "tests/render/texture_pack_fixture.h"

namespace {

// Puts real sprite and laser managers behind the globals that the render code reads, and restores
// the former values afterwards. The words under test find the preview sprite through the render
// target on object_.
class RenderWords : public render_test::TexturePackFixture {
protected:
    void SetUp() override {
        TexturePackFixture::SetUp();
        sprites_ = std::make_unique<SpriteManagerManager>();
        lasers_ = std::make_unique<LaserSpriteManagerManager>();
        // A plain pointer, not ownership: lasers_ has to outlive sprites_, which is why TearDown
        // resets sprites_ first.
        sprites_->lasers_ = lasers_.get();
        previousManager_ = spriteManagerManager;
        spriteManagerManager = sprites_.get();
        previousPass_ = framePasses.sprites;
        framePasses.sprites = &spriteManagerPassView();
    }
    void TearDown() override {
        // The target has a preview sprite, so it is released while the sprite manager is still
        // installed and alive.
        object_->releaseRenderTargets();
        framePasses.sprites = previousPass_;
        spriteManagerManager = previousManager_;
        sprites_.reset();
        lasers_.reset();
        TexturePackFixture::TearDown();
    }

    std::unique_ptr<SpriteManagerManager> sprites_;
    std::unique_ptr<LaserSpriteManagerManager> lasers_;

private:
    SpriteManagerManager* previousManager_ = nullptr;
    SpritePassView* previousPass_ = nullptr;
};

// Without render target 1 the words only set the projection again.
TEST_F(RenderWords, FullDrawMovesTargetOnesPreview) {
    RenderLink link;
    link.setFullDraw(1);
    ASSERT_EQ(object_->createRenderTarget(1, 128, 128, kRenderTargetEffect,
                                          platform::gfx::Format::A8R8G8B8,
                                          platform::gfx::Format::D16, 1),
              S_OK);
    RenderTarget& target = *object_->getRenderTarget(1);
    ASSERT_NE(target.previewSprite(), nullptr);
    // One reference serves all the cases, so they check that the same sprite is moved and resized.
    const Sprite& preview = *target.previewSprite();
    struct Case {
        int32_t on;
        float x, width, height;
    };
    // On fills the 1024 by 576 screen from x = 0; off gives 500 by 600 at x = 150. Neither size
    // follows from the 128 by 128 target. The second "on" shows that going back to the corner does
    // not spoil the next switch.
    for (const Case c : {Case{1, 0.0f, 1024.0f, 576.0f},
                         Case{0, 150.0f, 500.0f, 600.0f},
                         Case{1, 0.0f, 1024.0f, 576.0f}}) {
        SCOPED_TRACE(c.on);
        link.setFullDraw(c.on);
        EXPECT_EQ(target.fullDrawMode_, c.on);
        EXPECT_FLOAT_EQ(preview.x(), c.x);
        EXPECT_FLOAT_EQ(preview.width(), c.width);
        EXPECT_FLOAT_EQ(preview.height(), c.height);
    }
    // The last case leaves full drawing on, so it is switched off before the fixture takes the
    // target down.
    link.setFullDraw(0);
}

}  // namespace
