#include "Src/objects/controlled_color.h"

void ControlledColor::change(float a, float r, float g, float b, int32_t frames) {
    if (frames <= 0) {
        frames = 1;
    }
    targetA_ = a;
    targetR_ = r;
    targetG_ = g;
    targetB_ = b;
    const float n = static_cast<float>(frames);
    stepA_ = (a - a_) / n;
    stepR_ = (r - r_) / n;
    stepG_ = (g - g_) / n;
    stepB_ = (b - b_) / n;
    framesLeft_ = frames;
    changing_ = 1;
}

void ControlledColor::update() {
    if (!isChanging()) {
        return;
    }
    --framesLeft_;
    if (framesLeft_ <= 0) {
        a_ = targetA_;
        r_ = targetR_;
        g_ = targetG_;
        b_ = targetB_;
        framesLeft_ = 0;
        changing_ = 0;
        return;
    }
    a_ += stepA_;
    r_ += stepR_;
    g_ += stepG_;
    b_ += stepB_;
}

uint32_t ControlledColor::packed() const {
    return packArgb(static_cast<int32_t>(a_), static_cast<int32_t>(r_), static_cast<int32_t>(g_),
                    static_cast<int32_t>(b_));
}
