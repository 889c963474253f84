/*
 * Moves one unclamped float to a target in equal steps: change() fixes the step, and update() adds
 * it or lands as advanceTimedChange() decides.
 */
#include "Src/objects/controlled_value.h"

#include "Src/objects/timed_change.h"

void ControlledValue::set(float value) {
    current_ = value;
    target_ = value;
    framesLeft_ = 0;
    changing_ = 0;
}

void ControlledValue::change(float target, int32_t frames) {
    target_ = target;
    changing_ = 1;
    if (frames <= 0) {
        // Returning here keeps a zero count out of the division below; step_ keeps its old value.
        framesLeft_ = 1;
        return;
    }
    framesLeft_ = frames;
    step_ = (target_ - current_) / static_cast<float>(frames);
}

void ControlledValue::update() {
    switch (advanceTimedChange(changing_, framesLeft_, true)) {
    case TimedStep::Rest:
        return;
    case TimedStep::Land:
        current_ = target_;
        return;
    case TimedStep::Step:
        current_ += step_;
        return;
    }
}

void ControlledValue::stop() {
    current_ = 0.0f;
    target_ = 0.0f;
    framesLeft_ = 0;
    changing_ = 0;
}
