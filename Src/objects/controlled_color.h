#pragma once
// ControlledColor: a colour (alpha, red, green, blue, each 0..255 as floats)
// that can run a timed change towards target values, one step per update.
//
// Sprites, circle and ring sprites, mesh materials and laser sprites own one
// or more as plain members; the owner calls `update` once per logic step.
// A new colour is opaque white and resting. Main thread only.
//
// A plain value (no virtual table), its running state and current alpha
// first: a sprite keeps them on the cache line its every-frame steps read.

#include <cstdint>

class ControlledColor {
public:
    ControlledColor() = default;
    ControlledColor(float a, float r, float g, float b) : a_(a), r_(r), g_(g), b_(b) {}

    // Sets the current values, each clamped to 0..255, and cuts a running
    // change off where it stands; steps and targets keep what they held.
    // Always 0.
    int32_t set(float a, float r, float g, float b);
    // Starts a change towards the targets (each clamped to 0..255) over
    // `frames` updates, from the current values; 0 or fewer frames land on
    // the targets at the next update.
    void change(float a, float r, float g, float b, int32_t frames);
    // One frame of a running change: the last one lands exactly on the
    // targets. A resting colour does not change.
    void update();

    bool isChanging() const { return changing_ != 0 || framesLeft_ > 0; }
    // Current values packed alpha, red, green, blue from the top byte down,
    // each truncated toward zero and reduced to its low eight bits.
    uint32_t packed() const;

    int32_t framesLeft_ = 0;
    uint8_t changing_ = 0;
    float a_ = 255.0f, r_ = 255.0f, g_ = 255.0f, b_ = 255.0f;
    float stepA_ = 0.0f, stepR_ = 0.0f, stepG_ = 0.0f, stepB_ = 0.0f;
    float targetA_ = 255.0f, targetR_ = 255.0f, targetG_ = 255.0f, targetB_ = 255.0f;
};

// (a << 24) | (r << 16) | (g << 8) | b with each argument's low eight bits.
inline uint32_t packArgb(int32_t a, int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(a) << 24) | ((static_cast<uint32_t>(r) << 16) & 0xFFFFFFu) |
           ((static_cast<uint32_t>(g) << 8) & 0xFFFFu) | (static_cast<uint32_t>(b) & 0xFFu);
}
