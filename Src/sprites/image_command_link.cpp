/*
 * Carries out the image commands by handing them to the global manager that owns the kind of image
 * asked for. The pointers are tested at each call: with a manager missing, the makers answer null,
 * preloadTexture answers false, and the particle and render target commands do nothing. Most
 * makers only forward their arguments, while createBlankImage puts together a text texture, an
 * unnamed batch and a sprite itself. Nothing here stores or deletes the images it returns.
 */
#include "Src/sprites/image_command_link.h"

#include "Src/render/d3d_object.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/sprite_particle.h"
#include "Src/sprites/text_texture.h"

namespace {

constexpr int kTextLayer = 91;
constexpr int32_t kDefaultFontSize = 24;

}  // namespace

ObjectImage* SpriteImageCommands::createSprite(float width, float height, float sx, float sy,
                                               float ex, float ey, NameId image) {
    if (spriteManagerManager == nullptr) {
        return nullptr;
    }
    return spriteManagerManager->createSprite(width, height, sx, sy, ex, ey, image);
}

ObjectImage* SpriteImageCommands::createCircle(float width, float height, float sx, float sy,
                                               float ex, float ey, NameId image,
                                               int32_t segments) {
    if (spriteCircleManagerManager == nullptr) {
        return nullptr;
    }
    return spriteCircleManagerManager->createCircle(width, height, sx, sy, ex, ey, image,
                                                    segments);
}

ObjectImage* SpriteImageCommands::createRing(float outer, float inner, float sx, float sy,
                                             float ex, float ey, NameId image, int32_t segments) {
    if (spriteRingManagerManager == nullptr) {
        return nullptr;
    }
    return spriteRingManagerManager->createRing(outer, inner, sx, sy, ex, ey, image, segments);
}

LaserSprite* SpriteImageCommands::createLaserSprite(const std::string& image, float x, float y,
                                                    float headWidth, float width, float left,
                                                    float top, float texWidth, float texHeight,
                                                    int32_t trailDelay, int32_t segments) {
    if (laserSpriteManagerManager == nullptr) {
        return nullptr;
    }
    return laserSpriteManagerManager->createLaserSprite(image, x, y, headWidth, width, left, top,
                                                        texWidth, texHeight, trailDelay, segments);
}

// Sprites asked for under one name share a batch: the name index is tried first, and only a miss
// makes a new batch under that name. Unlike getOrCreateImageBatch, this sets no texture on the new
// batch.
ObjectImage* SpriteImageCommands::createBatchSprite(NameId name) {
    if (spriteManagerManager == nullptr) {
        return nullptr;
    }
    SpriteManagerManager::Ptr batch = spriteManagerManager->findByNameId(name);
    if (batch == nullptr) {
        batch = spriteManagerManager->create(name);
    }
    return batch->createSpriteDefault();
}

// A text texture of its own in a removable batch: the batch is dropped once
// its sprite is gone, and the texture with it. Surfaces get no font; a copy
// of an image that shows no text mirrors nothing.
ObjectImage* SpriteImageCommands::createBlankImage(BlankImage kind, float width, float height,
                                                   int32_t textureWidth, int32_t textureHeight,
                                                   ObjectImage* copySource, bool pauseText) {
    // Both managers are tested before anything is built, so a missing one leaves no texture
    // registered without a sprite.
    if (spriteManagerManager == nullptr || textureManager == nullptr) {
        return nullptr;
    }
    auto texture = std::make_shared<TextTexture>();
    textureManager->assignId(texture);
    textureManager->add(texture);
    texture->create(static_cast<uint32_t>(textureWidth), static_cast<uint32_t>(textureHeight),
                    platform::gfx::Format::A8R8G8B8);
    if (kind != BlankImage::Surface) {
        // The text area is the shown size, not the texture size; the texture rectangle given to
        // the sprite below cuts off the unused rest.
        texture->setTextSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        texture->setFont(kDefaultFontSize, 0);
    }
    if (kind == BlankImage::Copy) {
        // A null source, or an image that is not a Sprite, fails the cast. The blank image is
        // still made then, only without a source to mirror.
        if (const auto* source = dynamic_cast<const Sprite*>(copySource)) {
            texture->setDupSource(source->getTexture());
        }
        texture->setName("shadow");
    }
    texture->textMode_ = pauseText ? 1 : 0;
    SpriteManagerManager::Ptr batch = spriteManagerManager->createUnnamed();
    batch->setTextTexture(texture);
    // The rectangle ends at the used share of the texture, so that texels are not stretched: 300 x
    // 40 in a 512 x 64 texture ends at 0.5859375 and 0.625. Both texture sizes must be non-zero.
    Sprite* sprite = batch->createSprite(width, height, 0.0f, 0.0f,
                                         width / static_cast<float>(textureWidth),
                                         height / static_cast<float>(textureHeight));
    if (sprite == nullptr) {
        return nullptr;
    }
    sprite->setTexture(texture);
    sprite->setScreenX(0.0f);
    sprite->setScreenY(0.0f);
    sprite->setLayer(kTextLayer);
    return sprite;
}

// Callers must expect null: the image may be no Sprite at all, or textTextureOf may find no text
// texture on it.
TextImage* SpriteImageCommands::textOf(ObjectImage& image) {
    const auto* sprite = dynamic_cast<const Sprite*>(&image);
    return sprite != nullptr ? textTextureOf(*sprite) : nullptr;
}

bool SpriteImageCommands::preloadTexture(const std::string& name) {
    return textureManager != nullptr && textureManager->getTextureDefault(name) != nullptr;
}

void SpriteImageCommands::setupParticles(int32_t group, int32_t velocityMode, int32_t capacity,
                                         int32_t layer, float width, float height,
                                         NameId image) {
    if (spriteParticleManager == nullptr) {
        return;
    }
    SpriteParticleGroup& particles = spriteParticleManager->getGroup(group);
    particles.setup(velocityMode, capacity);
    // Without a texture manager the group still gets its mode, capacity, size and layer, with a
    // null texture.
    particles.setTexture(width, height,
                         textureManager != nullptr ? textureManager->getTextureDefault(image.text())
                             : nullptr);
    particles.layer_ = layer;
}

void SpriteImageCommands::emitParticle(int32_t group, float x, float y, float a, float b,
                                       int32_t life) {
    if (spriteParticleManager != nullptr) {
        spriteParticleManager->getGroup(group).emit(x, y, a, b, life);
    }
}

void SpriteImageCommands::setRenderTargetColor(int32_t target, int32_t a, int32_t r, int32_t g,
                                               int32_t b, uint8_t blendKind) {
    // A missing device object, target or preview sprite ends the command before anything is
    // written, so the target's stored colour and its sprite's colour are set together or not at
    // all.
    RenderTarget* renderTarget = d3dObject != nullptr ? d3dObject->getRenderTarget(target) : nullptr;
    if (renderTarget == nullptr || renderTarget->previewSprite() == nullptr) {
        return;
    }
    Sprite& preview = *renderTarget->previewSprite();
    preview.setColor(a, r, g, b);
    // Kept on the target as well, in the same order a, r, g, b, so that the colour and blend kind
    // can be read back without asking the sprite.
    renderTarget->previewColour_ = {a, r, g, b};
    renderTarget->previewBlendKind_ = blendKind;
    preview.setImgState(blendKind);
}
