#pragma once
// SpriteRing: a textured band between an outer and an inner radius, drawn as
// a ring of quads, each mapping the whole texture rectangle (its top edge on
// the outer radius), with one animated colour and a timed change of both
// radii. Segment i spans the angles of rim points i and i + 1 of n after the
// start angle, the circles' rule (sprite_circle.h).
//
// Ownership as for circles: a ring belongs to its batch (SpriteRingManager);
// deleting hands the block back to SpriteRingAllocator (100 blocks prefilled,
// at most 51 ready). Positions and radii are back-buffer pixels. Main thread
// only.

#include <cstdint>
#include <vector>

#include "Src/core/object_pool.h"
#include "Src/core/resource_object.h"
#include "Src/objects/controlled_color.h"
#include "Src/objects/object_services.h"
#include "Src/objects/sprite_vertex.h"

class SpriteRing final : public ResourceObject, public ObjectImage {
    VELLIS_POOLED_CLASS(SpriteRing)

public:
    SpriteRing() = default;
    ~SpriteRing() override = default;
    SpriteRing(const SpriteRing&) = delete;
    SpriteRing& operator=(const SpriteRing&) = delete;

    // Centre (0, 0), layer 0, radii 64 and 32, the whole texture, ImgState
    // 1, start angle 0, no radius change.
    void reset() override;
    // reset, then `segments` quads (below 0 counts as 0), white; returns 0.
    int init(int32_t segments, float outer, float inner, float uLeft, float vTop, float uWidth,
             float vHeight, float textureWidth, float textureHeight);

    // Channels clamped to 0..255, written into every vertex.
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b) override;
    void changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) override;
    void setAlpha(int32_t a) override;
    void changeAlpha(int32_t a, int32_t frames) override;
    void setImgState(uint8_t state) override { imgState_ = state; }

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

    // Vertex positions and texture coordinates of every segment.
    void updateGeometry();
    const std::vector<SpriteVertex>& vertices() const { return vertices_; }

    // ---- ObjectImage ----
    int setVisible(int visible) override { return ResourceObject::setVisible(visible); }
    uint8_t setVanish(uint8_t vanish) override { return ResourceObject::setVanish(vanish); }
    void setLayer(int level) override { layer_ = level < 0 ? 0 : level; }
    void setScreenX(float x) override { cx_ = x; }
    void setScreenY(float y) override { cy_ = y; }
    bool stepSize() override { return stepRadius() != 0; }
    // The ring's size: outer radius × inner radius.
    float width() const override { return radii_[0]; }
    float height() const override { return radii_[1]; }
    void setAngle(float degrees) override { startAngle_ = degrees; }
    float angle() const override { return startAngle_; }
    void setGeometry(int32_t /*mode*/) override {}
    // Steps a running colour change into every vertex.
    void updateColor() override;
    void fadeOut(int32_t frames) override { changeAlpha(0, frames); }

    float outerRadius() const { return radii_[0]; }
    float innerRadius() const { return radii_[1]; }

    int32_t segments_ = 0;
    int32_t layer_ = 0;
    int32_t radiusFramesLeft_ = -1;
    float cx_ = 0.0f, cy_ = 0.0f;
    float uLeft_ = 0.0f, vTop_ = 0.0f, uWidth_ = 1.0f, vHeight_ = 1.0f;
    // Outer, inner; their targets and steps.
    float radii_[2] = {64.0f, 32.0f};
    float radiusTargets_[2] = {64.0f, 32.0f};
    float radiusSteps_[2] = {0.0f, 0.0f};
    ControlledColor color_;
    float startAngle_ = 0.0f;
    float textureWidth_ = 0.0f, textureHeight_ = 0.0f;
    uint8_t radiusChanging_ = 0;
    uint8_t imgState_ = 1;

private:
    void writeColor();

    std::vector<SpriteVertex> vertices_;
};

VELLIS_POOL_TRAITS(SpriteRing, "SpriteRingAllocator", PoolLocking::None, PoolWhenEmpty::NewBlock)
using SpriteRingAllocator = ObjectAllocator<SpriteRing>;
