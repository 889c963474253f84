/*
 * Forwards the frame pipeline's sprite calls to two global managers, testing the pointer it needs
 * at each call, so the view holds no state of its own. Batch calls follow a path: findBatch or
 * createUnnamedBatch yields a batch, setBatchImage gives it a name and texture, and createSprite
 * adds sprites to it. The setters work straight on the batch or sprite passed in and need no
 * manager.
 */
#include "Src/sprites/sprite_pass_view.h"

#include "Src/sprites/laser_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"

// Each manager has its own test, so either offset is reset even when the other manager is absent.
void SpriteManagerPassView::resetWriteOffsets() {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->resetQuadOffset();
    }
    if (laserSpriteManagerManager != nullptr) {
        laserSpriteManagerManager->resetQuadOffset();
    }
}

void SpriteManagerPassView::bindBuffers() {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->bindBuffers();
    }
}

// True means only that a manager was there to take the quad; false lets the caller see that
// nothing was passed on.
bool SpriteManagerPassView::drawQuad(const SpriteVertex* corners) {
    if (spriteManagerManager == nullptr) {
        return false;
    }
    spriteManagerManager->drawQuad(corners);
    return true;
}

void SpriteManagerPassView::update() {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->update();
    }
}

void SpriteManagerPassView::refreshTextImages(bool alt) {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->refreshTextImages(alt);
    }
}

void SpriteManagerPassView::drawLayersLow() {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->drawLayersLow();
    }
}

void SpriteManagerPassView::drawLayersHigh() {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->drawLayersHigh();
    }
}

uint32_t SpriteManagerPassView::totalSpriteCount() const {
    return spriteManagerManager != nullptr
               ? static_cast<uint32_t>(spriteManagerManager->totalSpriteCount())
               : 0;
}

// Null can mean that no manager exists, so test the result before passing it by reference to
// setBatchImage or createSprite.
std::shared_ptr<SpriteManager> SpriteManagerPassView::findBatch(NameId image) {
    return spriteManagerManager != nullptr ? spriteManagerManager->findManagerByName(image)
                                           : nullptr;
}

std::shared_ptr<SpriteManager> SpriteManagerPassView::createUnnamedBatch() {
    return spriteManagerManager != nullptr ? spriteManagerManager->createUnnamed() : nullptr;
}

void SpriteManagerPassView::setBatchImage(SpriteManager& batch, NameId image,
                                          const std::shared_ptr<Texture>& texture) {
    batch.setNameId(image);
    batch.setTexture(texture);
}

// The last four arguments are the same for each sprite made here; anything that differs is set
// afterwards through the setSprite calls.
Sprite* SpriteManagerPassView::createSprite(SpriteManager& batch, float w, float h) {
    return batch.createSprite(w, h, 0, 0, 1, 1);
}

// The id is read before the manager acts, and the batch is not touched here afterwards.
void SpriteManagerPassView::removeBatchById(SpriteManager& batch) {
    if (spriteManagerManager != nullptr) {
        spriteManagerManager->removeById(batch.getId());
    }
}

void SpriteManagerPassView::setSpriteLayer(Sprite& sprite, int32_t layer) {
    sprite.setLayer(layer);
}

void SpriteManagerPassView::setSpritePosition(Sprite& sprite, float x, float y) {
    sprite.setScreenX(x);
    sprite.setScreenY(y);
}

void SpriteManagerPassView::setSpriteSize(Sprite& sprite, float w, float h) {
    sprite.setSize(w, h);
}

void SpriteManagerPassView::setSpriteUV(Sprite& sprite, float u0, float v0, float u1, float v1) {
    sprite.setUV(u0, v0, u1, v1);
}

void SpriteManagerPassView::setSpriteVisible(Sprite& sprite, int32_t visible) {
    sprite.setVisible(visible);
}

void SpriteManagerPassView::setSpriteColor(Sprite& sprite, int32_t a, int32_t r, int32_t g,
                                           int32_t b) {
    sprite.setColor(a, r, g, b);
}

void SpriteManagerPassView::setSpriteImgState(Sprite& sprite, uint8_t state) {
    sprite.setImgState(state);
}

void SpriteManagerPassView::vanishSprite(Sprite& sprite) { sprite.setVanish(1); }

// Built on the first call; later calls return the same object, so callers may keep the reference.
SpriteManagerPassView& spriteManagerPassView() {
    static SpriteManagerPassView view;
    return view;
}
