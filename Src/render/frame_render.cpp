// RenderManager: the drawn frame (3-D layer into target 6 when it may have
// changed, its copy into target 2 under sprite layers 0 to 49, the blurs
// between targets 2 and 3 around layers 50 to 99, the composition onto the
// back buffer, the brightness and debug overlays), the update-only frame and
// the presentation.
//
// A pass whose target or render sprite is missing is skipped (a start-up
// that lost its blur targets still draws the frame); a lookup never adds an
// entry. A steady frame allocates nothing: global variables are read by
// pre-interned handles.

#include <algorithm>
#include <cstdint>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/render/d3d_object.h"
#include "Src/render/effect.h"
#include "Src/render/frame_passes.h"
#include "Src/render/post_effects.h"
#include "Src/render/render_target.h"
#include "Src/render/texture.h"
#include "Src/runtime/game_info.h"
#include "shared/system_info.h"

using namespace platform::gfx;

namespace {

namespace var {
const NameId resetRedrawNeeded = NameId::intern("resetredrawneeded");
const NameId disableHdr = NameId::intern("disable_hdr");
const NameId hdrMode = NameId::intern("hdr_mode");
const NameId disableShadowMap = NameId::intern("disable_shadowmap");
const NameId shadowMapAlpha = NameId::intern("shadowmap_alpha");
const NameId blurX = NameId::intern("blurx");
const NameId blurY = NameId::intern("blury");
const NameId blurPower = NameId::intern("blurpower");
const NameId pressureBlurX = NameId::intern("pressureblurx");
const NameId pressureBlurY = NameId::intern("pressureblury");
const NameId pressureBlurPower = NameId::intern("pressureblurpower");
const NameId blurHalf = NameId::intern("blurhalf");
const NameId blurPosX = NameId::intern("blurposx");
const NameId blurPosY = NameId::intern("blurposy");
const NameId screenBrightness = NameId::intern("screenbrightness");
}  // namespace var

// The rows of the 3-D layer and of target 2 that the screen shows when the
// frame is copied to a 1024 x 576 back buffer.
constexpr int32_t kPictureRows = 576;

// Whether `source`'s colour, `width` x `height` pixels, is copied as it is
// onto (0, 0) of `dest` (texel to pixel) and covers all of `dest`.
bool copyCoversTarget(const RenderTarget& source, const RenderTarget* dest, int32_t width,
                      int32_t height) {
    const Surface* from = source.colourSurface();
    const Surface* to = dest != nullptr ? dest->colourSurface() : nullptr;
    return from != nullptr && to != nullptr && static_cast<int32_t>(from->width()) == width &&
           static_cast<int32_t>(from->height()) == height &&
           static_cast<int32_t>(to->width()) <= width && static_cast<int32_t>(to->height()) <= height;
}

// Draws `sprite`, set up as an opaque white quad of `source`'s whole
// texture at (0, 0) of the current target `dest`, `width` x `height` pixels:
// where that maps texel to pixel, the part on the target is copied as it is
// (the same pixels, no shaded quad); otherwise the quad is drawn.
void drawOpaqueCopy(RenderSprite& sprite, const RenderTarget& source, const RenderTarget* dest,
                    int32_t width, int32_t height) {
    Device* device = d3dObject->device();
    Surface* from = source.colourSurface();
    Surface* to = dest != nullptr ? dest->colourSurface() : nullptr;
    if (device != nullptr && from != nullptr && to != nullptr &&
        static_cast<int32_t>(from->width()) == width &&
        static_cast<int32_t>(from->height()) == height) {
        const Rect32 area{0, 0, std::min(width, static_cast<int32_t>(to->width())),
                          std::min(height, static_cast<int32_t>(to->height()))};
        if (SUCCEEDED(device->stretchRect(from, &area, to, &area, false))) {
            d3dObject->traceDraw(FrameEvent::kQuad, &sprite);
            return;
        }
    }
    sprite.draw();
}

void profileBegin(std::string_view section) {
    if (frameCounter != nullptr) {
        frameCounter->profileBegin(section);
    }
}
void profileEnd(std::string_view section) {
    if (frameCounter != nullptr) {
        frameCounter->profileEnd(section);
    }
}

bool paused() { return gameInfo != nullptr && gameInfo->paused_ != 0; }

void setDepthStates(Device& device) {
    device.setRenderState(RS::ZEnable, 1);
    device.setRenderState(RS::ZWriteEnable, 1);
    device.setRenderState(RS::AlphaTestEnable, 0);
}

void refreshTextImages() {
    if (bulletObjectManager == nullptr || bulletObjectManager->pausemgr_ == nullptr) {
        return;
    }
    spritePass().refreshTextImages(bulletObjectManager->pausemgr_->count() > 0);
}

void syncMeshes() {
    if (bulletObjectManager != nullptr) {
        bulletObjectManager->syncMeshes();
    }
}

}  // namespace

