#include "Src/objects/controlled_value.h"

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
        framesLeft_ = 1;
        return;
    }
    framesLeft_ = frames;
    step_ = (target_ - current_) / static_cast<float>(frames);
}

void ControlledValue::update() {
    if (changing_ == 0) {
        return;
    }
    --framesLeft_;
    if (framesLeft_ < 0) {
        changing_ = 0;
        framesLeft_ = 0;
        return;
    }
    if (framesLeft_ == 0) {
        current_ = target_;
        changing_ = 0;
        return;
    }
    current_ += step_;
}

void ControlledValue::stop() {
    current_ = 0.0f;
    target_ = 0.0f;
    framesLeft_ = 0;
    changing_ = 0;
}
