// Render targets as framebuffer textures with their depth buffers, their
// preview sprites, and the full-screen quads.

#include "Src/render/render_target.h"

#include <iostream>

#include "Src/render/d3d_object.h"
#include "Src/render/frame_passes.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"

using namespace platform::gfx;

namespace {

const NameId& fullImageName() {
    static const NameId name = NameId::intern("RenderTarget_Full");
    return name;
}
const NameId& effectImageName() {
    static const NameId name = NameId::intern("RenderTarget_Effect");
    return name;
}

// Preview positions are written for a 1024 by 576 screen and scaled to the real one.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 576.0f;

// A back buffer 1280 wide gives 1280 / 1024 = 1.25. Without a device object the scale is 1.
float backBufferScaleX() {
    return d3dObject != nullptr ? static_cast<float>(d3dObject->backBufferWidth_) / kVirtualWidth
                                : 1.0f;
}
float backBufferScaleY() {
    return d3dObject != nullptr
               ? static_cast<float>(d3dObject->backBufferHeight_) / kVirtualHeight
               : 1.0f;
}

bool deviceHasDepth() { return d3dObject != nullptr && d3dObject->depthBufferOn_ != 0; }

// Clearing the pointer after the release makes a second call do nothing, so release() and the
// destructor can both run on the same target.
template <class T>
void releaseRef(T*& object) {
    if (object != nullptr) {
        object->release();
        object = nullptr;
    }
}

}  // namespace

// ---- RenderTarget ----

RenderTarget::~RenderTarget() {
    releaseRef(depth_);
    releaseRef(colour_);
}

// Also runs again after a device reset, using the kind, size and formats stored in the target.
HRESULT RenderTarget::setup() {
    if (d3dDevice == nullptr) {
        VELLIS_LOG_FAILED(E_FAIL);
        return E_FAIL;
    }
    return kind_ == kRenderTargetBackBuffer ? setupBackBuffer() : setupOffscreen();
}

HRESULT RenderTarget::setupBackBuffer() {
    releaseRef(colour_);
    releaseRef(depth_);
    // Returns a new reference to whatever is bound as target 0 at this moment, so the back buffer
    // must be bound when this runs. The old references are dropped first, or they would leak.
    HRESULT hr = d3dDevice->getRenderTarget(0, &colour_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    if (deviceHasDepth()) {
        hr = d3dDevice->getDepthStencilSurface(&depth_);
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
            return hr;
        }
    }
    previewBatch_.reset();
    previewSprite_ = nullptr;
    return S_OK;
}

