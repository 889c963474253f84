// A reference image of the sprite pass on the device: the demo textures
// (DXT5 with mips, DXT1 with one-bit alpha, a keyed BMP, a PNG with alpha)
// through every drawn blend kind including the subtractive one, layers in
// both halves, a rotated sprite, corner colours and a laser trail.
//
// MAROVIN_WRITE_REFERENCES=1 writes the image instead of comparing (renew it
// only with a commit that says why).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/core/archive_manager.h"
#include "Src/core/archive_packer.h"
#include "Src/objects/game_object.h"
#include "Src/render/texture.h"
#include "Src/runtime/game_info.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "platform/gfx/png_file.h"
#include "shared/system_info.h"
#include "tests/core/archive_test_support.h"
#include "tests/render/render_test_support.h"
#include "tests/render/texture_pack_fixture.h"
#include "tests/support/reference_image.h"
#include "tools/image_diff.h"
#include "tools/texture_gen.h"

namespace {

using namespace platform::gfx;

constexpr uint32_t kSize = 256;

class SpriteImage : public render_test::TexturePackFixture {
protected:
    void SetUp() override {
        TexturePackFixture::SetUp();
        previousInfo_ = gameInfo;
        gameInfo = &game_;
        sprites_ = std::make_unique<SpriteManagerManager>();
        lasers_ = std::make_unique<LaserSpriteManagerManager>();
        sprites_->lasers_ = lasers_.get();
    }
    void TearDown() override {
        sprites_.reset();
        lasers_.reset();
        gameInfo = previousInfo_;
        TexturePackFixture::TearDown();
    }

    Sprite* sprite(const char* image, float x, float y, float size, int layer, int kind) {
        auto batch = sprites_->getOrCreateManager(image);
        Sprite* s = batch->createSprite(size, size, 0, 0, 1, 1);
        s->setScreenX(x);
        s->setScreenY(y);
        s->setLayer(static_cast<uint8_t>(layer));
        s->setImgState(static_cast<uint8_t>(kind));
        return s;
    }

    void buildScene() {
        // Layer 5: a row of bullets, then the blend kinds over a band of
        // enemies (normal, mask-add, add, normal-x, subtractive).
        for (int i = 0; i < 4; ++i) {
            sprite("bullet.dds", 8.0f + 36.0f * static_cast<float>(i), 8, 32, 5, 1);
        }
        const int kinds[] = {1, 2, 4, 7, 9};
        for (int i = 0; i < 5; ++i) {
            const float x = 8.0f + 48.0f * static_cast<float>(i);
            sprite("enemy.bmp", x, 56, 40, 4, 1);
            sprite("bullet.dds", x + 8, 64, 40, 5, kinds[i]);
        }
        // Layer 60: a rotated enemy and a ring with four corner colours.
        Sprite* turned = sprite("enemy.bmp", 24, 120, 64, 60, 1);
        turned->setGeometry(0x618);
        turned->setAngle(30.0f);
        Sprite* ring = sprite("ring.png", 120, 112, 96, 60, 1);
        ring->setCornerColor(255, 255, 64, 64, 1);
        ring->setCornerColor(255, 64, 255, 64, 2);
        ring->setCornerColor(255, 64, 64, 255, 4);
        ring->setCornerColor(128, 255, 255, 255, 8);
        // Level 40: a laser trail swinging across the bottom.
        LaserSprite* beam = lasers_->createLaserSprite("laser.dds", 16, 232, 12, 12, 0, 0, 64, 16,
                                                       2, 8);
        beam->drawLevel_ = 40;
        beam->imgState_ = 4;
        beam->setVisible(1);
        for (int step = 0; step < 24; ++step) {
            beam->headX_ = 16.0f + 10.0f * static_cast<float>(step);
            beam->headY_ = 232.0f - 24.0f * std::sin(static_cast<float>(step) * 0.35f);
            beam->stepGeometry();
        }
    }

