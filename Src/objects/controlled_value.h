#pragma once
// ControlledValue: one float that can run a timed change towards a target,
// one step per update, without clamping (the camera's per-axis speeds, the
// mesh values). The update rule is ControlledColor's.
//
// A new value is zero and resting. A plain member of its owner, which calls
// `update` once per logic step. Main thread only.

#include <cstdint>

class ControlledValue {
public:
    ControlledValue() = default;
    virtual ~ControlledValue() = default;
    ControlledValue(const ControlledValue&) = default;
    ControlledValue& operator=(const ControlledValue&) = default;

    // Current and target = `value`; a running change stops.
    void set(float value);
    // Starts a change to `target` over `frames` updates (0 or fewer: lands
    // at the next update).
    void change(float target, int32_t frames);
    void update();
    // Current, target and frames left 0, resting.
    void stop();

    bool isChanging() const { return changing_ != 0 || framesLeft_ > 0; }

    float current_ = 0.0f;
    float step_ = 0.0f;
    float target_ = 0.0f;
    int32_t framesLeft_ = 0;
    uint8_t changing_ = 0;
};
