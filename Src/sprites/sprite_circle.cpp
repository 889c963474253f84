#include "Src/sprites/sprite_circle.h"

#include <algorithm>
#include <cstdint>

#include "Src/sprites/sprite.h"

namespace {

constexpr float kSqrt2 = 1.4142135f;

float channel(int32_t v) { return static_cast<float>(std::clamp(v, 0, 255)); }

}  // namespace

void SpriteCircle::reset() {
    resetShape();
    radius_ = 64.0f;
}

int SpriteCircle::init(int32_t segments, float radius, float uLeft, float vTop, float uWidth,
                       float vHeight, float textureWidth, float textureHeight) {
    initShape(segments, uLeft, vTop, uWidth, vHeight, textureWidth, textureHeight);
    radius_ = radiusTarget_ = radius;
    const auto points = static_cast<size_t>(segments_) + 1;
    rimColors_.assign(points, ControlledColor());
    delays_.assign(points, 0);
    rimPacked_.assign(points, 0);
    centrePacked_.assign(static_cast<size_t>(segments_), 0);
    writeColors();
    return 0;
}

void SpriteCircle::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    for (ControlledColor& rim : rimColors_) {
        rim.set(channel(a), channel(r), channel(g), channel(b));
    }
    writeColors();
}

void SpriteCircle::changeColor(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames) {
    for (ControlledColor& rim : rimColors_) {
        rim.change(channel(a), channel(r), channel(g), channel(b), frames);
    }
}

void SpriteCircle::setAlpha(int32_t a) {
    for (ControlledColor& rim : rimColors_) {
        rim.set(channel(a), rim.r_, rim.g_, rim.b_);
    }
    writeColors();
}

void SpriteCircle::changeAlpha(int32_t a, int32_t frames) {
    for (ControlledColor& rim : rimColors_) {
        rim.change(channel(a), rim.r_, rim.g_, rim.b_, frames);
    }
}

void SpriteCircle::changeColorCircle(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                                     int32_t delayStep, int32_t spared, int32_t mode) {
    const int32_t n = segments_;
    // 64-bit: a script's delay step or spared count may be any int.
    for (int32_t i = 0; i <= n; ++i) {
        const int64_t delay = int64_t{delayStep} * (mode == 1 ? i : n - i);
        delays_[static_cast<size_t>(i)] =
            static_cast<int32_t>(std::clamp<int64_t>(delay, INT32_MIN, INT32_MAX));
    }
    const int64_t last = std::min<int64_t>(int64_t{n} - spared, n);
    for (int32_t i = 0; i <= last; ++i) {
        rimColors_[static_cast<size_t>(i)].change(channel(a), channel(r), channel(g), channel(b),
                                                  frames);
    }
}

void SpriteCircle::setColorCircle(int32_t a, int32_t r, int32_t g, int32_t b, int32_t count,
                                  int32_t mode) {
    // Both forms stay inside points 0..n whatever the count.
    const int64_t last =
        std::min<int64_t>(mode == 1 ? int64_t{segments_} - count : int64_t{count} - 2, segments_);
    for (int32_t i = 0; i <= last; ++i) {
        rimColors_[static_cast<size_t>(i)].set(channel(a), channel(r), channel(g), channel(b));
    }
    writeColors();
}

void SpriteCircle::setUV(float sx, float sy, float ex, float ey) {
    const float u = std::min(sx / textureWidth_, 1.0f);
    const float v = std::min(sy / textureHeight_, 1.0f);
    const float uw = std::min((ex - sx) / textureWidth_, 1.0f);
    const float vh = std::min((ey - sy) / textureHeight_, 1.0f);
    uLeft_ = u;
    vTop_ = v;
    uWidth_ = uw;
    vHeight_ = vh;
}

void SpriteCircle::changeSize(float width, float /*height*/, int32_t frames) {
    if (frames <= 0) {
        return;
    }
    radiusTarget_ = toBackBufferWidth(width * kSqrt2);
    radiusStep_ = (radiusTarget_ - radius_) / static_cast<float>(frames);
    radiusFramesLeft_ = frames;
    radiusChanging_ = 1;
}

void SpriteCircle::resize(float width, float /*height*/, bool relative) {
    const float amount = toBackBufferWidth(width * kSqrt2);
    radius_ = relative ? radius_ + amount : amount;
}

bool SpriteCircle::stepSize() {
    return stepLengths(&radius_, &radiusTarget_, &radiusStep_, 1);
}

void SpriteCircle::writeSegments(SpriteVertex* out, uint32_t first, uint32_t count) {
    const RimDirection* dirs = rim();
    const float hu = uWidth_ / 2.0f;
    const float hv = vHeight_ / 2.0f;
    const float uc = uLeft_ + hu;
    const float vc = vTop_ + hv;
    const float x0 = cx_ - 0.5f;
    const float y0 = cy_ - 0.5f;
    // Locals throughout: `out` may alias members as far as the compiler
    // knows, and the loop is store-bound.
    const float radius = radius_;
    const uint32_t* rimColours = rimPacked_.data();
    const uint32_t* centreColours = centrePacked_.data();
    const auto rimVertex = [=](uint32_t i) {
        const RimDirection d = dirs[i];
        return SpriteVertex{x0 + radius * d.s, y0 - radius * d.c, 0.0f,          1.0f,
                            rimColours[i],      uc + hu * d.s,      vc - hv * d.c};
    };
    SpriteVertex here = rimVertex(first);
    for (uint32_t i = first; i < first + count; ++i, out += 4) {
        const SpriteVertex next = rimVertex(i + 1);
        out[0] = SpriteVertex{x0, y0, 0.0f, 1.0f, centreColours[i], uc, vc};
        out[1] = here;
        out[2] = next;
        out[3] = next;
        here = next;
    }
}

void SpriteCircle::updateColor() {
    bool moved = false;
    for (size_t i = 0; i < rimColors_.size(); ++i) {
        if (delays_[i] > 0) {
            --delays_[i];
        } else if (rimColors_[i].isChanging()) {
            rimColors_[i].update();
            moved = true;
        }
    }
    if (moved) {
        writeColors();
    }
}

// The centre takes each channel's mean of the segment's two rim points.
void SpriteCircle::writeColors() {
    for (size_t i = 0; i < rimColors_.size(); ++i) {
        rimPacked_[i] = rimColors_[i].packed();
    }
    const auto mean = [](float x, float y) { return static_cast<int32_t>(x + y) / 2; };
    for (size_t i = 0; i < centrePacked_.size(); ++i) {
        const ControlledColor& a = rimColors_[i];
        const ControlledColor& b = rimColors_[i + 1];
        centrePacked_[i] =
            packArgb(mean(a.a_, b.a_), mean(a.r_, b.r_), mean(a.g_, b.g_), mean(a.b_, b.b_));
    }
}
