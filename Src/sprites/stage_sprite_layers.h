#pragma once
// What a sprite layer holds besides its sprites and lasers: the sprite
// particles, circles and rings of that layer, drawn through the sprite
// pass's quad stream after the layer's lasers. The particles of a layer are
// drawn first, and again after the layer's circles and after its rings (the
// particles of a layer with circles are seen over them). The 2-D particle
// effects of a layer come last.
// Reads the collections' global pointers at every call. Main thread only.

#include "Src/sprites/sprite_manager.h"

class StageSpriteLayers final : public SpriteLayerExtras {
public:
    explicit StageSpriteLayers(QuadStream& stream) : stream_(stream) {}

    // The circle and ring buckets (the particles advance with the logic
    // step, not here).
    void update() override;
    // Always false: everything goes through the sprite buffers.
    bool drawBetween(int layer) override;
    // The effect manager's effects of the layer.
    bool drawEffects(int layer) override;

private:
    QuadStream& stream_;
};
