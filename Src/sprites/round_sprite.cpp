#include "Src/sprites/round_sprite.h"

#include <algorithm>

#include "Src/objects/sine_table.h"

RimDirection rimDirection(float startAngle, int32_t i, int32_t n) {
    const float tenths = startAngle * 10.0f + static_cast<float>((i * 360 / n) * 10);
    const int32_t index = sine_table::indexOfTenths(tenths);
    const int32_t cosIndex = sine_table::indexOfTenths(tenths + 900.0f);
    return {static_cast<float>(sine_table::values[index]),
            static_cast<float>(sine_table::values[cosIndex])};
}

void RoundSprite::resetShape() {
    ResourceObject::reset();
    cx_ = cy_ = 0.0f;
    layer_ = 0;
    radiusFramesLeft_ = -1;
    uLeft_ = vTop_ = 0.0f;
    uWidth_ = vHeight_ = 1.0f;
    radiusChanging_ = 0;
    imgState_ = 1;
    startAngle_ = 0.0f;
}

void RoundSprite::initShape(int32_t segments, float uLeft, float vTop, float uWidth,
                            float vHeight, float textureWidth, float textureHeight) {
    reset();
    segments_ = std::clamp(segments, 0, kMaxSegments);
    uLeft_ = uLeft;
    vTop_ = vTop;
    uWidth_ = uWidth;
    vHeight_ = vHeight;
    textureWidth_ = textureWidth;
    textureHeight_ = textureHeight;
    rim_.assign(static_cast<size_t>(segments_) + 1, RimDirection{});
    rimStale_ = true;
}

const RimDirection* RoundSprite::rim() {
    if (rimStale_ || rimAngle_ != startAngle_) {
        for (int32_t i = 0; i <= segments_ && segments_ > 0; ++i) {
            rim_[static_cast<size_t>(i)] = rimDirection(startAngle_, i, segments_);
        }
        rimAngle_ = startAngle_;
        rimStale_ = false;
    }
    return rim_.data();
}

bool RoundSprite::stepLengths(float* values, const float* targets, const float* steps,
                              int count) {
    if (radiusChanging_ == 0) {
        return false;
    }
    --radiusFramesLeft_;
    if (radiusFramesLeft_ < 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        values[i] = radiusFramesLeft_ != 0 ? values[i] + steps[i] : targets[i];
    }
    if (radiusFramesLeft_ == 0) {
        radiusChanging_ = 0;
    }
    return true;
}
