#include "Src/sprites/sprite_circle.h"

#include <algorithm>
#include <cstdint>

#include "Src/sprites/sprite.h"

namespace {

constexpr float kSqrt2 = 1.4142135f;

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
    coloursActive_ = true;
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
    coloursActive_ = true;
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
    coloursActive_ = true;
    for (ControlledColor& rim : rimColors_) {
        rim.change(channel(a), rim.r_, rim.g_, rim.b_, frames);
    }
}

void SpriteCircle::changeColorCircle(int32_t a, int32_t r, int32_t g, int32_t b, int32_t frames,
                                     int32_t delayStep, int32_t spared, int32_t mode) {
    coloursActive_ = true;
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

// Vertices of segment i, P = (x, y, u, v) of rim point i, N of i + 1,
// centre C with texture centre (Cu, Cv), rim colours c and nc, centre
// colour cc; rim point i + 1 of a segment is point i of the next:
//   (Cx Cy 0 1 cc Cu Cv) (x y 0 1 c u v) (nx ny 0 1 nc nu nv) twice
// The constant lanes are stored whole, then the colours and the halves of P
// and N over the places they leave (a later store wins).
void SpriteCircle::writeSegments(SpriteVertex* out, uint32_t first, uint32_t count) {
    using namespace quad_lanes;
    const RimDirection* dirs = rim();
    const float hu = uWidth_ / 2.0f;
    const float hv = vHeight_ / 2.0f;
    const float uc = uLeft_ + hu;
    const float vc = vTop_ + hv;
    const float x0 = cx_ - 0.5f;
    const float y0 = cy_ - 0.5f;
    const uint32_t zero = bitsOf(0.0f);
    const uint32_t one = bitsOf(1.0f);
    const __m128 base = _mm_setr_ps(x0, y0, uc, vc);
    const __m128 scale = _mm_setr_ps(radius_, -radius_, hu, -hv);
    const __m128 q0 = bits(bitsOf(x0), bitsOf(y0), zero, one);
    const __m128 q1 = bits(zero, bitsOf(uc), bitsOf(vc), zero);  // (cc) Cu Cv (x)
    const __m128 q2 = bits(zero, zero, one, zero);                // (y) 0 1 (c)
    const __m128 q4 = bits(zero, one, zero, zero);                // 0 1 (nc nu)
    const __m128 q5 = bits(zero, zero, zero, zero);               // (nv nx ny) 0
    const __m128 q6 = bits(one, zero, zero, zero);                // 1 (nc nu nv)
    const uint32_t* rimColours = rimPacked_.data();
    const uint32_t* centreColours = centrePacked_.data();
    // A rim point's (x, y, u, v) into its vertex.
    const auto place = [](SpriteVertex* vertex, __m128 xyuv) {
        auto* f = reinterpret_cast<float*>(vertex);
        storeLow(f, xyuv);
        storeHigh(f + 5, xyuv);
    };
    __m128 p = _mm_add_ps(base, _mm_mul_ps(direction(dirs[first]), scale));
    for (uint32_t i = first; i < first + count; ++i, out += 4) {
        const __m128 n = _mm_add_ps(base, _mm_mul_ps(direction(dirs[i + 1]), scale));
        // Lane 3 (u v nx ny) is all pairs: any lane will do under them.
        store(out, q0, q1, q2, q5, q4, q5, q6);
        out[0].diffuse = centreColours[i];
        out[1].diffuse = rimColours[i];
        out[2].diffuse = rimColours[i + 1];
        out[3].diffuse = rimColours[i + 1];
        place(out + 1, p);
        place(out + 2, n);
        place(out + 3, n);
        p = n;
    }
}

void SpriteCircle::updateColor() {
    if (!coloursActive_) {
        return;
    }
    bool moved = false;
    bool waiting = false;
    for (size_t i = 0; i < rimColors_.size(); ++i) {
        if (delays_[i] > 0) {
            --delays_[i];
            waiting = true;
        } else if (rimColors_[i].isChanging()) {
            rimColors_[i].update();
            moved = true;
        }
    }
    if (moved) {
        writeColors();
    }
    coloursActive_ = moved || waiting;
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
