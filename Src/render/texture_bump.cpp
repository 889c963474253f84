// Bump textures: per-texel (du, dv) offsets computed from a parameter set,
// and the rotating 2 × 2 bump matrix that makes them shimmer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Src/core/frame_counter.h"
#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"

namespace {

// Truncation toward zero, as every texel term is.
int32_t truncToInt(float v) {
    return static_cast<int32_t>(v);
}

struct BumpKind {
    bool waves;
    float p0, p1, p2, p3;
};

constexpr BumpKind kBumpKinds[] = {
    {false, 10.0f, 1.0f, 0.1f, 0.01f},
    {true, 10.0f, 0.1f, 0.02f, 0.05f},
    {false, 100.0f, 1.0f, 0.1f, 0.05f},
    {true, 30.0f, 1.0f, 0.05f, 0.02f},
};

// The shared texel terms of both fills.
struct BumpPoint {
    float fx, fy, a, b;
};

}  // namespace

template <class Texel>
HRESULT Texture::fillBump(const BumpParams& params, Texel texel) {
    bumpParams_ = params;
    platform::gfx::LockedRect rect;
    const HRESULT hr = texture_ != nullptr ? texture_->lockRect(0, rect, 0) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    // The image information is what create recorded; never past the level.
    const uint32_t w = std::min(info_.width, texture_->width(0));
    const uint32_t h = std::min(info_.height, texture_->height(0));
    const float p0 = params.at(0);
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = static_cast<int8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch;
        const float fy = static_cast<float>(y) / static_cast<float>(h) - 0.5f;
        for (uint32_t x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(w) - 0.5f;
            const BumpPoint p{fx, fy, 0.25f * p0 * (0.85f * fx - fy), 0.5f * p0 * (fx + fy)};
            int32_t du = 0;
            int32_t dv = 0;
            texel(p, y, du, dv);
            row[2 * x] = static_cast<int8_t>(du);
            row[2 * x + 1] = static_cast<int8_t>(dv);
        }
    }
    texture_->unlockRect(0);
    if (d3dObject != nullptr) {
        platform::gfx::Matrix m;  // identity where nothing is written
        m.m[0] = 1.0f;
        m.m[5] = 1.0f;
        m.m[8] = 1.0f;
        m.m[9] = -1.0f;
        m.m[10] = params.at(1);
        m.m[15] = 1.0f;
        d3dObject->setTextureMatrix(m);
    }
    if (bumpMode_ == 1 || bumpMode_ == 2) {
        applyBumpMatrix();
    }
    return S_OK;
}

HRESULT Texture::fillBumpRipple(const BumpParams& params) {
    const float p0 = params.at(0);
    return fillBump(params, [p0](const BumpPoint& p, uint32_t, int32_t& du, int32_t& dv) {
        const float r = std::sqrt(p.fx * p.fx + p.fy * p.fy);
        const float e = std::exp(-5.0f * r);
        du = truncToInt(32.0f * std::cos(p.b)) - truncToInt(-64.0f * e * std::cos(p0 * r)) -
             truncToInt(-16.0f * std::cos(p.a));
        dv = truncToInt(32.0f * std::sin(p.b)) - truncToInt(-64.0f * e * std::sin(p0 * r)) -
             truncToInt(-16.0f * std::sin(p.a));
    });
}

HRESULT Texture::fillBumpWaves(const BumpParams& params) {
    const float p0 = params.at(0);
    uint32_t rowOfTerm = UINT32_MAX;
    int32_t rowTerm = 0;
    return fillBump(params, [&](const BumpPoint& p, uint32_t y, int32_t& du, int32_t& dv) {
        if (y != rowOfTerm) {
            rowOfTerm = y;
            rowTerm = truncToInt(64.0f * std::sin(p0 * p.fy));
        }
        du = truncToInt(16.0f * std::cos(p.a)) - truncToInt(-32.0f * std::cos(p.b)) -
             truncToInt(-64.0f * std::cos(p0 * p.fx));
        dv = truncToInt(16.0f * std::sin(p.a)) - truncToInt(-32.0f * std::sin(p.b)) + rowTerm;
    });
}

void Texture::applyBumpMatrix() {
    const bool full = bumpParams_.size() >= 4;
    const float amplitude = full ? bumpParams_[2] : 0.1f;
    const float speed = full ? bumpParams_[3] : 0.1f;
    const uint32_t frame = frameCounter != nullptr ? frameCounter->frameNumber : 0;
    const float angle = static_cast<float>(frame) * speed;
    bumpMatrix_.m[0] = amplitude * std::cos(angle);
    bumpMatrix_.m[1] = -amplitude * std::sin(angle);
    bumpMatrix_.m[4] = amplitude * std::sin(angle);
    bumpMatrix_.m[5] = amplitude * std::cos(angle);
    if (d3dObject != nullptr) {
        d3dObject->bumpEnvMatrix_ = bumpMatrix_;
    }
}

TextureManager::Ptr TextureManager::createWaveTexture(int width, int height, unsigned kind) {
    Ptr texture = createUnnamed();
    const auto w = static_cast<uint32_t>(std::max(width, 0));
    const auto h = static_cast<uint32_t>(std::max(height, 0));
    if (texture->create(w, h, platform::gfx::Format::V8U8) == E_OUTOFMEMORY) {
        clear();
        texture->create(w, h, platform::gfx::Format::V8U8);
    }
    const BumpKind& k = kBumpKinds[kind <= 3 ? kind : 0];
    const Texture::BumpParams params{k.p0, k.p1, k.p2, k.p3};
    if (k.waves) {
        texture->fillBumpWaves(params);
    } else {
        texture->fillBumpRipple(params);
    }
    return texture;
}

void TextureManager::clearBumpModes() {
    for (const auto& [id, texture] : resources()) {
        texture->bumpMode_ = 0;
    }
}
