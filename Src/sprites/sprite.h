#pragma once
// Sprite: one textured, coloured screen-space quad, and SpriteAllocator: the
// pool its blocks come from.
//
// A sprite belongs to the batch (SpriteManager) whose list holds it; objects,
// image commands and scripts hold plain pointers and give a sprite up by
// setting its vanish flag, and the batch deletes it at its next bucket pass.
// Deleting a sprite hands its block back to the pool; blocks go back to the
// heap only at shutdown (SpriteAllocator::instance().freeAll()).
//
// Positions and sizes are back-buffer pixels; the corners carry the -0.5
// texel shift. Corner order: top-left, top-right, bottom-left, bottom-right.
// Colours are 0..255 per channel. Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "Src/core/object_pool.h"
#include "Src/core/resource_object.h"
#include "Src/objects/controlled_color.h"
#include "Src/objects/object_services.h"
#include "Src/objects/sprite_vertex.h"

class Texture;

// Virtual-screen lengths (1024 × 576) in back-buffer pixels, by the
// Direct3D object's back-buffer size (one to one while there is none).
float toBackBufferWidth(float virtualWidth);
float toBackBufferHeight(float virtualHeight);

// Geometry modes of the pattern vocabulary: "none" and "absolute" are
// axis-aligned (absolute only at angle 0); every other mode rotates.
inline constexpr int32_t kSpriteGeometryNone = 0x600;
inline constexpr int32_t kSpriteGeometryAbsolute = 0x602;

// Aligned to a cache line: a steady frame touches line 0 (flags, position,
// layer, kind, the colour's state and alpha) in the owners' steps and the
// bucket pass, which keeps the position for the draw, and lines 2 and 3
// (corners, size, angle, geometry) in the draw; line 1 and the corner
// colours behind them only while a colour runs or a corner colour is in use.
class alignas(64) Sprite final : public ResourceObject, public ObjectImage {
    VELLIS_POOLED_CLASS(Sprite)

public:
    Sprite();
    Sprite(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
           float textureWidth, float textureHeight);
    ~Sprite() override;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // The state of the sized constructor on a reused sprite; also clears the
    // name, vanish and use count and shows it. Returns 0.
    int init(float width, float height, float uLeft, float vTop, float uWidth, float vHeight,
             float textureWidth, float textureHeight);
    // The defaults of a reused sprite (64 × 64 at the origin, full texture,
    // white, layer 0, ImgState 1); the corner texture coordinates stay.
    void reset() override;

