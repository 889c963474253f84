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
    updateGeometry();
    return 0;
}

void SpriteRing::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    color_.set(channel(a), channel(r), channel(g), channel(b));
    writeColor();
}

void SpriteRing::changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) {
    color_.change(channel(a), channel(r), channel(g), channel(b), frames);
}

void SpriteRing::setAlpha(int32_t a) {
    color_.set(channel(a), color_.r_, color_.g_, color_.b_);
    writeColor();
}

void SpriteRing::changeAlpha(int32_t a, int32_t frames) {
    color_.change(channel(a), color_.r_, color_.g_, color_.b_, frames);
}

void SpriteRing::updateColor() {
    if (color_.isChanging()) {
        color_.update();
        writeColor();
    }
}

void SpriteRing::writeColor() {
    const uint32_t packed = color_.packed();
    for (SpriteVertex& v : vertices_) {
        v.diffuse = packed;
    }
}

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

void SpriteRing::updateGeometry() {
    const float x0 = cx_ - 0.5f;
    const float y0 = cy_ - 0.5f;
    const float u1 = uLeft_ + uWidth_;
    const float v1 = vTop_ + vHeight_;
    RimDirection next = segments_ > 0 ? rimDirection(startAngle_, 0, segments_) : RimDirection{};
    for (int32_t i = 0; i < segments_; ++i) {
        const RimDirection here = next;
        next = rimDirection(startAngle_, i + 1, segments_);
        SpriteVertex* v = &vertices_[static_cast<size_t>(i) * 4];
        const RimDirection* dirs[4] = {&here, &next, &here, &next};
        for (int k = 0; k < 4; ++k) {
            const float r = radii_[k / 2];
            v[k].x = x0 + r * dirs[k]->s;
            v[k].y = y0 - r * dirs[k]->c;
            v[k].u = (k & 1) != 0 ? u1 : uLeft_;
            v[k].v = k < 2 ? vTop_ : v1;
            v[k].z = 0.0f;
            v[k].rhw = 1.0f;
        }
    }
}