HRESULT RenderTarget::setupOffscreen() {
    const bool full = kind_ == kRenderTargetFull;
    const auto w = static_cast<uint32_t>(width_);
    const auto h = static_cast<uint32_t>(height_);
    platform::gfx::Texture* colourTexture = nullptr;
    // The new texture is created before the old surface is released, so a failure here leaves the
    // old surface in place.
    HRESULT hr = d3dDevice->createTexture(w, h, 1, usage::kRenderTarget, colourFormat_,
                                          Pool::Default, &colourTexture);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    releaseRef(colour_);
    hr = colourTexture->getSurfaceLevel(0, &colour_);
    // From here on this function holds a reference to the texture, so each early return has to
    // release it.
    if (FAILED(hr)) {
        colourTexture->release();
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // A full target gets a depth buffer whenever the device has one, an effect target only when it
    // asked for it.
    if (deviceHasDepth() && (full || depthWanted_ != 0)) {
        releaseRef(depth_);
        hr = d3dDevice->createDepthStencilSurface(w, h, depthFormat_, &depth_);
        if (FAILED(hr)) {
            colourTexture->release();
            VELLIS_LOG_FAILED(hr);
            return hr;
        }
    }
    // Only the full image is created through the texture manager. An effect target makes its own
    // Texture object, and so does a full one when there is no manager.
    if (full && textureManager != nullptr) {
        texture_ = textureManager->createUnnamed();
    } else {
        texture_ = std::make_shared<::Texture>();
    }
    texture_->setNameId(full ? fullImageName() : effectImageName());
    texture_->adopt(colourTexture, w, h, colourFormat_);
    colourTexture->release();  // the Texture and the surface hold it now
    setupPreview();
    return S_OK;
}

void RenderTarget::setupPreview() {
    SpritePassView& sprites = spritePass();
    const bool full = kind_ == kRenderTargetFull;
    const NameId image = full ? fullImageName() : effectImageName();
    // Reuses the batch already registered under the image name if there is one, so sprites in it
    // pick up the new texture when the batch image is set below.
    previewBatch_ = sprites.findBatch(image);
    if (previewBatch_ == nullptr) {
        if (full) {
            writeDebugLine("RenderTarget::setup() RenderTarget_Full Not Found");
        }
        previewBatch_ = sprites.createUnnamedBatch();
    }
    if (previewBatch_ == nullptr) {
        previewSprite_ = nullptr;  // no sprite pass installed: nothing to preview with
        return;
    }
    SpriteManager& batch = *previewBatch_;
    sprites.setBatchImage(batch, image, texture_);
    // A full target's preview has the target's own size, while an effect preview starts at a fixed
    // 1024 by 1024.
    previewSprite_ = full ? sprites.createSprite(batch, static_cast<float>(width_),
                                                 static_cast<float>(height_))
                          : sprites.createSprite(batch, 1024.0f, 1024.0f);
    if (previewSprite_ != nullptr) {
        Sprite& sprite = *previewSprite_;
        sprites.setSpriteLayer(sprite, 0);
        // An effect preview starts 150 virtual units from the left, which is 187.5 pixels on a
        // back buffer 1280 wide.
        sprites.setSpritePosition(sprite, full ? 0.0f : 150.0f * backBufferScaleX(), 0.0f);
        // The sprite is new, so visibility and colour must be copied back from the target, which
        // keeps them across a device reset.
        sprites.setSpriteVisible(sprite, isVisible() ? 1 : 0);
        sprites.setSpriteColor(sprite, previewColour_[0], previewColour_[1], previewColour_[2],
                               previewColour_[3]);
        sprites.setSpriteImgState(sprite,
                                  full ? uint8_t{3} : static_cast<uint8_t>(previewBlendKind_));
    }
    // fullDrawMode_ survives release(), so a preview that filled the screen before a reset gets
    // that layout back.
    if (fullDrawMode_ != 0) {
        setPreview(1);
    }
    sprites.removeBatchById(batch);
}

// Lets go of the device objects and the preview but keeps the kind, size, formats and preview
// settings, so setup() can build everything again.
void RenderTarget::release() {
    releaseRef(depth_);
    releaseRef(colour_);
    if (texture_ != nullptr) {
        // Sprites and batches may still hold the wrapper: the device texture
        // goes now, so the device can be reset.
        texture_->release();
        if (textureManager != nullptr) {
            textureManager->remove(texture_);
        }
        texture_.reset();
    }
    SpritePassView& sprites = spritePass();
    // The sprite is removed while its batch is still held, and only then is the batch dropped.
    if (previewSprite_ != nullptr) {
        sprites.vanishSprite(*previewSprite_);
        previewSprite_ = nullptr;
    }
    if (previewBatch_ != nullptr) {
        sprites.removeBatchById(*previewBatch_);
        previewBatch_.reset();
    }
}

HRESULT RenderTarget::set() {
    if (d3dDevice == nullptr) {
        return E_FAIL;
    }
    HRESULT hr = d3dDevice->setRenderTarget(0, colour_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        std::cout << "FAILED" << std::endl;
        return hr;
    }
    // A null depth_ unbinds the depth buffer, so a target without one doesn't draw against the
    // buffer of the target before it. If this call fails, the colour surface is already bound.
    hr = d3dDevice->setDepthStencilSurface(depth_);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
    }
    return hr;
}

void RenderTarget::setPreview(int32_t mode) {
    // The mode is stored before the early return, so a call made while no sprite exists still
    // takes effect when setupPreview creates one.
    fullDrawMode_ = mode;
    if (previewSprite_ == nullptr || kind_ != kRenderTargetEffect) {
        return;
    }
    const float sx = backBufferScaleX();
    const float sy = backBufferScaleY();
    SpritePassView& sprites = spritePass();
    Sprite& sprite = *previewSprite_;
    if (mode != 0) {
        sprites.setSpriteSize(sprite, 1024.0f * sx * sx, 576.0f * sy * sy);
        sprites.setSpritePosition(sprite, 0.0f, 0.0f);
        sprites.setSpriteUV(sprite, 0.0f, 0.0f, 1024.0f, 576.0f);
    } else {
        sprites.setSpriteSize(sprite, 500.0f * sx * sx, 600.0f * sy * sy);
        sprites.setSpritePosition(sprite, 150.0f * sx, 0.0f);
        // The source area is given by its edges: from 150 to 650 is 500 wide, the unscaled width
        // of the small preview.
        sprites.setSpriteUV(sprite, 150.0f, 0.0f, 650.0f, 600.0f);
    }
}

int RenderTarget::setVisible(int visible) {
    if (previewSprite_ != nullptr) {
        spritePass().setSpriteVisible(*previewSprite_, visible);
    }
    // The flag is stored as 0 or 1 even without a preview sprite, and setupPreview reads the
    // visibility back when it makes a new one.
    ResourceObject::setVisible(visible != 0 ? 1 : 0);
    return visible;
}

// ---- RenderSprite ----

RenderSprite::RenderSprite(float scaleX, float scaleY) : scaleX_(scaleX), scaleY_(scaleY) {
    setRect(0.0f, 0.0f, 0.0f, 0.0f);
    // setRect has just set both scales to 1, so the constructor's values must be assigned again
    // after it.
    scaleX_ = scaleX;
    scaleY_ = scaleY;
}