    std::vector<uint32_t> drawFrame() {
        Device& d = *object_->device();
        d.beginScene();
        object_->setFullViewport();
        d.clear(nullptr, clear::kTarget | clear::kZBuffer, 0xFF506070u, 1.0f, 0);
        sprites_->resetQuadOffset();
        lasers_->resetQuadOffset();
        sprites_->update();
        sprites_->drawLayersLow();
        sprites_->drawLayersHigh();
        d.endScene();
        std::vector<uint32_t> full;
        EXPECT_EQ(d.readBackBuffer(full), S_OK);
        const uint32_t width = d.presentParameters().backBufferWidth;
        std::vector<uint32_t> image;
        for (uint32_t y = 0; y < kSize; ++y) {
            image.insert(image.end(), full.begin() + y * width, full.begin() + y * width + kSize);
        }
        return image;
    }

    void expectReference(const char* name, const std::vector<uint32_t>& image) {
        test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/" + name,
                                           vellis_tools::Image{kSize, kSize, image});
    }

    GameInfo game_;
    GameInfo* previousInfo_ = nullptr;
    std::unique_ptr<SpriteManagerManager> sprites_;
    std::unique_ptr<LaserSpriteManagerManager> lasers_;
};

TEST_F(SpriteImage, LayersKindsRotationCornerColoursAndALaser) {
    buildScene();
    const std::vector<uint32_t> image = drawFrame();
    // The last batch drawn (layer 60, highest id) is the render manager's
    // current texture.
    EXPECT_EQ(object_->currentTexture_, sprites_->getOrCreateManager("ring.png")->getId());
    expectReference("sprite_pass.png", image);
}

// A truncated image in the pack: the batch gets no texture, draws nothing
// and the frame goes on.
TEST_F(SpriteImage, BrokenImageDrawsNothingAndTheFrameGoesOn) {
    Sprite* s = sprite("broken.dds", 0, 0, 32, 1, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sprites_->getOrCreateManager("broken.dds")->getTexture(), nullptr);
    const std::vector<uint32_t> image = drawFrame();
    EXPECT_EQ(image[static_cast<size_t>(10) * kSize + 10] & 0xFFFFFFu, 0x506070u);
}

// The collision displays of the debug setting, made through the sprite
// manager as the game's object host makes them.
class DisplayHost final : public ObjectHost {
public:
    explicit DisplayHost(SpriteManagerManager& sprites) : sprites_(sprites) {}
    ObjectImage* createCollisionView(float width, float height, float left, float top, float right,
                                     float bottom, NameId image) override {
        return sprites_.createCollisionDisplay(width, height, left, top, right, bottom, image);
    }

private:
    SpriteManagerManager& sprites_;
};

// One object of each shape kind with its display, over a grey ground: half
// red discs and rectangles on layer 37, the sync one turned.
TEST_F(SpriteImage, CollisionDisplaysOfEachShapeKind) {
    SystemInfo info;
    info.collisionDisplay_ = 1;
    SystemInfo* previousInfo = systemInfo;
    systemInfo = &info;
    DisplayHost host(*sprites_);
    setObjectHost(&host);
    struct Shape {
        float cx, cy;
        int32_t id;
        float a, b, c, d;
    };
    const Shape shapes[] = {
        {48, 48, kShapeCircle, 0, 0, 30, 0},
        {176, 48, kShapeRect, -50, -20, 50, 20},
        {64, 176, kShapeSync, -40, -15, 40, 15},
        {176, 140, kShapeSyncEdge, -20, 0, 20, 90},
    };
    std::vector<std::unique_ptr<GameObject>> objects;
    for (const Shape& shape : shapes) {
        objects.push_back(std::make_unique<GameObject>());
        GameObject& o = *objects.back();
        o.setRawCx(shape.cx);
        o.setRawCy(shape.cy);
        o.setCollision(shape.id, shape.a, shape.b, shape.c, shape.d);
        auto* display = dynamic_cast<Sprite*>(o.coldView().collisionView_);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->layer(), 37);
        for (const SpriteVertex& corner : display->corners()) {
            EXPECT_EQ(corner.diffuse, 0x80FF0000u);
        }
    }
    objects[2]->coldView().collisionView_->setAngle(30.0f);
    const std::vector<uint32_t> image = drawFrame();
    setObjectHost(nullptr);
    systemInfo = previousInfo;
    expectReference("collision_displays.png", image);
}

}  // namespace
