#pragma once
// RenderTarget: one surface set the frame is drawn into (an off-screen
// colour texture with its own depth buffer, or the back buffer), and
// RenderSprite: the full-screen quad that draws one texture into the
// current target.
//
// Targets are owned by the RenderManager's map, created at start-up and
// rebuilt around a device reset: `release` gives back every device object
// (the settings stay), `setup` takes them again. Kinds: 0 an off-screen
// effect target (a private texture no manager knows), 1 the back buffer, 2
// an off-screen full target (its texture registered with the texture
// manager). Kinds 0 and 2 show a preview sprite of their texture through
// the sprite pass's batches when one is installed.
//
// Main thread only, inside the frame's scene, at start-up or around a
// device reset.

#include <array>
#include <cstdint>
#include <memory>

#include "Src/core/resource_object.h"
#include "Src/objects/sprite_vertex.h"
#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {
class Surface;
}
class Sprite;
class SpriteManager;
class Texture;

enum RenderTargetKind : int32_t {
    kRenderTargetEffect = 0,
    kRenderTargetBackBuffer = 1,
    kRenderTargetFull = 2,
};

class RenderTarget : public ResourceObject {
public:
    RenderTarget() = default;
    ~RenderTarget() override;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Takes the surfaces and the texture of the target's kind and builds its
    // preview sprite. S_OK, or the first failing result after its failure
    // lines (what was made before it stays).
    HRESULT setup();
    // Gives back everything setup took; a second call finds nothing.
    void release();
    // Colour surface as render target 0, then the depth surface (null
    // switches depth off).
    HRESULT set();
    std::shared_ptr<Texture> getTexture() const { return texture_; }
    // Full-draw on (non-zero) or off for a kind-0 target's preview sprite;
    // any other target only records the mode.
    void setPreview(int32_t mode);
    // Shows or hides the preview sprite too.
    int setVisible(int visible) override;

    platform::gfx::Surface* colourSurface() const { return colour_; }
    platform::gfx::Surface* depthSurface() const { return depth_; }
    Sprite* previewSprite() const { return previewSprite_; }
    const std::shared_ptr<SpriteManager>& previewBatch() const { return previewBatch_; }

    int32_t width_ = 256;
    int32_t height_ = 256;
    int32_t kind_ = kRenderTargetEffect;
    platform::gfx::Format colourFormat_ = platform::gfx::Format::A8R8G8B8;
    platform::gfx::Format depthFormat_ = platform::gfx::Format::D16;
    int32_t fullDrawMode_ = 0;
    int32_t previewBlendKind_ = 1;
    std::array<int32_t, 4> previewColour_{255, 255, 255, 255};  // a, r, g, b
    int32_t depthWanted_ = 1;

private:
    HRESULT setupBackBuffer();
    HRESULT setupOffscreen();
    void setupPreview();

    platform::gfx::Surface* colour_ = nullptr;  // owned reference
    platform::gfx::Surface* depth_ = nullptr;   // owned reference
    Sprite* previewSprite_ = nullptr;           // lives in its batch
    std::shared_ptr<SpriteManager> previewBatch_;
    std::shared_ptr<Texture> texture_;
};

// The 44-byte vertex of the quad drawn inside shader passes (layout 0x252).
struct RenderSpriteVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 1.0f, nz = 0.0f;
    uint32_t diffuse = 0xFFFFFFFFu;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
};
static_assert(sizeof(RenderSpriteVertex) == 44, "drawn with stride 44");

class RenderSprite : public ResourceObject {
public:
    // The two scale values the filter passes multiply into their
    // projection size.
    RenderSprite(float scaleX, float scaleY);
    ~RenderSprite() override = default;

    // Both corner sets for the rectangle (pixels, pre-transformed corners at
    // x - 0.5 .. x + w - 0.5); both scale values back to 1. Colours stay.
    void setRect(float x, float y, float w, float h);
    // One ARGB word of the low 8 bits of each into the four screen corners.
    void setColor(int32_t a, int32_t r, int32_t g, int32_t b);
    void setTexture(std::shared_ptr<Texture> texture) { texture_ = std::move(texture); }
    // The screen-space quad through the sprite quad writer (or the caller's
    // memory when none is installed) with the sprite's draw state.
    void draw();
    // The 3-D quad inside a shader pass: vertex mode 4, a fan of two
    // triangles. Without `depth` the quad neither tests nor writes depth
    // (the vertex mode's depth test is on again afterwards).
    void draw3D(bool depth = true);

    std::array<RenderSpriteVertex, 4> corners3D_{};
    std::array<SpriteVertex, 4> screenCorners_{};
    std::shared_ptr<Texture> texture_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    int32_t drawState_ = 1;

private:
    void bindTexture();
};

// Draws four pre-transformed corners (left-top, right-top, left-bottom,
// right-bottom) with the current states: through the sprite pass's quad
// writer when one is installed, else from the caller's memory.
void drawScreenCorners(const SpriteVertex* corners);