HRESULT RenderManager::render() {
    if (d3dObject == nullptr || !d3dObject->hasDevice()) {
        return E_FAIL;
    }
    D3DObject& d3d = *d3dObject;
    Device& device = *d3d.device();
    if (frameCounter != nullptr && frameCounter->isReplaySkipFrame()) {
        updateWithoutDraw();
        return S_OK;
    }
    EffectMiddlewarePassView& effects = effectMiddlewarePass();
    SpritePassView& sprites = spritePass();
    effects.removeFinishedEffects();
    profileBegin("Render");
    if (FAILED(device.beginScene())) {
        return S_OK;
    }
    effects.resetWriteOffset();
    sprites.resetWriteOffsets();
    sprites.bindBuffers();

    const bool redraw = paused() || (gameInfo != nullptr && gameInfo->cutinMode_ != 0) ||
                        meshPass().rebuildNeeded() || d3d.isMoving() || redrawNeeded_ != 0 ||
                        renderGlobal(var::resetRedrawNeeded) != 0.0;
    if (redraw) {
        gameInfo != nullptr ? gameInfo->setGlobalVarById(var::resetRedrawNeeded, 0.0) : void();
        d3d.cameraChanged_ = 0;
        if (setRenderTarget(6) == S_OK) {
            d3d.setViewportSize(1024, 1024);
            d3d.clearAreaRed(0, 1024, 1024, 0);
            d3d.setViewportSize(1024, 576);
            d3d.setVertexMode(kVertexModeLit3D);
            setDepthStates(device);
            // The camera steps before the water pass, so that the water is
            // seen from where the meshes are: a scene's first redraw would
            // otherwise show it from the camera of the scene before. A
            // paused game stands still: the camera does not move and the
            // water neither steps nor rains (a raindrop draws the game's
            // generator), so the pause redraws the surface as the stage
            // last left it.
            if (!paused()) {
                d3d.update();
                waterPass().update();
            }
            waterPass().draw();
            profileBegin("RenderMesh1");
            renderMeshes();
            profileEnd("RenderMesh1");
            profileBegin("RenderMesh2");
            const int32_t quality = systemInfo != nullptr ? systemInfo->quality_ : 3;
            if (quality >= 3 && renderGlobal(var::disableHdr) == 0.0 && meshPass().indexTotal() > 0) {
                if (renderGlobalInt(var::hdrMode) != 0) {
                    renderBloom();
                } else {
                    // The layer is drawn in its picture's rows over black.
                    renderBloomHalf(kPictureRows);
                }
                renderStar();
            }
            profileEnd("RenderMesh2");
        }
    }

    profileBegin("RenderSprite1");
    bool layerRowsLeft = false;
    RenderSprite* copy = getRenderSprite(1);
    RenderTarget* layer3D = getRenderTarget(6);
    if (setRenderTarget(2) == S_OK) {
        d3d.setViewportSize(1024, 1024);
        device.clear(nullptr, clear::kZBuffer, 0, 1.0f, 0);
        if (copy != nullptr && layer3D != nullptr) {
            copy->setRect(0.0f, 0.0f, 1024.0f, 1024.0f);
            copy->setColor(255, 255, 255, 255);
            copy->setTexture(layer3D->getTexture());
            copy->drawState_ = 3;
            // The picture's rows first: the rows below follow once it is
            // known that something reads them (layers 0 to 49 draw inside
            // the picture's rows only).
            if (copyTargetRows(*layer3D, getRenderTarget(2), 0, kPictureRows)) {
                d3d.traceDraw(FrameEvent::kQuad, copy);
                layerRowsLeft = true;
            } else {
                drawOpaqueCopy(*copy, *layer3D, getRenderTarget(2), 1024, 1024);
            }
        }
    }
    renderSprites();
    profileEnd("RenderSprite1");

    profileBegin("RenderSprite2");
    const BlurSettings blur = readBlurSettings();
    int32_t current = 2;
    int32_t passes = 0;
    const bool blurOn = systemInfo == nullptr || systemInfo->blurEnabled_ != 0;
    const bool blurs = blurOn && (blur.power > 0.0f || blur.posX != 0 || blur.posY != 0 ||
                                  blur.pressurePower > 0.0f);
    const BlurRows rows = blurRows(blur, blurs);
    if (layerRowsLeft && rows.source > kPictureRows) {
        copyTargetRows(*layer3D, getRenderTarget(2), kPictureRows, rows.source);
    }
    if (blurOn && blur.half == 0) {
        runBlurs(blur, rows, current, passes, true);
    }
    d3d.setViewportSize(1024, 1024);
    sprites.drawLayersHigh();
    if (blurOn && blur.half != 0) {
        runBlurs(blur, rows, current, passes, false);
    }
    compose(blur, current, passes);
    const int32_t brightness = truncToInt32(renderGlobal(var::screenBrightness) * 200.0);
    RenderSprite* overlay = getRenderSprite(8);
    if (brightness != 0 && overlay != nullptr) {
        overlay->setRect(0.0f, 0.0f, 2048.0f, 1152.0f);
        overlay->setColor(brightness, 0, 0, 0);
        overlay->setTexture(nullptr);
        overlay->drawState_ = 1;
        overlay->draw();
    }
    profileEnd("RenderSprite2");
    profileEnd("Render");
    drawDebugInfo();
    device.endScene();
    return S_OK;
}

