// Vertex modes, viewports, clears in virtual-screen coordinates and the
// debug text.

#include <algorithm>

#include "Src/render/d3d_object.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

using namespace platform::gfx;

namespace {

// Pre-transformed vertex of the debug text (layout 0x144).
struct TextVertex {
    // The members must keep this order, as a Direct3D vertex format fixes it: 16 bytes of
    // position, 4 of colour and 8 of texture coordinates. That makes 28 bytes, which drawDebugText
    // passes as the stride.
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Side of the square glyph texture in texels. debugGlyph uses it both for packing and for turning
// texels into texture coordinates.
constexpr uint32_t kAtlasSize = 512;

// Characters that Shift-JIS writes in one byte count 1, others 2.
int32_t sjisLength(const std::u32string& text) {
    int32_t n = 0;
    for (const char32_t c : text) {
        // The range 0xFF61 to 0xFF9F is the half-width katakana. A Latin letter, one half-width
        // katakana and one kanji count 1 + 1 + 2 = 4.
        n += c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
    }
    return n;
}

}  // namespace

// The mode is remembered even without a device. An unknown mode is stored as well but changes no
// device state.
void D3DObject::setVertexMode(int32_t mode) {
    vertexMode_ = mode;
    if (device_ == nullptr) {
        return;
    }
    Device& d = *device_;
    const bool fog = sceneFogEnabled();
    // With the scene fog off, neither fog state is touched, so whatever was set before stays on
    // the device.
    auto setFog = [&d, fog](bool on) {
        if (fog) {
            d.setRenderState(RS::FogEnable, on ? 1 : 0);
            d.setRenderState(RS::RangeFogEnable, on ? 1 : 0);
        }
    };
    // Sets U and V on the first stages only. The one-stage modes leave stages 1 and 2 as the
    // previous mode had them.
    auto address = [&d](uint32_t stages, uint32_t mode3) {
        for (uint32_t s = 0; s < stages; ++s) {
            d.setSamplerState(s, SAMP::AddressU, mode3);
            d.setSamplerState(s, SAMP::AddressV, mode3);
        }
    };
    switch (mode) {
    case kVertexMode2D:
        d.setFVF(fvf::kScreen2D);
        d.setRenderState(RS::ZEnable, 0);
        d.setRenderState(RS::ZWriteEnable, 0);
        d.setRenderState(RS::Lighting, 0);
        setFog(false);
        address(1, value::kAddressClamp);
        break;
    case kVertexModeLit3D:
        d.setFVF(fvf::kLitMesh);
        d.setRenderState(RS::ZEnable, 1);
        d.setRenderState(RS::ZWriteEnable, 1);
        d.setRenderState(RS::Lighting, 1);
        setFog(true);
        address(3, value::kAddressWrap);
        break;
    // Points are fogged like the lit meshes but neither test nor write depth, so the order of
    // drawing decides what covers what.
    case kVertexModePoints3D:
        d.setFVF(fvf::kPointTex);
        d.setRenderState(RS::ZEnable, 0);
        d.setRenderState(RS::ZWriteEnable, 0);
        d.setRenderState(RS::Lighting, 0);
        setFog(true);
        address(1, value::kAddressClamp);
        break;
    // Shares the vertex layout and depth states of the lit mode. It is the one mode that also
    // switches texture transforms off, so flags set elsewhere survive a change to the other modes.
    case kVertexModeUnlit3D:
        d.setFVF(fvf::kLitMesh);
        d.setRenderState(RS::ZEnable, 1);
        d.setRenderState(RS::ZWriteEnable, 1);
        d.setRenderState(RS::Lighting, 0);
        setFog(false);
        address(3, value::kAddressWrap);
        for (uint32_t s = 0; s < 3; ++s) {
            d.setTextureStageState(s, TSS::TextureTransformFlags, value::kTtffDisable);
        }
        break;
    default:
        break;
    }
}

HRESULT D3DObject::setViewportSize(int32_t width, int32_t height) {
    if (device_ == nullptr) {
        return E_FAIL;
    }
    // The size is in device pixels and is not scaled. Negative values become 0 first, because a
    // cast of -5 to unsigned would give 4294967291.
    return device_->setViewport({0, 0, static_cast<uint32_t>(std::max(0, width)),
                                 static_cast<uint32_t>(std::max(0, height)), 0.0f, 1.0f});
}

// Without system information the back buffer's size serves. Otherwise the presentation mode
// chooses which of the two sizes in systemInfo is used.
HRESULT D3DObject::setFullViewport() {
    if (systemInfo == nullptr) {
        return setViewportSize(backBufferWidth_, backBufferHeight_);
    }
    return windowed_ != 0 ? setViewportSize(systemInfo->windowWidth_, systemInfo->windowHeight_)
                          : setViewportSize(systemInfo->clientWidth_, systemInfo->clientHeight_);
}

uint32_t D3DObject::backgroundColour() const {
    // Each channel keeps its low 8 bits, so 256 wraps to 0 and is not held at 255. Red 255, green
    // 128 and blue 0 give 0x00FF8000, with the alpha byte left at zero.
    return (static_cast<uint32_t>(bgRed_ & 0xFF) << 16) |
           (static_cast<uint32_t>(bgGreen_ & 0xFF) << 8) | static_cast<uint32_t>(bgBlue_ & 0xFF);
}

int32_t D3DObject::scaleX(int32_t x) const {
    // The product is made in float and cut towards zero at the end. With a 1280 wide back buffer,
    // 100 becomes 125 and 1 becomes 1 (from 1.25).
    return static_cast<int32_t>(static_cast<float>(x) * static_cast<float>(backBufferWidth_) /
                                screenWidthF_);
}

int32_t D3DObject::scaleY(int32_t y) const {
    return static_cast<int32_t>(static_cast<float>(y) * static_cast<float>(backBufferHeight_) /
                                screenHeightF_);
}

void D3DObject::scaledClear(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t flags,
                            uint32_t colour) {
    if (device_ == nullptr) {
        return;
    }
    // The arguments are two corners, not a corner and a size. Each edge is scaled by itself, so
    // two areas that share a virtual edge also share the device pixel edge, without a gap or
    // overlap.
    const Rect32 rect{scaleX(x1), scaleY(y1), scaleX(x2), scaleY(y2)};
    if (frameTrace_) {
        FrameEvent event;
        event.kind = FrameEvent::kClear;
        event.rect = rect;
        event.flags = flags;
        event.colour = colour;
        frameTrace_(event);
    }
    // Depth is cleared to 1.0, the far end of the viewport's depth range. The flags decide which
    // of the buffers are written.
    device_->clear(&rect, flags, colour, 1.0f, 0);
}

void D3DObject::clearArea(int32_t w, int32_t h) {
    scaledClear(0, 0, w, h, clear::kTarget | clear::kZBuffer, 0);
}

void D3DObject::clearDepthArea(int32_t w, int32_t h) {
    // The colour is ignored here, as the flags leave out the target.
    scaledClear(0, 0, w, h, clear::kZBuffer, 0);
}

void D3DObject::clearToBackground() {
    // The rectangle is the fixed 1024 x 576 screen. On a 1280 x 720 back buffer with the default
    // screen size it becomes (0, 0)-(1280, 720).
    scaledClear(0, 0, 1024, 576, clear::kTarget | clear::kZBuffer, backgroundColour());
}

Rect32 D3DObject::backgroundClearArea() const {
    if (device_ == nullptr) {
        return {};
    }
    // As the device clips a clear.
    const platform::gfx::Viewport v = device_->viewport();
    const auto x = static_cast<int32_t>(v.x);
    const auto y = static_cast<int32_t>(v.y);
    const Rect32 area{std::max(x, scaleX(0)), std::max(y, scaleY(0)),
                      std::min(x + static_cast<int32_t>(v.width), scaleX(1024)),
                      std::min(y + static_cast<int32_t>(v.height), scaleY(576))};
    // When the two rectangles do not meet, the edges cross over. A viewport starting at x = 1300
    // against a right edge of 1280 gives left 1300 and right 1280, which is returned as an empty
    // rectangle.
    return area.right > area.left && area.bottom > area.top ? area : Rect32{};
}

void D3DObject::clearToBackgroundHeight(int32_t h) {
    scaledClear(0, 0, 1024, h, clear::kTarget | clear::kZBuffer, backgroundColour());
}

// The area starts at the left edge of the screen, and right and bottom are edges, not sizes. With
// top 100, right 200 and bottom 300 it clears x from 0 to 200 and y from 100 to 300.
void D3DObject::clearAreaRed(int32_t top, int32_t right, int32_t bottom, int32_t red) {
    scaledClear(0, top, right, bottom, clear::kTarget | clear::kZBuffer,
                static_cast<uint32_t>(red & 0xFF) << 16);
}

// Leaves the depth buffer alone, unlike clearToBackground.
void D3DObject::clearTargetToBackground() {
    scaledClear(0, 0, 1024, 576, clear::kTarget, backgroundColour());
}

void D3DObject::clearTargetArea(int32_t w, int32_t h) {
    scaledClear(0, 0, w, h, clear::kTarget, 0);
}

// ---- Debug font ----

HRESULT D3DObject::createDebugFont() {
    // The font is 20 virtual units high, the same height as debugTextRect: 25 pixels on a 720 line
    // back buffer. The height is fixed here, so a new back-buffer size needs a new font.
    const auto height = static_cast<int32_t>(static_cast<float>(backBufferHeight_) * 20.0f /
                                             screenHeightF_);
    platform::gfx::FaceBytes face;
    if (debugFontFace_) {
        face = debugFontFace_();
    }
    std::string error;
    debugFont_ = GlyphFont::create(std::move(face), height, true, error);
    // On failure the previous font is already gone, and drawDebugText returns E_FAIL until a later
    // call succeeds.
    if (debugFont_ == nullptr) {
        writeDebugHResult(E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

Rect32 D3DObject::debugTextRect(int32_t x, int32_t y, const std::string& text) const {
    const int32_t length = sjisLength(decodeUtf8(text));
    // drawDebugText takes its start from left and top alone, so the rectangle neither clips nor
    // wraps the text.
    return {scaleX(x), scaleY(y), scaleX(20 * (length + 1)), scaleY(y + 20)};
}

void D3DObject::releaseDebugTextTexture() {
    if (debugAtlas_ != nullptr) {
        debugAtlas_->release();
        debugAtlas_ = nullptr;
    }
    // The cached glyphs hold coordinates inside the released texture, so they must go with it.
    // This also ends the life of every pointer debugGlyph has returned.
    debugGlyphs_.clear();
}

// Gives the cached glyph or makes it, packing bitmaps into the atlas from left to right in rows.
// Null means that the character could not be made; nothing is cached then, so the next use tries
// again. Use the pointer before asking for another glyph, as a full atlas empties the cache.
const D3DObject::DebugGlyph* D3DObject::debugGlyph(char32_t c) {
    const auto found = debugGlyphs_.find(c);
    if (found != debugGlyphs_.end()) {
        return &found->second;
    }
    DebugGlyph g;
    std::vector<uint8_t> bitmap;
    if (!debugFont_->glyph(c, g.metrics, bitmap)) {
        return nullptr;
    }
    // A glyph without a bitmap is cached with inAtlas false; it draws nothing but still moves the
    // pen.
    if (!bitmap.empty()) {
        const uint32_t w = g.metrics.blackBoxX;
        const uint32_t h = g.metrics.blackBoxY;
        // A glyph that fits no empty atlas is refused before any space is given up. With the one
        // texel gap, 511 is the largest side.
        if (w + 1 > kAtlasSize || h + 1 > kAtlasSize) {
            return nullptr;
        }
        // A new row starts below the tallest glyph of the current one. At atlasX_ 500 a glyph 20
        // wide would need 521 texels, so it moves down.
        if (atlasX_ + w + 1 > kAtlasSize) {
            atlasX_ = 0;
            atlasY_ += atlasRowHeight_;
            atlasRowHeight_ = 0;
        }
        // Tested after the row change, because that may have moved atlasY_ past the end.
        if (debugAtlas_ == nullptr || atlasY_ + h + 1 > kAtlasSize) {
            // Start over with an empty atlas; glyphs are made again on demand.
            releaseDebugTextTexture();
            if (FAILED(device_->createTexture(kAtlasSize, kAtlasSize, 1, 0, Format::A8R8G8B8,
                                              Pool::Managed, &debugAtlas_))) {
                return nullptr;
            }
            atlasX_ = atlasY_ = atlasRowHeight_ = 0;
        }
        LockedRect locked;
        if (FAILED(debugAtlas_->lockRect(0, locked, 0))) {
            return nullptr;
        }
        const uint32_t pitch = GlyphFont::bitmapPitch(w);
        for (uint32_t y = 0; y < h; ++y) {
            // The pitch is in bytes, so the row offset is added before the cast to 32-bit texels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                    (atlasY_ + y) * static_cast<uint32_t>(locked.pitch));
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t grey = bitmap[static_cast<size_t>(y) * pitch + x];
                // The grey level is scaled from 0..64 to 0..255: 32 gives 127 and 64 gives 255.
                // The texel itself is white, so the vertex colour alone decides the text's colour.
                const uint32_t alpha = std::min(255u, grey * 255u / 64u);
                row[atlasX_ + x] = (alpha << 24) | 0xFFFFFFu;
            }
        }
        debugAtlas_->unlockRect(0);
        const auto size = static_cast<float>(kAtlasSize);
        g.u0 = static_cast<float>(atlasX_) / size;
        g.v0 = static_cast<float>(atlasY_) / size;
        g.u1 = static_cast<float>(atlasX_ + w) / size;
        g.v1 = static_cast<float>(atlasY_ + h) / size;
        g.inAtlas = true;
        // The extra texel keeps neighbouring glyphs apart.
        atlasX_ += w + 1;
        atlasRowHeight_ = std::max(atlasRowHeight_, h + 1);
    }
    return &debugGlyphs_.emplace(c, g).first->second;
}

// Returns the font's height when the text was handled, or a failing HRESULT, so callers must check
// the sign before using the result as a height.
int32_t D3DObject::drawDebugText(int32_t x, int32_t y, const std::string& text, uint32_t colour) {
    if (frameTrace_) {
        FrameEvent event;
        event.kind = FrameEvent::kText;
        event.name = text.c_str();
        // The trace gets the unscaled position as a point, and gets it even when there is no font
        // or device to draw with.
        event.rect = {x, y, x, y};
        event.colour = colour;
        traceEvent(event);
    }
    if (debugFont_ == nullptr || device_ == nullptr) {
        return E_FAIL;
    }
    const Rect32 rect = debugTextRect(x, y, text);
    std::vector<TextVertex> vertices;
    float pen = static_cast<float>(rect.left);
    // Glyph origins are measured upwards from the baseline, so originY is subtracted from it
    // further down.
    const float baseline = static_cast<float>(rect.top + debugFont_->ascent());
    for (const char32_t c : decodeUtf8(text)) {
        const DebugGlyph* g = debugGlyph(c);
        if (g == nullptr) {
            continue;
        }
        if (g->inAtlas) {
            // Direct3D 9 puts pixel centres on whole coordinates. Moving the quad by half a pixel
            // lines texels up with pixels, so pen 100 and originX 2 give 101.5.
            const float x0 = pen + static_cast<float>(g->metrics.originX) - 0.5f;
            const float y0 = baseline - static_cast<float>(g->metrics.originY) - 0.5f;
            const float x1 = x0 + static_cast<float>(g->metrics.blackBoxX);
            const float y1 = y0 + static_cast<float>(g->metrics.blackBoxY);
            const TextVertex a{x0, y0, 0.0f, 1.0f, colour, g->u0, g->v0};
            const TextVertex b{x1, y0, 0.0f, 1.0f, colour, g->u1, g->v0};
            const TextVertex c0{x0, y1, 0.0f, 1.0f, colour, g->u0, g->v1};
            const TextVertex d{x1, y1, 0.0f, 1.0f, colour, g->u1, g->v1};
            vertices.insert(vertices.end(), {a, b, c0, c0, b, d});
        }
        pen += static_cast<float>(g->metrics.cellIncX);
    }
    // Text that is empty or all spaces counts as drawn, and returns before any device state is
    // touched.
    if (vertices.empty() || debugAtlas_ == nullptr) {
        return debugFont_->height();
    }
    // The text is drawn with its own states; the caller's come back after.
    Device& d = *device_;
    const uint32_t savedFvf = d.fvf();
    BaseTexture* savedTexture = d.texture(0);
    if (savedTexture != nullptr) {
        // Holds the caller's texture while the atlas takes its place on stage 0. The matching
        // release comes after it is bound again.
        savedTexture->addRef();
    }
    // These three lists must name every state changed below. A state set there but absent here
    // would leak into the caller's next draw.
    const RS renderStates[] = {RS::AlphaBlendEnable, RS::SrcBlend,  RS::DestBlend, RS::BlendOp,
                               RS::ZEnable,          RS::CullMode,  RS::AlphaTestEnable};
    const TSS stageStates[] = {TSS::ColorOp, TSS::ColorArg1, TSS::ColorArg2,
                               TSS::AlphaOp, TSS::AlphaArg1, TSS::AlphaArg2};
    const SAMP samplerStates[] = {SAMP::MagFilter, SAMP::MinFilter, SAMP::MipFilter};
    uint32_t savedRs[std::size(renderStates)];
    uint32_t savedTss[std::size(stageStates)];
    uint32_t savedSamp[std::size(samplerStates)];
    for (size_t i = 0; i < std::size(renderStates); ++i) {
        savedRs[i] = d.renderState(renderStates[i]);
    }
    for (size_t i = 0; i < std::size(stageStates); ++i) {
        savedTss[i] = d.textureStageState(0, stageStates[i]);
    }
    for (size_t i = 0; i < std::size(samplerStates); ++i) {
        savedSamp[i] = d.samplerState(0, samplerStates[i]);
    }
    d.setFVF(fvf::kScreen2D);
    d.setTexture(0, debugAtlas_);
    d.setRenderState(RS::AlphaBlendEnable, 1);
    d.setRenderState(RS::SrcBlend, value::kBlendSrcAlpha);
    d.setRenderState(RS::DestBlend, value::kBlendInvSrcAlpha);
    d.setRenderState(RS::BlendOp, value::kBlendOpAdd);
    d.setRenderState(RS::ZEnable, 0);
    d.setRenderState(RS::CullMode, value::kCullNone);
    d.setRenderState(RS::AlphaTestEnable, 0);
    // Texture times vertex colour: the white texels pass the colour through, and the glyph's
    // coverage scales the colour's alpha.
    d.setTextureStageState(0, TSS::ColorOp, value::kTopModulate);
    d.setTextureStageState(0, TSS::ColorArg1, value::kTaTexture);
    d.setTextureStageState(0, TSS::ColorArg2, value::kTaDiffuse);
    d.setTextureStageState(0, TSS::AlphaOp, value::kTopModulate);
    d.setTextureStageState(0, TSS::AlphaArg1, value::kTaTexture);
    d.setTextureStageState(0, TSS::AlphaArg2, value::kTaDiffuse);
    // Texels map one to one onto pixels, so point sampling keeps the glyphs sharp. The atlas has a
    // single level, hence no mip filter.
    d.setSamplerState(0, SAMP::MagFilter, value::kFilterPoint);
    d.setSamplerState(0, SAMP::MinFilter, value::kFilterPoint);
    d.setSamplerState(0, SAMP::MipFilter, value::kFilterNone);
    const HRESULT hr = d.drawPrimitiveUP(PrimitiveType::TriangleList,
                                         static_cast<uint32_t>(vertices.size() / 3),
                                         vertices.data(), sizeof(TextVertex));
    for (size_t i = 0; i < std::size(renderStates); ++i) {
        d.setRenderState(renderStates[i], savedRs[i]);
    }
    for (size_t i = 0; i < std::size(stageStates); ++i) {
        d.setTextureStageState(0, stageStates[i], savedTss[i]);
    }
    for (size_t i = 0; i < std::size(samplerStates); ++i) {
        d.setSamplerState(0, samplerStates[i], savedSamp[i]);
    }
    d.setTexture(0, savedTexture);
    if (savedTexture != nullptr) {
        savedTexture->release();
    }
    // Zero means that no fixed vertex format was set before, so there is none to put back.
    if (savedFvf != 0) {
        d.setFVF(savedFvf);
    }
    return FAILED(hr) ? hr : debugFont_->height();
}

int32_t D3DObject::drawDebugTextDefault(int32_t x, int32_t y, const std::string& text) {
    // Opaque light red: alpha 255, red 255, green and blue 64.
    return drawDebugText(x, y, text, 0xFFFF4040u);
}
