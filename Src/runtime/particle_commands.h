#pragma once
// What the screen-particle commands (cmd_particle.cpp) drive in the sprite
// module, which sits above the runtime in the link graph.
//
// The sprite module implements ParticleCommandTarget and the game installs
// it at start-up (setParticleCommandTarget); while none is installed the
// commands do nothing. Positions, sizes and the drift are world units.
//
// Thread rule: main thread only, like the commands.

#include <cstdint>
#include <string>

struct ParticleSetup {
    float drift[3] = {};
    float boxMax[3] = {};
    float boxMin[3] = {};
    float width = 0.0f, height = 0.0f;
    int32_t orientation = 0;
};

class ParticleCommandTarget {
public:
    virtual ~ParticleCommandTarget() = default;
    // The texture of the image file (none when it cannot be loaded), the
    // quad size, then box, orientation and drift.
    virtual void setupParticles(const std::string& file, const ParticleSetup& setup) = 0;
    virtual void emitParticle(float x, float y, float z) = 0;
};

// The installed target; null while there is none.
ParticleCommandTarget* particleCommandTarget();
void setParticleCommandTarget(ParticleCommandTarget* target);