RenderManager::BlurSettings RenderManager::readBlurSettings() const {
    BlurSettings b;
    b.x = static_cast<float>(renderGlobal(var::blurX));
    b.y = static_cast<float>(renderGlobal(var::blurY));
    b.power = static_cast<float>(renderGlobal(var::blurPower));
    b.pressureX = static_cast<float>(renderGlobal(var::pressureBlurX));
    b.pressureY = static_cast<float>(renderGlobal(var::pressureBlurY));
    b.pressurePower = static_cast<float>(renderGlobal(var::pressureBlurPower));
    b.half = renderGlobalInt(var::blurHalf);
    b.posX = renderGlobalInt(var::blurPosX);
    b.posY = renderGlobalInt(var::blurPosY);
    return b;
}

RenderManager::BlurRows RenderManager::blurRows(const BlurSettings& blur, bool blurs) const {
    const bool explode = blurs && (blur.power > 0.0f || blur.posX != 0 || blur.posY != 0);
    const bool pressure = blurs && blur.pressurePower > 0.0f;
    const int32_t last = explode != pressure ? 3 : 2;
    // The screen shows the picture's rows of the last written target where
    // that is copied as it is onto a back buffer no taller; every row else.
    // Each blur, last first, draws the rows its reader reads.
    const RenderTarget* shown = getRenderTarget(0);
    BlurRows rows;
    rows.source = composedByCopy(blur, last) && shown != nullptr &&
                          shown->colourSurface() != nullptr &&
                          shown->colourSurface()->height() <= kPictureRows
                      ? kPictureRows
                      : 1024;
    if (pressure) {
        rows.pressure = rows.source;
        rows.source = pressureBlurReach(blur.pressureY, blur.pressurePower, rows.pressure);
    }
    if (explode) {
        rows.explode = rows.source;
        rows.source = explodeBlurReach(blur.y, blur.power, rows.explode);
    }
    return rows;
}

