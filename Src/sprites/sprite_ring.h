#pragma once
// SpriteRing: a textured band between an outer and an inner radius, drawn as
// a ring of quads, each mapping the whole texture rectangle (its top edge on
// the outer radius), with one animated colour and a timed change of both
// radii. Segment i spans the directions of rim points i and i + 1
// (round_sprite.h).
//
// Ownership as for circles: a ring belongs to its batch (SpriteRingManager);
// deleting hands the block back to SpriteRingAllocator (100 blocks prefilled,
// at most 51 ready). Positions and radii are back-buffer pixels. Main thread
// only.

#include <cstdint>
#include <vector>

#include "Src/core/object_pool.h"
#include "Src/objects/controlled_color.h"
#include "Src/sprites/round_sprite.h"

class SpriteRing final : public RoundSprite {
    VELLIS_POOLED_CLASS(SpriteRing)

public:
    SpriteRing() = default;
    ~SpriteRing() override = default;

    // The shared reset (round_sprite.h) and radii 64 and 32.
    void reset() override;
    // The base's init(int) stays callable beside the one below.
    using RoundSprite::init;
    // reset, then `segments` quads (below 0 counts as 0), white; returns 0.
    int init(int32_t segments, float outer, float inner, float uLeft, float vTop, float uWidth,
             float vHeight, float textureWidth, float textureHeight);

    // Channels clamped to 0..255; one colour for every vertex.
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b) override;
    void changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) override;
    void setAlpha(int32_t a) override;
    void changeAlpha(int32_t a, int32_t frames) override;

    // Outer and inner radius in virtual pixels, reached over `frames` (both
    // scaled by the back-buffer width); fewer than one frame changes nothing.
    void changeRadius(float outer, float inner, int32_t frames);
    void changeSize(float width, float height, int32_t frames) override {
        changeRadius(width, height, frames);
    }
    // Radii set to (or grown by) width and height as given.
    void resize(float width, float height, bool relative) override;
    // One frame of a radius change; 1 while it ran.
    int32_t stepRadius();

    // Segments first .. first + count − 1 (inside 0..segments_ − 1) as quads
    // into `out`, which may be a mapped vertex buffer: written, never read.
    void writeSegments(SpriteVertex* out, uint32_t first, uint32_t count);

    // ---- ObjectImage ----
    bool stepSize() override { return stepRadius() != 0; }
    // The ring's size: outer radius × inner radius.
    float width() const override { return radii_[0]; }
    float height() const override { return radii_[1]; }
    // Steps a running colour change.
    void updateColor() override;

    float outerRadius() const { return radii_[0]; }
    float innerRadius() const { return radii_[1]; }

    // Outer, inner; their targets and steps.
    float radii_[2] = {64.0f, 32.0f};
    float radiusTargets_[2] = {64.0f, 32.0f};
    float radiusSteps_[2] = {0.0f, 0.0f};
    ControlledColor color_;
};

VELLIS_POOL_TRAITS(SpriteRing, "SpriteRingAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
using SpriteRingAllocator = ObjectAllocator<SpriteRing>;
