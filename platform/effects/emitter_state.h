#pragma once
// The state of an effect instance's emitters, shared by the simulation
// (effect_instance.cpp) and the drawing (effect_instance_draw.cpp). Private
// to platform/effects.

#include <cstdint>

#include "platform/effects/effect_runtime.h"

namespace platform::effects {

inline constexpr float kDegrees = 3.14159265358979f / 180.0f;

// The hot state of an emitter's particles: one array per field, each
// padded to whole groups of four, so that moving them and building their
// quads works four particles at a time. The live particles come first, in
// no particular order. A particle's state, as the state hash reads it, is
// its fields in this order: position, velocity per frame, age and life in
// frames, angle and spin in radians and radians per frame.
enum ParticleField : uint32_t {
    kX,
    kY,
    kZ,
    kVx,
    kVy,
    kVz,
    kAge,
    kLife,
    kAngle,
    kSpin,
    kParticleFields
};

struct EmitterState {
    EmitterDesc desc;
    TextureHandle* texture = nullptr;
    const ModelVertex* model = nullptr;
    uint32_t modelVertices = 0;
    EffectInstance* child = nullptr;
    float* fields = nullptr;  // kParticleFields arrays of `stride` floats
    uint32_t stride = 0;      // capacity rounded up to a multiple of 4
    uint32_t live = 0;
    uint32_t burstsFired = 0;
    float carry = 0.0f;  // fraction of a particle owed by the rate
    // The draw written by `draw` and issued by `finishDraw`.
    uint32_t drawBuffer = 0;
    uint32_t drawStart = 0;  // bytes
    uint32_t drawCount = 0;  // vertices

    float* field(ParticleField f) { return fields + f * stride; }
    const float* field(ParticleField f) const { return fields + f * stride; }
};

}  // namespace platform::effects