void RenderManager::warmBlurs() {
    const bool blurOn = systemInfo == nullptr || systemInfo->blurEnabled_ != 0;
    if (!blurOn || getRenderTarget(2) == nullptr || getRenderTarget(3) == nullptr) {
        return;
    }
    // Each blur's rows as in a frame where it is the only blur.
    BlurSettings explode;
    explode.power = 1.0f;
    BlurSettings pressure;
    pressure.pressurePower = 1.0f;
    const int32_t current = currentRenderTarget_;
    ::warmBlurs(blurRows(explode, true).explode, blurRows(pressure, true).pressure);
    setRenderTarget(current);
}

void RenderManager::runBlurs(const BlurSettings& blur, const BlurRows& rows, int32_t& current,
                             int32_t& passes, bool clearDepth) {
    Device& device = *d3dObject->device();
    auto blurInto = [&](bool pressure) {
        const int32_t source = current;
        const int32_t destination = current == 2 ? 3 : 2;
        // Before layers 50 to 99 a blur into target 3 gets a fresh depth
        // buffer for them.
        const bool freshDepth = clearDepth && destination == 3;
        if (pressure) {
            pressureBlur(source, destination, blur.pressureX, blur.pressureY, blur.pressurePower,
                         rows.pressure, freshDepth);
        } else {
            explodeBlur(source, destination, blur.x, blur.y, blur.power, rows.explode, freshDepth);
        }
        if (setRenderTarget(destination) == S_OK && freshDepth) {
            device.clear(nullptr, clear::kZBuffer, 0, 1.0f, 0);
        }
        current = destination;
    };
    ++passes;
    if (blur.power > 0.0f || blur.posX != 0 || blur.posY != 0) {
        blurInto(false);
    }
    ++passes;
    if (blur.pressurePower > 0.0f) {
        blurInto(true);
    }
}

bool RenderManager::composedByCopy(const BlurSettings& blur, int32_t current) const {
    const RenderTarget* source = getRenderTarget(current == 3 ? 3 : 2);
    const int32_t ww = systemInfo != nullptr ? systemInfo->windowWidth_ : 1024;
    return d3dObject->windowed_ != 0 && blur.posX == 0 && blur.posY == 0 &&
           getRenderSprite(2) != nullptr && source != nullptr &&
           copyCoversTarget(*source, getRenderTarget(0), ww, ww);
}

void RenderManager::compose(const BlurSettings& blur, int32_t current, int32_t passes) {
    D3DObject& d3d = *d3dObject;
    setRenderTarget(0);
    const bool windowed = d3d.windowed_ != 0;
    const int32_t w = windowed || systemInfo == nullptr ? 1024 : systemInfo->clientWidth_;
    const int32_t h = windowed || systemInfo == nullptr ? 576 : systemInfo->clientHeight_;
    const int32_t ww = systemInfo != nullptr ? systemInfo->windowWidth_ : 1024;
    RenderTarget* source = getRenderTarget(current == 3 ? 3 : 2);
    RenderSprite* quad = getRenderSprite(2);
    const int32_t x = blur.posX;
    const int32_t y = blur.posY;
    // The picture copied over the whole back buffer leaves nothing of the
    // colour of its clears: their depth alone is cleared.
    const bool covered = composedByCopy(blur, current);
    covered ? d3d.clearDepthArea(1024, 576) : d3d.clearToBackground();
    d3d.setFullViewport();
    if (passes > 0) {
        covered ? d3d.clearDepthArea(w, h) : d3d.clearArea(w, h);
    }
    if (quad == nullptr || source == nullptr) {
        return;
    }
    const bool blackFrame = !windowed && (systemInfo == nullptr || systemInfo->wideScreen_ == 0);
    if (windowed) {
        quad->setRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(ww),
                      static_cast<float>(ww));
    } else if (!blackFrame) {
        d3d.clearAreaRed(0, w, h, 255);
        quad->setRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                      static_cast<float>(h * 1024 / 576));
    } else {
        const int32_t f = h * 1024 / 576;
        d3d.clearAreaRed(0, w, f / 20, 0);
        // The script's offset scaled to the screen in 64 bits: a large one
        // must not overflow the product.
        quad->setRect(static_cast<float>(int64_t{w} * x / 1024),
                      static_cast<float>(int64_t{h} * y / 576 + f / 40), static_cast<float>(w),
                      static_cast<float>(16 * h / 10));
    }
    quad->setColor(255, 255, 255, 255);
    quad->setTexture(source->getTexture());
    quad->drawState_ = 3;
    if (windowed && x == 0 && y == 0) {
        drawOpaqueCopy(*quad, *source, getRenderTarget(0), ww, ww);
    } else {
        quad->draw();
    }
    if (blackFrame) {
        // 1/576 and 1/32 as single-precision factors, products in double:
        // the band also covers the picture's last row.
        const double band = static_cast<double>(h) * 1024.0 *
                            static_cast<double>(0.0017361111f) * static_cast<double>(0.03125f);
        const auto top = static_cast<int32_t>(static_cast<double>(h) - band);
        d3d.clearAreaRed(top, w, h, 0);
    }
}

