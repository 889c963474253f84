#include "Src/sprites/quad_stream.h"

#include <vector>

#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "platform/gfx/device.h"
#include "shared/system_info.h"

namespace {

using platform::gfx::Format;
using platform::gfx::Pool;

constexpr uint32_t kFvfSprite = 0x144;  // XYZRHW | DIFFUSE | TEX1
constexpr uint32_t kStride = sizeof(SpriteVertex);
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullCounterClockwise = 3;

class DeviceQuadStream final : public QuadStream {
public:
    ~DeviceQuadStream() override { release(); }

    HRESULT create() override {
        resetOffset();
        platform::gfx::Device* device = d3dDevice;
        if (device == nullptr) {
            return E_FAIL;
        }
        const uint32_t usage =
            systemInfo == nullptr || systemInfo->useVertexBuffers_ != 0
                ? platform::gfx::usage::kDynamic | platform::gfx::usage::kWriteOnly
                : platform::gfx::usage::kSoftwareProcessing;
        HRESULT hr = device->createVertexBuffer(kCapacity * kQuadBytes, usage, kFvfSprite,
                                                Pool::Default, &vertices_);
        if (FAILED(hr)) {
            vertices_ = nullptr;
            VELLIS_LOG_FAILED(hr);
        }
        HRESULT result = hr;
        hr = device->createIndexBuffer(kCapacity * 6 * sizeof(uint16_t), usage, Format::Index16,
                                       Pool::Default, &indices_);
        if (FAILED(hr)) {
            indices_ = nullptr;
            VELLIS_LOG_FAILED(hr);
            return hr;
        }
        void* data = nullptr;
        hr = indices_->lock(0, 0, &data, platform::gfx::lock::kDiscard);
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
        } else {
            auto* out = static_cast<uint16_t*>(data);
            for (uint32_t q = 0; q < kCapacity; ++q) {
                const auto base = static_cast<uint16_t>(4 * q);
                const uint16_t quad[6] = {base,
                                          static_cast<uint16_t>(base + 1),
                                          static_cast<uint16_t>(base + 2),
                                          static_cast<uint16_t>(base + 2),
                                          static_cast<uint16_t>(base + 1),
                                          static_cast<uint16_t>(base + 3)};
                std::copy(quad, quad + 6, out + 6 * q);
            }
            indices_->unlock();
        }
        bind();
        return result;
    }

    void release() override {
        if (vertices_ != nullptr) {
            vertices_->release();
            vertices_ = nullptr;
        }
        if (indices_ != nullptr) {
            indices_->release();
            indices_ = nullptr;
        }
    }

    void bind() override {
        if (d3dObject != nullptr) {
            d3dObject->setVertexMode(1);
        }
        if (d3dDevice != nullptr && vertices_ != nullptr && indices_ != nullptr) {
            d3dDevice->setIndices(indices_);
            d3dDevice->setStreamSource(0, vertices_, 0, kStride);
        }
    }

    HRESULT lock(uint32_t firstQuad, uint32_t quads, uint32_t flags, SpriteVertex** out) override {
        if (vertices_ == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        void* data = nullptr;
        const HRESULT hr =
            vertices_->lock(firstQuad * kQuadBytes, quads * kQuadBytes, &data, flags);
        *out = static_cast<SpriteVertex*>(data);
        return hr;
    }

    HRESULT unlock() override {
        return vertices_ != nullptr ? vertices_->unlock() : D3DERR_INVALIDCALL;
    }

    HRESULT drawQuads(uint32_t firstQuad, uint32_t quads) override {
        if (d3dDevice == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        return d3dDevice->drawIndexedPrimitive(platform::gfx::PrimitiveType::TriangleList, 0,
                                               firstQuad * 4, quads * 4, firstQuad * 6, quads * 2);
    }

    HRESULT setTextureAndState(const Texture& texture, int32_t textureId,
                               int32_t drawState) override {
        if (d3dDevice == nullptr || d3dObject == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        d3dDevice->setTexture(0, texture.d3dTexture());
        d3dObject->currentTexture_ = textureId;
        return d3dObject->setDrawState(drawState);
    }

    void setCulling(bool on) override {
        if (d3dDevice != nullptr) {
            d3dDevice->setRenderState(platform::gfx::RS::CullMode,
                                      on ? kCullCounterClockwise : kCullNone);
        }
    }

private:
    platform::gfx::VertexBuffer* vertices_ = nullptr;
    platform::gfx::IndexBuffer* indices_ = nullptr;
};

}  // namespace

std::unique_ptr<QuadStream> makeDeviceQuadStream() {
    return std::make_unique<DeviceQuadStream>();
}