    // ---- Appearance ----
    // Texture rectangle in texture pixels; nothing is rewritten when it is
    // what the sprite already shows.
    void setUV(float sx, float sy, float ex, float ey) override;
    // Clamped to 0..255 into all corners; ends a running colour change.
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b) override;
    void changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) override {
        color_.change(static_cast<float>(a), static_cast<float>(r), static_cast<float>(g),
                      static_cast<float>(b), frames);
    }
    // The current red, green and blue (truncated) with the new alpha.
    void setAlpha(int32_t a) override;
    void changeAlpha(int32_t a, int32_t frames) override;
    void setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t flag,
                        int32_t /*count*/) override {
        setCornerColor(a, r, g, b, flag);
    }
    void changeCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                           int32_t flag, int32_t /*delayStep*/, int32_t /*spared*/) override {
        changeCornerColor(frames, a, r, g, b, flag);
    }
    void setImgState(uint8_t state) override { imgState_ = state; }
    uint8_t imgState() const override { return imgState_; }
    int layer() const override { return layer_; }
    void setHalfRed();
    // mask: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
    void setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t mask);
    void changeCornerColor(int32_t frames, int32_t a, int32_t r, int32_t g, int32_t b,
                           int32_t mask);
    // The colour and every corner colour in use are at alpha 0.
    bool isFullyTransparent() const {
        return color_.a_ == 0.0f && (cornerColorsInUse_ == 0 || cornersTransparent());
    }
    void setTexture(std::shared_ptr<Texture> texture) { texture_ = std::move(texture); }
    std::shared_ptr<Texture> getTexture() const { return texture_; }

    // ---- Size and geometry ----
    // Size in virtual-screen units (1024 × 576), reached over `frames`.
    void changeSize(float width, float height, int32_t frames) override;
    // Width and height set (or grown by) the virtual size in back-buffer
    // pixels.
    void resize(float width, float height, bool relative) override;
    // One frame of a timed resize; 1 while it changed the size.
    int32_t stepResize();
    // Corner positions from position, size, angle and geometry mode.
    void updateCorners() { placeCorners(corners_.data(), x_, y_); }
    // The same positions for the sprite at (x, y), into the x and y of the
    // four vertices at `quad`: the draw places a copy of the corners in the
    // vertex buffer by the position its bucket kept, so it only reads the
    // sprite's corner lines.
    void placeCorners(SpriteVertex* quad, float x, float y) const;

    // ---- ObjectImage ----
    int setVisible(int visible) override { return ResourceObject::setVisible(visible); }
    uint8_t setVanish(uint8_t vanish) override { return ResourceObject::setVanish(vanish); }
    void setLayer(int level) override { layer_ = static_cast<uint8_t>(level); }
    void setScreenX(float x) override { x_ = x; }
    void setScreenY(float y) override { y_ = y; }
    bool stepSize() override { return stepResize() != 0; }
    float width() const override { return width_; }
    float height() const override { return height_; }
    void setAngle(float degrees) override { angle_ = degrees; }
    float angle() const override { return angle_; }
    void setGeometry(int32_t mode) override { geometry_ = mode; }
    // One frame of the colour animation: a still-running corner colour wins
    // over the main colour; a settled one yields as soon as the main moves.
    void updateColor() override;
    void fadeOut(int32_t frames) override;

    // Line 0, behind the two bases (vanish and visible in the first): all
    // that the owners' every-frame steps and the bucket pass read, so a
    // sprite that neither fades nor resizes costs them one line.
    float x_ = 0.0f, y_ = 0.0f;
    uint8_t layer_ = 0;
    uint8_t resizing_ = 0;
    // Blend kind: selects the draw state of the same number.
    uint8_t imgState_ = 1;

private:
    // Which corner colours are in use (bit i: corner i); the colour step and
    // the bucket pass test it every frame.
    uint8_t cornerColorsInUse_ = 0;

public:
    // Its running state and alpha close line 0; a running change reads the
    // rest from line 1.
    ControlledColor color_;
    int32_t resizeFramesLeft_ = -1;
    float uLeft_ = 0.0f, vTop_ = 0.0f, uWidth_ = 1.0f, vHeight_ = 1.0f;
    // Lines 2 and 3: the corners (colours and texture coordinates; their
    // positions as updateCorners last placed them), copied out and placed by
    // the draw, with what it places them by besides the position.
    alignas(64) std::array<SpriteVertex, 4> corners_{};
    float angle_ = 0.0f;
    float width_ = 0.0f, height_ = 0.0f;
    int32_t geometry_ = kSpriteGeometryNone;
    float textureWidth_ = 0.0f, textureHeight_ = 0.0f;
    float resizeTargetWidth_ = 0.0f, resizeTargetHeight_ = 0.0f;
    float resizeStepWidth_ = 0.0f, resizeStepHeight_ = 0.0f;

    // The corner colour of corner i once one was set (bit i of
    // cornerColorsInUse_); held inline, so a first use allocates nothing.
    const ControlledColor* cornerColor(int i) const {
        return (cornerColorsInUse_ & (1u << i)) != 0 ? &cornerColors_[static_cast<size_t>(i)]
                                                     : nullptr;
    }

private:
    void setDefaults();
    void setRectCorners();
    bool cornersTransparent() const;
    ControlledColor& useCornerColor(int i);

    std::shared_ptr<Texture> texture_;
    // Set and stepped only while in use (cornerColorsInUse_).
    std::array<ControlledColor, 4> cornerColors_{};
};

VELLIS_POOL_TRAITS(Sprite, "SpriteAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
using SpriteAllocator = ObjectAllocator<Sprite>;

// A sprite from the pool (a ready one re-initialised, else a fresh block)
// with this state; null only when no memory could be had.
Sprite* acquireSprite(float width, float height, float uLeft, float vTop, float uWidth,
                      float vHeight, float textureWidth, float textureHeight);
// One more ready sprite while at most pool_sizes::kSpriteCap are ready.
void topUpSprites();
