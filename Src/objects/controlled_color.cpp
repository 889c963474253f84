/*
 * Moves a four-channel colour towards clamped targets in equal steps. change() works out the steps
 * once, update() acts on what advanceTimedChange() answers for the frame (rest, step or land), and
 * set() ends a running change.
 */
#include "Src/objects/controlled_color.h"

#include <algorithm>

#include "Src/objects/timed_change.h"

namespace {

float channel(float v) { return std::clamp(v, 0.0f, 255.0f); }

}  // namespace

int32_t ControlledColor::set(float a, float r, float g, float b) {
    a_ = channel(a);
    r_ = channel(r);
    g_ = channel(g);
    b_ = channel(b);
    changing_ = 0;
    framesLeft_ = 0;
    return 0;
}

void ControlledColor::change(float a, float r, float g, float b, int32_t frames) {
    targetA_ = channel(a);
    targetR_ = channel(r);
    targetG_ = channel(g);
    targetB_ = channel(b);
    changing_ = 1;
    if (frames <= 0) {
        // Lands at the next update; the steps are not used.
        framesLeft_ = 1;
        return;
    }
    framesLeft_ = frames;
    const auto n = static_cast<float>(frames);
    // The step is the remaining distance over the frame count: alpha 255 to 0 in 10 frames gives
    // -25.5. A change started during another one measures from where the colour stands.
    stepA_ = (targetA_ - a_) / n;
    stepR_ = (targetR_ - r_) / n;
    stepG_ = (targetG_ - g_) / n;
    stepB_ = (targetB_ - b_) / n;
}

void ControlledColor::update() {
    switch (advanceTimedChange(changing_, framesLeft_, true)) {
    case TimedStep::Rest:
        return;
    case TimedStep::Land:
        // Copying the targets drops the rounding error that the added float steps have gathered.
        a_ = targetA_;
        r_ = targetR_;
        g_ = targetG_;
        b_ = targetB_;
        return;
    case TimedStep::Step:
        break;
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
