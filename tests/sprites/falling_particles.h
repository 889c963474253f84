#pragma once
// Screen particles falling through a 100 × 100 × 100 box: each step 100 are
// emitted at the top and, once the first have fallen through, as many reach
// the floor, so the population holds steady at 9,900 and the quads are
// reused. The steady-frame test and the benchmark step the same scene.

#include "Src/sprites/particle_manager.h"

class FallingParticles {
public:
    FallingParticles() {
        particles.init();
        particles.setTexture(1.0f, 1.0f, nullptr);
        particles.boxMin_ = {-50.0f, 0.0f, -50.0f};
        particles.boxMax_ = {50.0f, 100.0f, 50.0f};
        particles.drift_ = {0.0f, -1.0f, 0.0f};
    }

    void step() {
        for (int i = 0; i < 100; ++i) {
            particles.emit(static_cast<float>(i - 50), 100.0f, static_cast<float>(steps_ % 50));
        }
        particles.update();
        ++steps_;
    }

    ParticleManager particles;

private:
    int steps_ = 0;
};
