#pragma once
// The frame pipeline's view of the sprite pass (SpritePassView, declared by
// the rendering core) over the global sprite and laser managers. Start-up
// installs it in framePasses.sprites; without the managers every call does
// nothing. Main thread only.

#include "Src/render/frame_passes.h"

class SpriteManagerPassView final : public SpritePassView {
public:
    void resetWriteOffsets() override;
    void bindBuffers() override;
    bool drawQuad(const SpriteVertex* corners) override;
    void update() override;
    void refreshTextImages(bool alt) override;
    void drawLayersLow() override;
    void drawLayersHigh() override;
    uint32_t totalSpriteCount() const override;

    std::shared_ptr<SpriteManager> findBatch(NameId image) override;
    std::shared_ptr<SpriteManager> createUnnamedBatch() override;
    void setBatchImage(SpriteManager& batch, NameId image,
                       const std::shared_ptr<Texture>& texture) override;
    Sprite* createSprite(SpriteManager& batch, float w, float h) override;
    void removeBatchById(SpriteManager& batch) override;
    void setSpriteLayer(Sprite& sprite, int32_t layer) override;
    void setSpritePosition(Sprite& sprite, float x, float y) override;
    void setSpriteSize(Sprite& sprite, float w, float h) override;
    void setSpriteUV(Sprite& sprite, float u0, float v0, float u1, float v1) override;
    void setSpriteVisible(Sprite& sprite, int32_t visible) override;
    void setSpriteColor(Sprite& sprite, int32_t a, int32_t r, int32_t g, int32_t b) override;
    void setSpriteImgState(Sprite& sprite, uint8_t state) override;
    void vanishSprite(Sprite& sprite) override;
};

// The one view start-up installs.
SpriteManagerPassView& spriteManagerPassView();
