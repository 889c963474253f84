// The image commands' target over the real sprite batches: blank images and
// their texture rectangles, batch sprites by name, colours kept by an alpha
// change.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/render/texture.h"
#include "Src/sprites/image_command_link.h"
#include "Src/sprites/sprite_manager.h"
#include "tests/sprites/recording_quad_stream.h"

namespace {

class ImageLink : public ::testing::Test {
protected:
    ImageLink() {
        textureManager = new TextureManager();
        spriteManagerManager = new SpriteManagerManager(
            std::make_unique<sprite_test::RecordingQuadStream>(&calls_, false));
    }
    ~ImageLink() override {
        delete spriteManagerManager;
        spriteManagerManager = nullptr;
        delete textureManager;
        textureManager = nullptr;
    }

    std::vector<sprite_test::Call> calls_;
    SpriteImageCommands link_;
};

// Text images get a power-of-two texture; the sprite shows the part the
// asked size covers, at layer 91 from the top-left corner.
TEST_F(ImageLink, BlankImagesShowTheirPartOfTheTexture) {
    auto* sprite = static_cast<Sprite*>(
        link_.createBlankImage(BlankImage::Text, 300, 20, 512, 32, nullptr, false));
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->uWidth(), 300.0f / 512.0f);
    EXPECT_FLOAT_EQ(sprite->vHeight(), 20.0f / 32.0f);
    EXPECT_EQ(sprite->layer(), 91);
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getTexture()->imageInfo().width, 512u);
}

// A known batch name shares that batch (and its texture); an unknown one
// makes an empty batch of that name.
TEST_F(ImageLink, BatchSpritesByName) {
    SpriteManagerManager::Ptr known = spriteManagerManager->create(NameId::intern("ball.dds"));
    link_.createBatchSprite(NameId::intern("ball.dds"));
    EXPECT_EQ(known->sprites().size(), 1u);
    const size_t before = spriteManagerManager->count();
    link_.createBatchSprite(NameId::intern("nothing.dds"));
    EXPECT_EQ(spriteManagerManager->count(), before + 1);
    SpriteManagerManager::Ptr made = spriteManagerManager->findByNameId(NameId::intern("nothing.dds"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTexture(), nullptr);
    EXPECT_EQ(made->sprites().size(), 1u);
}

TEST_F(ImageLink, AnAlphaChangeKeepsRedGreenBlue) {
    spriteManagerManager->create(NameId::intern("x.dds"));
    ObjectImage* sprite = link_.createSprite(10, 10, 0, 0, 1, 1, NameId::intern("x.dds"));
    ASSERT_NE(sprite, nullptr);
    sprite->setColor(200, 10, 20, 30);
    sprite->setAlpha(7);
    const auto& s = static_cast<const Sprite&>(*sprite);
    EXPECT_EQ(s.corners()[0].diffuse, 0x070A141Eu);
    sprite->changeAlpha(0, 1);
    sprite->updateColor();
    EXPECT_EQ(s.corners()[3].diffuse, 0x000A141Eu);
}

}  // namespace
