/*
 * Computes the rim directions of round shapes from the sine table and steps their timed radius
 * changes. rim() reuses the last table while the start angle is unchanged; otherwise makeRim picks
 * the shared table for angle 0 or refills the shape's own.
 */
#include "Src/sprites/round_sprite.h"

#include <algorithm>
#include <unordered_map>

#include "Src/objects/sine_table.h"

RimDirection rimDirection(float startAngle, int32_t i, int32_t n) {
    // The integer division gives whole degrees: point 1 of 7 lies at 51 degrees, or 510 tenths. n
    // must not be 0; both callers check this.
    const float tenths = startAngle * 10.0f + static_cast<float>((i * 360 / n) * 10);
    const int32_t index = sine_table::indexOfTenths(tenths);
    // The cosine is the sine 90 degrees, or 900 tenths, further on.
    const int32_t cosIndex = sine_table::indexOfTenths(tenths + 900.0f);
    return {static_cast<float>(sine_table::values[index]),
            static_cast<float>(sine_table::values[cosIndex])};
}

float RoundSprite::channel(int32_t v) { return static_cast<float>(std::clamp(v, 0, 255)); }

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
    // The old table may belong to another segment count or to storage that assign has replaced,
    // and rim() compares only the angle, so the pointer must be dropped.
    rimTable_ = nullptr;
}

namespace {

// The directions of rim points 0..n at start angle 0, one table per count;
// the tables never move once made (a vector's storage survives the map's
// rehashing).
const RimDirection* unturnedRim(int32_t n) {
    static std::unordered_map<int32_t, std::vector<RimDirection>> tables;
    std::vector<RimDirection>& table = tables[n];
    if (table.empty()) {
        // The extra entry is the closing rim point; it also keeps the table for 0 segments
        // non-empty, with one zero direction.
        table.resize(static_cast<size_t>(n) + 1);
        for (int32_t i = 0; i <= n && n > 0; ++i) {
            table[static_cast<size_t>(i)] = rimDirection(0.0f, i, n);
        }
    }
    return table.data();
}

}  // namespace

const RimDirection* RoundSprite::makeRim() {
    if (startAngle_ == 0.0f) {
        rimTable_ = unturnedRim(segments_);
    } else {
        for (int32_t i = 0; i <= segments_ && segments_ > 0; ++i) {
            rim_[static_cast<size_t>(i)] = rimDirection(startAngle_, i, segments_);
        }
        rimTable_ = rim_.data();
    }
    rimAngle_ = startAngle_;
    return rimTable_;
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
        // The last frame assigns the target itself, so rounding in the steps leaves no error. From
        // 10 to 16 in 3 frames with step 2: 12, 14, then exactly 16.
        values[i] = radiusFramesLeft_ != 0 ? values[i] + steps[i] : targets[i];
    }
    if (radiusFramesLeft_ == 0) {
        radiusChanging_ = 0;
    }
    return true;
}
