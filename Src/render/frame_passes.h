#pragma once
// What the frame pipeline draws with that lives above the rendering core.
//
// The sprite batches, circles and rings (with the preview sprites of the
// render targets), the meshes and shadow maps, the water surfaces, the
// screen particles and the effect-middleware effects are built on top of
// this module, so the pipeline reaches them through the views declared
// here. Each of those subsystems implements its view and installs it in
// `framePasses` at start-up (and clears it at shutdown). A view that is not
// installed draws nothing and counts nothing: every default below does
// nothing and answers 0 or empty.
//
// Thread rule: main thread only, inside the frame's scene, at start-up and
// around a device reset.

#include <cstdint>
#include <memory>

#include "Src/core/name_id.h"
#include "Src/objects/sprite_vertex.h"

class Sprite;
class SpriteManager;
class Texture;

// The sprite pass: `SpriteManagerManager` with the circle and ring managers,
// their allocators and the laser-sprite buffer.
class SpritePassView {
public:
    virtual ~SpritePassView() = default;

    // ---- Frame ----
    // The per-frame write offsets of the sprite quad buffer and the
    // laser-sprite buffer go back to 0.
    virtual void resetWriteOffsets() {}
    // Binds the sprite vertex and index buffers (the quad writer's).
    virtual void bindBuffers() {}
    // Draws four pre-transformed corners (order: left-top, right-top,
    // left-bottom, right-bottom) as two indexed triangles through the quad
    // writer; false when no quad writer exists (the caller then draws the
    // corners itself).
    virtual bool drawQuad(const SpriteVertex* /*corners*/) { return false; }
    // The circle and ring quad offsets go back to 0.
    virtual void resetCircleRingOffsets() {}
    // `SpriteManagerManager::update`, then the circle and ring managers'.
    virtual void update() {}
    // `refreshTextImagesAlt` (alt) or `refreshTextImages`.
    virtual void refreshTextImages(bool /*alt*/) {}
    // `SpriteCircleAllocator::topUp`, `SpriteRingAllocator::topUp`.
    virtual void topUpAllocators() {}
    // Sprite layers 0 to 49 and 50 to 99 into the current target.
    virtual void drawLayersLow() {}
    virtual void drawLayersHigh() {}
    virtual uint32_t totalSpriteCount() const { return 0; }

    // ---- Preview sprites of the render targets ----
    // The batch registered under the image name, or empty.
    virtual std::shared_ptr<SpriteManager> findBatch(NameId /*image*/) { return nullptr; }
    // A new unnamed batch registered with the sprite-batch manager.
    virtual std::shared_ptr<SpriteManager> createUnnamedBatch() { return nullptr; }
    // Gives the batch the image name and the texture it samples.
    virtual void setBatchImage(SpriteManager& /*batch*/, NameId /*image*/,
                               const std::shared_ptr<Texture>& /*texture*/) {}
    // `SpriteManager::createSprite` (w, h, 0, 0, 1, 1); null when none.
    virtual Sprite* createSprite(SpriteManager& /*batch*/, float /*w*/, float /*h*/) {
        return nullptr;
    }
    // Removes the batch from the sprite-batch manager's id table.
    virtual void removeBatchById(SpriteManager& /*batch*/) {}
    virtual void setSpriteLayer(Sprite& /*sprite*/, int32_t /*layer*/) {}
    virtual void setSpritePosition(Sprite& /*sprite*/, float /*x*/, float /*y*/) {}
    virtual void setSpriteSize(Sprite& /*sprite*/, float /*w*/, float /*h*/) {}
    // Source rectangle in texture pixels.
    virtual void setSpriteUV(Sprite& /*sprite*/, float /*u0*/, float /*v0*/, float /*u1*/,
                             float /*v1*/) {}
    virtual void setSpriteVisible(Sprite& /*sprite*/, int32_t /*visible*/) {}
    virtual void setSpriteColor(Sprite& /*sprite*/, int32_t /*a*/, int32_t /*r*/, int32_t /*g*/,
                                int32_t /*b*/) {}
    virtual void setSpriteImgState(Sprite& /*sprite*/, uint8_t /*state*/) {}
    // The sprite's vanish flag set; its batch frees it.
    virtual void vanishSprite(Sprite& /*sprite*/) {}
};

// The mesh manager and the shadow maps.
class MeshPassView {
public:
    virtual ~MeshPassView() = default;
    virtual bool rebuildNeeded() const { return false; }
    virtual uint32_t vertexTotal() const { return 0; }
    virtual uint32_t indexTotal() const { return 0; }
    virtual uint32_t meshCount() const { return 0; }
    virtual void calcGroups() {}
    virtual void drawGroups() {}
    virtual void drawGroups2() {}
    // Into the current target (20 and 21).
    virtual void createShadowMap() {}
    virtual void drawShadowMap() {}
};

// The water surfaces.
class WaterPassView {
public:
    virtual ~WaterPassView() = default;
    virtual void update() {}
    virtual void draw() {}
};

// The screen particles.
class ParticlePassView {
public:
    virtual ~ParticlePassView() = default;
    virtual void update() {}
    virtual void draw() {}
    virtual uint32_t particleCount() const { return 0; }
};

// The effect-middleware effects.
class EffectMiddlewarePassView {
public:
    virtual ~EffectMiddlewarePassView() = default;
    virtual void removeFinishedEffects() {}
    // The vertex-buffer write offset goes back to 0.
    virtual void resetWriteOffset() {}
    virtual void draw3DEffects() {}
};

// What the debug overlay shows of the game above the rendering core: the
// debug screen's watch list and the sound objects.
class DebugOverlayView {
public:
    virtual ~DebugOverlayView() = default;
    // Draws the debug screen's entries; true when its hide flag asks for
    // nothing more of the overlay.
    virtual bool drawWatchList() { return false; }
    virtual uint32_t soundObjectCount() const { return 0; }
    // The tracks of the sound manager; 0 without one.
    virtual uint32_t soundTrackCount() const { return 0; }
};

struct FramePasses {
    SpritePassView* sprites = nullptr;
    MeshPassView* meshes = nullptr;
    WaterPassView* water = nullptr;
    ParticlePassView* particles = nullptr;
    EffectMiddlewarePassView* effects = nullptr;
    DebugOverlayView* debugOverlay = nullptr;
};

// The installed views; a null member stands for a view that draws nothing.
extern FramePasses framePasses;

// The installed view or one that does nothing.
SpritePassView& spritePass();
MeshPassView& meshPass();
WaterPassView& waterPass();
ParticlePassView& particlePass();
EffectMiddlewarePassView& effectMiddlewarePass();
DebugOverlayView& debugOverlayPass();
