#pragma once
// The image commands' target (ImageCommandTarget of the runtime) over the
// sprite batches, the circle and ring collections, the laser sprite layers,
// the sprite particles, the texture manager and the render targets. Each
// operation reads the managers' global pointers at its call and answers like
// an absent manager (nothing made) while one is missing. Main thread only.

#include "Src/runtime/image_commands.h"

class SpriteImageCommands final : public ImageCommandTarget {
public:
    ObjectImage* createSprite(float width, float height, float sx, float sy, float ex, float ey,
                              NameId image) override;
    ObjectImage* createCircle(float width, float height, float sx, float sy, float ex, float ey,
                              NameId image, int32_t segments) override;
    ObjectImage* createRing(float outer, float inner, float sx, float sy, float ex, float ey,
                            NameId image, int32_t segments) override;
    LaserSprite* createLaserSprite(const std::string& image, float x, float y, float headWidth,
                                   float width, float left, float top, float texWidth,
                                   float texHeight, int32_t trailDelay, int32_t segments) override;
    ObjectImage* createBatchSprite(NameId name) override;
    ObjectImage* createBlankImage(BlankImage kind, float width, float height,
                                  int32_t textureWidth, int32_t textureHeight,
                                  ObjectImage* copySource, bool pauseText) override;
    TextImage* textOf(ObjectImage& image) override;
    bool preloadTexture(const std::string& name) override;
    void setupParticles(int32_t group, int32_t velocityMode, int32_t capacity, int32_t layer,
                        float width, float height, NameId image) override;
    void emitParticle(int32_t group, float x, float y, float a, float b, int32_t life) override;
    void setRenderTargetColor(int32_t target, int32_t a, int32_t r, int32_t g, int32_t b,
                              uint8_t blendKind) override;
};
