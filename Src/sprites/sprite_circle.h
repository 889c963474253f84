#pragma once
// SpriteCircle: a textured disc drawn as a fan of triangles about its centre,
// with an animated colour and a start delay per rim point, so that colour
// changes can sweep along the rim.
//
// Rim point i of n lies at start angle + i × 360 / n degrees (round_sprite.h);
// point n closes the fan at the angle of point 0 but keeps a colour of its
// own. Every segment is written as a quad whose last corner repeats the rim
// point i + 1, so circles share the sprite pass's quad stream (the second
// triangle of each quad is empty). The packed rim and centre colours are
// kept beside the animated ones and rewritten only when a colour moved.
//
// Ownership: a circle belongs to its batch (SpriteCircleManager), which
// deletes it at its next bucket pass after it was vanished; objects hold
// plain pointers. Deleting hands the block back to SpriteCircleAllocator
// (prefilled with 100 blocks, at most 51 circles kept ready). Positions and
// radius are back-buffer pixels. Main thread only.

#include <cstdint>
#include <vector>

#include "Src/core/object_pool.h"
#include "Src/objects/controlled_color.h"
#include "Src/sprites/round_sprite.h"

class SpriteCircle final : public RoundSprite {
    VELLIS_POOLED_CLASS(SpriteCircle)

public:
    SpriteCircle() = default;
    ~SpriteCircle() override = default;

    // The shared reset (round_sprite.h) and radius 64.
    void reset() override;
    // The base's init(int) stays callable beside the one below.
    using RoundSprite::init;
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

    // ---- Radius: width × sqrt 2 virtual pixels, in back-buffer pixels ----
    // A timed change; fewer than one frame changes nothing.
    void changeSize(float width, float height, int32_t frames) override;
    void resize(float width, float height, bool relative) override;

    // Segments first .. first + count − 1 (inside 0..segments_ − 1) as quads
    // into `out`, which may be a mapped vertex buffer: written, never read.
    void writeSegments(SpriteVertex* out, uint32_t first, uint32_t count);

    // ---- ObjectImage ----
    // One frame of a radius change; true while it changed the radius.
    bool stepSize() override;
    // The square inside the disc.
    float width() const override { return radius_ * 0.70710677f; }
    float height() const override { return radius_ * 0.70710677f; }
    float radius() const override { return radius_; }
    // Counts the delays down, steps the started colours, repacks the
    // colours when one of them moved; nothing while all are settled.
    void updateColor() override;

    float radius_ = 64.0f;
    float radiusTarget_ = 0.0f, radiusStep_ = 0.0f;
    // Points 0..segments_ (segments_ + 1 entries each). Changes start
    // through the colour calls above, which wake updateColor; a change
    // started on an entry directly is seen only before the first update
    // that found every point settled.
    std::vector<ControlledColor> rimColors_;
    std::vector<int32_t> delays_;

private:
    void writeColors();

    // Points 0..segments_; segments 0..segments_ − 1 (the mean of their two
    // rim points).
    std::vector<uint32_t> rimPacked_;
    std::vector<uint32_t> centrePacked_;
    // False once an update found no delay counting and no colour moving:
    // the update then skips the walk over the points.
    bool coloursActive_ = true;
};

VELLIS_POOL_TRAITS(SpriteCircle, "SpriteCircleAllocator", PoolLocking::None,
                   PoolWhenEmpty::NewBlock)
using SpriteCircleAllocator = ObjectAllocator<SpriteCircle>;
