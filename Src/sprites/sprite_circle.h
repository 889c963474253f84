#pragma once
// SpriteCircle: a textured disc drawn as a fan of triangles about its centre,
// with an animated colour and a start delay per rim point, so that colour
// changes can sweep along the rim.
//
// Rim point i of n lies at start angle + i × 360 / n degrees, measured from
// straight up, clockwise (through the object model's sine table, 0.1 degree
// resolution); point n closes the fan at the angle of point 0 but keeps a
// colour of its own. Every segment is written as a quad whose last corner
// repeats the rim point i + 1, so circles share the sprite pass's quad
// stream (the second triangle of each quad is empty).
//
// Ownership: a circle belongs to its batch (SpriteCircleManager), which
// deletes it at its next bucket pass after it was vanished; objects hold
// plain pointers. Deleting hands the block back to SpriteCircleAllocator
// (prefilled with 100 blocks, at most 51 circles kept ready). Positions and
// radius are back-buffer pixels. Main thread only.

#include <cstdint>
#include <vector>

#include "Src/core/object_pool.h"
#include "Src/core/resource_object.h"
#include "Src/objects/controlled_color.h"
#include "Src/objects/object_services.h"
#include "Src/objects/sprite_vertex.h"

class SpriteCircle final : public ResourceObject, public ObjectImage {
    VELLIS_POOLED_CLASS(SpriteCircle)

public:
    SpriteCircle() = default;
    ~SpriteCircle() override = default;
    SpriteCircle(const SpriteCircle&) = delete;
    SpriteCircle& operator=(const SpriteCircle&) = delete;

    // Centre (0, 0), layer 0, radius 64, the whole texture, ImgState 1,
    // start angle 0, no radius change.
    void reset() override;
    // reset, then `segments` triangles (below 0 counts as 0) of white rim
    // points without delays; returns 0.
    int init(int32_t segments, float radius, float uLeft, float vTop, float uWidth, float vHeight,
             float textureWidth, float textureHeight);

    // ---- Rim colours (channels clamped to 0..255) ----
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b) override;
    void changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) override;
    void setAlpha(int32_t a) override;
    void changeAlpha(int32_t a, int32_t frames) override;
    // Mode 1: point i starts i × delayStep frames late, otherwise
    // (n − i) × delayStep; points 0..n − spared change, the last `spared`
    // keep their colour.
    void changeColorCircle(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                           int32_t delayStep, int32_t spared, int32_t mode);
    // Mode 1: points 0..n − count set at once; otherwise points 0..count − 2.
    void setColorCircle(int32_t a, int32_t r, int32_t g, int32_t b, int32_t count, int32_t mode);
    void setCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t flag,
                        int32_t count) override {
        setColorCircle(a, r, g, b, count, flag);
    }
    void changeCornerColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                           int32_t flag, int32_t delayStep, int32_t spared) override {
        changeColorCircle(a, r, g, b, frames, delayStep, spared, flag);
    }
    // Texture rectangle in texels; each normalised value at most 1.
    void setUV(float sx, float sy, float ex, float ey) override;
    void setImgState(uint8_t state) override { imgState_ = state; }

    // ---- Radius: width × sqrt 2 virtual pixels, in back-buffer pixels ----
    // A timed change; fewer than one frame changes nothing.
    void changeSize(float width, float height, int32_t frames) override;
    void resize(float width, float height, bool relative) override;

    // Vertex positions, texture coordinates and colours of every segment.
    void buildGeometry();
    // Four vertices per segment (see the top of this file).
    const std::vector<SpriteVertex>& vertices() const { return vertices_; }

    // ---- ObjectImage ----
    int setVisible(int visible) override { return ResourceObject::setVisible(visible); }
    uint8_t setVanish(uint8_t vanish) override { return ResourceObject::setVanish(vanish); }
    void setLayer(int level) override { layer_ = level < 0 ? 0 : level; }
    void setScreenX(float x) override { cx_ = x; }
    void setScreenY(float y) override { cy_ = y; }
    // One frame of a radius change; true while it changed the radius.
    bool stepSize() override;
    // The square inside the disc.
    float width() const override { return radius_ * 0.70710677f; }
    float height() const override { return radius_ * 0.70710677f; }
    float radius() const override { return radius_; }
    void setAngle(float degrees) override { startAngle_ = degrees; }
    float angle() const override { return startAngle_; }
    void setGeometry(int32_t /*mode*/) override {}
    // Counts the delays down, steps the started colours, rewrites the
    // vertex colours.
    void updateColor() override;
    void fadeOut(int32_t frames) override { changeAlpha(0, frames); }

    int32_t segments_ = 0;
    int32_t layer_ = 0;
    int32_t radiusFramesLeft_ = -1;
    float cx_ = 0.0f, cy_ = 0.0f;
    float radius_ = 64.0f;
    float uLeft_ = 0.0f, vTop_ = 0.0f, uWidth_ = 1.0f, vHeight_ = 1.0f;
    float textureWidth_ = 0.0f, textureHeight_ = 0.0f;
    float radiusTarget_ = 0.0f, radiusStep_ = 0.0f;
    // Points 0..segments_ (segments_ + 1 entries each).
    std::vector<ControlledColor> rimColors_;
    std::vector<int32_t> delays_;
    uint8_t radiusChanging_ = 0;
    uint8_t imgState_ = 1;
    float startAngle_ = 0.0f;

private:
    void writeColors();

    std::vector<SpriteVertex> vertices_;
};

VELLIS_POOL_TRAITS(SpriteCircle, "SpriteCircleAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)
using SpriteCircleAllocator = ObjectAllocator<SpriteCircle>;

// Sine and cosine of rim point i of n after the start angle (degrees), by
// the sine table at tenths of a degree: the circles' and rings' rule.
struct RimDirection {
    float s, c;
};
RimDirection rimDirection(float startAngle, int32_t i, int32_t n);

// Timed change of one or two lengths, stepped once per frame as a sprite
// steps its size: frames left − 1; below 0 nothing; above 0 one step; at 0
// the targets. Returns true while it ran.
bool stepLengths(uint8_t& changing, int32_t& framesLeft, float* values, const float* targets,
                 const float* steps, int count);
