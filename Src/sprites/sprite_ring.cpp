#include "Src/sprites/sprite_ring.h"

#include <algorithm>

#include "Src/sprites/sprite.h"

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

// Vertices of segment i, R = (ox, oy, ix, iy) of rim point i and N of
// i + 1; the outer edge is the top of the texture rectangle:
//   (ox oy 0 1 c u0 v0) (nox noy 0 1 c u1 v0) (ix iy 0 1 c u0 v1)
//   (nix niy 0 1 c u1 v1)
// The seven lanes that never change are stored whole, and the rim points'
// halves of R and N over the places they leave (a later store wins).
void SpriteRing::writeSegments(SpriteVertex* out, uint32_t first, uint32_t count) {
    using namespace quad_lanes;
    const RimDirection* dirs = rim();
    const uint32_t c = color_.packed();
    const float x0 = cx_ - 0.5f;
    const float y0 = cy_ - 0.5f;
    const uint32_t u0 = bitsOf(uLeft_);
    const uint32_t u1 = bitsOf(uLeft_ + uWidth_);
    const uint32_t v0 = bitsOf(vTop_);
    const uint32_t v1 = bitsOf(vTop_ + vHeight_);
    const uint32_t zero = bitsOf(0.0f);
    const uint32_t one = bitsOf(1.0f);
    const __m128 centre = _mm_setr_ps(x0, y0, x0, y0);
    const __m128 scale = _mm_setr_ps(radii_[0], -radii_[0], radii_[1], -radii_[1]);
    const __m128 q0 = bits(zero, zero, zero, one);  // (ox oy) 0 1
    const __m128 q1 = bits(c, u0, v0, zero);        // c u0 v0 (nox)
    const __m128 q2 = bits(zero, zero, one, c);     // (noy) 0 1 c
    const __m128 q3 = bits(u1, v0, zero, zero);     // u1 v0 (ix iy)
    const __m128 q4 = bits(zero, one, c, u0);
    const __m128 q5 = bits(v1, zero, zero, zero);   // v1 (nix niy) 0
    const __m128 q6 = bits(one, c, u1, v1);
    __m128 r = _mm_add_ps(centre, _mm_mul_ps(direction(dirs[first]), scale));
    for (uint32_t i = first; i < first + count; ++i, out += 4) {
        const __m128 n = _mm_add_ps(centre, _mm_mul_ps(direction(dirs[i + 1]), scale));
        store(out, q0, q1, q2, q3, q4, q5, q6);
        auto* f = reinterpret_cast<float*>(out);
        storeLow(f, r);
        storeLow(f + 7, n);
        storeHigh(f + 14, r);
        storeHigh(f + 21, n);
        r = n;
    }
}
