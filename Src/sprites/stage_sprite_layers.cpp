#include "Src/sprites/stage_sprite_layers.h"

#include "Src/sprites/bm_effect.h"
#include "Src/sprites/round_sprite_manager.h"

void StageSpriteLayers::update() {
    if (spriteCircleManagerManager != nullptr) {
        spriteCircleManagerManager->update();
    }
    if (spriteRingManagerManager != nullptr) {
        spriteRingManagerManager->update();
    }
}

bool StageSpriteLayers::drawBetween(int layer) {
    if (spriteCircleManagerManager != nullptr && spriteCircleManagerManager->hasLayer(layer)) {
        spriteCircleManagerManager->drawLayer(layer, stream_);
    }
    if (spriteRingManagerManager != nullptr && spriteRingManagerManager->hasLayer(layer)) {
        spriteRingManagerManager->drawLayer(layer, stream_);
    }
    return false;
}

bool StageSpriteLayers::drawEffects(int layer) {
    return bmManager != nullptr && bmManager->drawLayer(layer);
}
