// RenderManager: the numbered render targets and render sprites.

#include <utility>

#include "Src/render/d3d_object.h"
#include "Src/render/frame_passes.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"

using platform::gfx::Format;

RenderManager::~RenderManager() = default;

// Destroys the objects, so pointers obtained from getRenderTarget or getRenderSprite must not be
// used afterwards.
void RenderManager::releaseRenderTargets() {
    renderTargets_.clear();
    renderSprites_.clear();
}

HRESULT RenderManager::createRenderTarget(int32_t index, int32_t width, int32_t height,
                                          int32_t kind, Format colourFormat, Format depthFormat,
                                          int32_t depthWanted) {
    // The old target goes first, so if the new setup fails the index is left empty and doesn't
    // fall back to the old one.
    renderTargets_.erase(index);
    auto target = std::make_unique<RenderTarget>();
    RenderTarget& t = *target;
    // The size, formats and depth arguments are ignored for this kind; they come from the device
    // object.
    if (kind == kRenderTargetBackBuffer) {
        if (d3dObject != nullptr) {
            t.width_ = d3dObject->backBufferWidth_;
            t.height_ = d3dObject->backBufferHeight_;
            t.colourFormat_ = d3dObject->backBufferFormat_;
            t.depthFormat_ = d3dObject->depthFormat_;
        }
        t.kind_ = kRenderTargetBackBuffer;
        t.depthWanted_ = 1;
        // The reference t stays valid after the move, because only the owning pointer changes
        // hands and the target itself stays in place.
        renderTargets_.emplace(index, std::move(target));
        (void)t.setup();
        return t.set();
    }
    // Any kind other than the full one is treated as an effect target.
    t.kind_ = kind == kRenderTargetFull ? kRenderTargetFull : kRenderTargetEffect;
    t.width_ = width;
    t.height_ = height;
    t.colourFormat_ = colourFormat;
    t.depthFormat_ = depthFormat;
    t.depthWanted_ = depthWanted;
    const HRESULT hr = t.setup();
    if (FAILED(hr)) {
        return hr;
    }
    if (t.previewSprite() != nullptr) {
        // Only the low byte of the index becomes the layer, so index 258 lands on layer 2.
        spritePass().setSpriteLayer(*t.previewSprite(), index & 0xFF);
    }
    renderTargets_.emplace(index, std::move(target));
    return S_OK;
}

RenderTarget* RenderManager::getRenderTarget(int32_t index) const {
    const auto it = renderTargets_.find(index);
    return it != renderTargets_.end() ? it->second.get() : nullptr;
}

RenderSprite* RenderManager::getRenderSprite(int32_t index) const {
    const auto it = renderSprites_.find(index);
    return it != renderSprites_.end() ? it->second.get() : nullptr;
}

HRESULT RenderManager::setRenderTarget(int32_t index) {
    RenderTarget* target = getRenderTarget(index);
    // An unknown index fails before the current index or the trace is touched.
    if (target == nullptr) {
        return E_FAIL;
    }
    currentRenderTarget_ = index;
    FrameEvent event;
    event.kind = FrameEvent::kTarget;
    event.index = index;
    traceEvent(event);
    return target->set();
}

HRESULT RenderManager::setRenderTargetEnabled(int32_t index, int32_t on) {
    RenderTarget* target = getRenderTarget(index);
    if (target == nullptr) {
        return E_FAIL;
    }
    target->setVisible(on);
    return S_OK;
}

int32_t RenderManager::createRenderSprite(int32_t index, float scaleX, float scaleY) {
    // An existing sprite is kept and the new scales are ignored, so pointers to it stay valid.
    if (renderSprites_.find(index) == renderSprites_.end()) {
        auto sprite = std::make_unique<RenderSprite>(scaleX, scaleY);
        sprite->setId(index);
        renderSprites_.emplace(index, std::move(sprite));
    }
    return 0;
}

// Device textures and surfaces must be let go before a reset can succeed. The map entries stay,
// with their sizes and formats, so that onResetDevice can rebuild them.
void RenderManager::onLostDevice() {
    for (auto& [index, target] : renderTargets_) {
        target->release();
    }
    for (auto& [index, sprite] : renderSprites_) {
        sprite->setTexture(nullptr);
    }
}

void RenderManager::onResetDevice() {
    SpritePassView& sprites = spritePass();
    for (auto& [index, target] : renderTargets_) {
        (void)target->setup();
        if (target->previewBatch() != nullptr) {
            sprites.removeBatchById(*target->previewBatch());
        }
        // Setup creates a new preview sprite on layer 0, so the layer taken from the index has to
        // be applied again.
        if (target->previewSprite() != nullptr) {
            sprites.setSpriteLayer(*target->previewSprite(), index & 0xFF);
        }
    }
}

// The sprite must not be null while a trace is installed. The first corner's colour is enough,
// since setColor gives all four the same one.
void RenderManager::traceDraw(FrameEvent::Kind kind, const RenderSprite* sprite) {
    if (!frameTrace_) {
        return;
    }
    FrameEvent event;
    event.kind = kind;
    event.index = sprite->getId();
    event.sprite = sprite;
    event.texture = sprite->texture_.get();
    event.colour = sprite->screenCorners_[0].diffuse;
    frameTrace_(event);
}
