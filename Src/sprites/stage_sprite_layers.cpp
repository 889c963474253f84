/*
 * Updates the circle and ring managers and draws one layer's particles, circles, rings and
 * effects, testing each global pointer before use.
 */
#include "Src/sprites/stage_sprite_layers.h"

#include "Src/sprites/bm_effect.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_particle.h"

void StageSpriteLayers::update() {
    if (spriteCircleManagerManager != nullptr) {
        spriteCircleManagerManager->update();
    }
    if (spriteRingManagerManager != nullptr) {
        spriteRingManagerManager->update();
    }
}

bool StageSpriteLayers::drawBetween(int layer) {
    if (spriteParticleManager != nullptr && spriteParticleManager->hasLayer(layer)) {
        spriteParticleManager->drawLayer(layer, stream_);
    }
    // Takes auto* so that either manager's pointer fits. Returning early also skips the particle
    // redraw: a layer with rings but no circles draws its particles twice, not three times.
    const auto drawRound = [this, layer](auto* shapes) {
        if (shapes == nullptr || !shapes->hasLayer(layer)) {
            return;
        }
        shapes->drawLayer(layer, stream_);
        if (spriteParticleManager != nullptr) {
            spriteParticleManager->drawLayer(layer, stream_);
        }
    };
    drawRound(spriteCircleManagerManager);
    drawRound(spriteRingManagerManager);
    return false;
}

bool StageSpriteLayers::drawEffects(int layer) {
    return bmManager != nullptr && bmManager->drawLayer(layer);
}
