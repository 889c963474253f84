#include "Src/sprites/sprite_ring.h"

#include <algorithm>

#include "Src/sprites/sprite.h"

namespace {

float channel(int32_t v) { return static_cast<float>(std::clamp(v, 0, 255)); }

}  // namespace

void SpriteRing::reset() {
    resetShape();
    radii_[0] = 64.0f;
    radii_[1] = 32.0f;
}

int SpriteRing::init(int32_t segments, float outer, float inner, float uLeft, float vTop,
                     float uWidth, float vHeight, float textureWidth, float textureHeight) {
    initShape(segments, uLeft, vTop, uWidth, vHeight, textureWidth, textureHeight);
    radii_[0] = radiusTargets_[0] = outer;
    radii_[1] = radiusTargets_[1] = inner;
    color_ = ControlledColor();
    return 0;
}

void SpriteRing::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    color_.set(channel(a), channel(r), channel(g), channel(b));
}

void SpriteRing::changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) {
    color_.change(channel(a), channel(r), channel(g), channel(b), frames);
}

void SpriteRing::setAlpha(int32_t a) {
    color_.set(channel(a), color_.r_, color_.g_, color_.b_);
}

void SpriteRing::changeAlpha(int32_t a, int32_t frames) {
    color_.change(channel(a), color_.r_, color_.g_, color_.b_, frames);
}

void SpriteRing::updateColor() { color_.update(); }

void SpriteRing::changeRadius(float outer, float inner, int32_t frames) {
    if (frames <= 0) {
        return;
    }
    const float targets[2] = {outer, inner};
    for (int i = 0; i < 2; ++i) {
        radiusTargets_[i] = toBackBufferWidth(targets[i]);
        radiusSteps_[i] = (radiusTargets_[i] - radii_[i]) / static_cast<float>(frames);
    }
    radiusFramesLeft_ = frames;
    radiusChanging_ = 1;
}

void SpriteRing::resize(float width, float height, bool relative) {
    radii_[0] = relative ? radii_[0] + width : width;
    radii_[1] = relative ? radii_[1] + height : height;
}

int32_t SpriteRing::stepRadius() {
    return stepLengths(radii_, radiusTargets_, radiusSteps_, 2) ? 1 : 0;
}

void SpriteRing::writeSegments(SpriteVertex* out, uint32_t first, uint32_t count) {
    const RimDirection* dirs = rim();
    const uint32_t colour = color_.packed();
    const float x0 = cx_ - 0.5f;
    const float y0 = cy_ - 0.5f;
    const float u0 = uLeft_;
    const float u1 = uLeft_ + uWidth_;
    const float v0 = vTop_;
    const float v1 = vTop_ + vHeight_;
    // Locals throughout: `out` may alias members as far as the compiler
    // knows, and the loop is store-bound.
    const float outerRadius = radii_[0];
    const float innerRadius = radii_[1];
    // Outer and inner corner at rim point i; the outer edge is the top of
    // the texture rectangle.
    const auto corners = [=](uint32_t i, float u, SpriteVertex& outer, SpriteVertex& inner) {
        const RimDirection d = dirs[i];
        outer = {x0 + outerRadius * d.s, y0 - outerRadius * d.c, 0.0f, 1.0f, colour, u, v0};
        inner = {x0 + innerRadius * d.s, y0 - innerRadius * d.c, 0.0f, 1.0f, colour, u, v1};
    };
    for (uint32_t i = first; i < first + count; ++i, out += 4) {
        corners(i, u0, out[0], out[2]);
        corners(i + 1, u1, out[1], out[3]);
    }
}