void RenderSprite::setRect(float x, float y, float w, float h) {
    // Corners: right-bottom, left-bottom, left-top, right-top of the unit
    // square in 3-D; left-top, right-top, left-bottom, right-bottom on the
    // screen. The second coordinate pair repeats the first, the diffuse
    // colour is white.
    struct Corner3D {
        float x, y, u, v;
    };
    constexpr std::array<Corner3D, 4> k3D{
        {{1.0f, -1.0f, 1.0f, 1.0f},
         {-1.0f, -1.0f, 0.0f, 1.0f},
         {-1.0f, 1.0f, 0.0f, 0.0f},
         {1.0f, 1.0f, 1.0f, 0.0f}}};
    // These corners run round the square because draw3D uses a triangle fan. The screen corners
    // below go in rows because they are drawn as a strip. Changing either order would break the
    // quad.
    for (size_t i = 0; i < 4; ++i) {
        RenderSpriteVertex& c = corners3D_[i];
        c = RenderSpriteVertex{};
        c.x = k3D[i].x;
        c.y = k3D[i].y;
        c.z = 0.1f;
        c.u0 = c.u1 = k3D[i].u;
        c.v0 = c.v1 = k3D[i].v;
    }
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels. A quad at 0 with width 1024 runs from -0.5 to 1023.5.
    const float left = x - 0.5f;
    const float top = y - 0.5f;
    const float right = x + w - 0.5f;
    const float bottom = y + h - 0.5f;
    const std::array<std::array<float, 4>, 4> screen{
        {{left, top, 0.0f, 0.0f},
         {right, top, 1.0f, 0.0f},
         {left, bottom, 0.0f, 1.0f},
         {right, bottom, 1.0f, 1.0f}}};
    // The diffuse colour isn't written here, so a colour set by setColor survives a new rectangle.
    for (size_t i = 0; i < 4; ++i) {
        SpriteVertex& c = screenCorners_[i];
        c.x = screen[i][0];
        c.y = screen[i][1];
        c.z = 0.0f;
        c.rhw = 1.0f;
        c.u = screen[i][2];
        c.v = screen[i][3];
    }
    // A new rectangle drops any earlier scale, so a scale has to be set after this call.
    scaleX_ = 1.0f;
    scaleY_ = 1.0f;
}

// Packs the colour as alpha, red, green and blue from the top byte down: (255, 255, 128, 0)
// becomes 0xFFFF8000. Only the low byte of each value counts, so 256 turns into 0. The 3-D corners
// aren't changed.
void RenderSprite::setColor(int32_t a, int32_t r, int32_t g, int32_t b) {
    const uint32_t word = (static_cast<uint32_t>(a & 0xFF) << 24) |
                          (static_cast<uint32_t>(r & 0xFF) << 16) |
                          (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
    for (SpriteVertex& c : screenCorners_) {
        c.diffuse = word;
    }
}

void RenderSprite::bindTexture() {
    if (d3dObject == nullptr) {
        return;
    }
    d3dObject->setDrawState(drawState_);
    if (d3dDevice != nullptr) {
        // A sprite without a texture unbinds stage 0, so it doesn't show the texture of the draw
        // before it.
        d3dDevice->setTexture(0, texture_ != nullptr ? texture_->d3dTexture() : nullptr);
    }
    // The texture was bound directly on the device, so the device object's own record of the
    // current texture is cleared.
    d3dObject->currentTexture_ = 0;
}

void RenderSprite::draw() {
    if (d3dObject == nullptr) {
        return;
    }
    // The buffers and draw state must be in place before the quad is drawn, and the trace is sent
    // just ahead of the draw so that events follow drawing order.
    spritePass().bindBuffers();
    bindTexture();
    d3dObject->traceDraw(FrameEvent::kQuad, this);
    drawScreenCorners(screenCorners_.data());
}

void RenderSprite::draw3D(bool depth) {
    if (d3dObject == nullptr) {
        return;
    }
    d3dObject->setVertexMode(kVertexModeUnlit3D);
    bindTexture();
    d3dObject->traceDraw(FrameEvent::kQuad3D, this);
    if (d3dDevice != nullptr) {
        // Without depth the quad covers whatever is there. The switch is set to 1 afterwards and
        // not to its earlier value, so depth testing is on when this returns.
        if (!depth) {
            d3dDevice->setRenderState(RS::ZEnable, 0);
        }
        // Two triangles from the four corners, read straight from this sprite's memory without a
        // vertex buffer.
        d3dDevice->drawPrimitiveUP(PrimitiveType::TriangleFan, 2, corners3D_.data(),
                                   sizeof(RenderSpriteVertex));
        if (!depth) {
            d3dDevice->setRenderState(RS::ZEnable, 1);
        }
    }
}

void drawScreenCorners(const SpriteVertex* corners) {
    // The sprite pass gets the quad first, and a true result means that nothing is left to do.
    // Otherwise the corners are drawn directly, which needs both the device object and the device.
    // The corners must be in strip order: left-top, right-top, left-bottom, right-bottom.
    if (spritePass().drawQuad(corners) || d3dObject == nullptr || d3dDevice == nullptr) {
        return;
    }
    d3dObject->setVertexMode(kVertexMode2D);
    d3dDevice->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, corners, sizeof(SpriteVertex));
}