void RenderManager::renderMeshes() {
    D3DObject& d3d = *d3dObject;
    Device& device = *d3d.device();
    MeshPassView& meshes = meshPass();
    profileBegin("RenderMesh3");
    profileEnd("RenderMesh3");
    // The camera stepped before the water pass (render).
    syncMeshes();
    updateAmbient();
    updateAmbient2();
    updateLightColor();
    updateBumpVector();
    updateFog();
    if (systemInfo != nullptr && systemInfo->drawBg_ == 0) {
        d3d.setVertexMode(kVertexModeLit3D);
        setDepthStates(device);
        return;
    }
    applyPointLightShift(d3d.appliedEye_.x);
    meshes.calcGroups();
    meshes.drawGroups();
    profileBegin("RenderMesh4");
    const int32_t quality = systemInfo != nullptr ? systemInfo->quality_ : 3;
    RenderSprite* overlay = getRenderSprite(1);
    RenderTarget* shadows = getRenderTarget(21);
    const bool shadowMap = quality >= 2 && meshes.vertexTotal() > 0 &&
                           renderGlobal(var::disableShadowMap) == 0.0 && overlay != nullptr &&
                           shadows != nullptr && getRenderTarget(20) != nullptr;
    if (shadowMap) {
        setRenderTarget(20);
        d3d.clearToBackgroundHeight(1024);
        meshes.createShadowMap();
        setRenderTarget(21);
        d3d.clearToBackgroundHeight(512);
        meshes.drawShadowMap();
        setRenderTarget(6);
        device.setViewport({0, 0, 1024, 576, 0.0f, 1.0f});
        overlay->setRect(0.0f, 0.0f, 1024.0f, 576.0f);
        overlay->setColor(renderGlobalInt(var::shadowMapAlpha), 255, 255, 255);
        overlay->setTexture(shadows->getTexture());
        overlay->drawState_ = 1;
    }
    profileEnd("RenderMesh4");
    profileBegin("RenderMesh5");
    if (shadowMap) {
        overlay->draw();
    }
    meshes.drawGroups2();
    effectMiddlewarePass().draw3DEffects();
    particlePass().update();
    particlePass().draw();
    profileEnd("RenderMesh5");
}

void RenderManager::renderSprites() {
    Device& device = *d3dObject->device();
    SpritePassView& sprites = spritePass();
    device.setViewport({0, 0, 1024, 576, 0.0f, 1.0f});
    device.setRenderState(RS::ZWriteEnable, 0);
    sprites.resetCircleRingOffsets();
    sprites.update();
    refreshTextImages();
    sprites.topUpAllocators();
    sprites.bindBuffers();
    sprites.drawLayersLow();
}

void RenderManager::updateWithoutDraw() {
    particlePass().update();
    spritePass().update();
    // The timed lights of a frame that is not drawn, in the mesh pass's
    // order, without the fog.
    updateAmbient();
    updateAmbient2();
    updateLightColor();
    updateBumpVector();
    if (!paused() && d3dObject != nullptr) {
        d3dObject->update();
    }
    syncMeshes();
    refreshTextImages();
    effectMiddlewarePass().removeFinishedEffects();
}
