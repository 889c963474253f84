/*
 * Carries out the quad stream's operations on the global device, turning quad numbers into the
 * byte, vertex and index ranges the device calls take. The buffers must be created and bound
 * before drawing; each run then locks a range, writes it, unlocks it and draws it, as writeAndDraw
 * does. Calls that need a missing device or buffer return D3DERR_INVALIDCALL or do nothing.
 */
#include "Src/sprites/quad_stream.h"

#include <vector>

#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/device_buffers.h"
#include "platform/gfx/device.h"

namespace {

constexpr uint32_t kFvfSprite = 0x144;  // XYZRHW | DIFFUSE | TEX1
constexpr uint32_t kStride = sizeof(SpriteVertex);
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullCounterClockwise = 3;

class DeviceQuadStream final : public QuadStream {
public:
    HRESULT create() override {
        // New buffers hold no quads yet, so the next run has to start at 0 and take the discarding
        // lock rather than append.
        resetOffset();
        const HRESULT result =
            buffers_.create(kCapacity * kQuadBytes, kFvfSprite, kCapacity * 6 * sizeof(uint16_t));
        if (buffers_.indices() != nullptr) {
            writeIndices();
        }
        bind();
        return result;
    }

    void release() override { buffers_.release(); }

    void bind() override {
        if (d3dObject != nullptr) {
            d3dObject->setVertexMode(1);
        }
        buffers_.bind(kStride);
    }

    HRESULT lock(uint32_t firstQuad, uint32_t quads, uint32_t flags, SpriteVertex** out) override {
        if (buffers_.vertices() == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        void* data = nullptr;
        // The range arrives in quads and the device wants bytes: at 112 bytes a quad, 50 quads
        // from quad 100 lock 5,600 bytes at offset 11,200.
        const HRESULT hr =
            buffers_.vertices()->lock(firstQuad * kQuadBytes, quads * kQuadBytes, &data, flags);
        *out = static_cast<SpriteVertex*>(data);
        return hr;
    }

    HRESULT unlock() override {
        return buffers_.vertices() != nullptr ? buffers_.vertices()->unlock()
                                              : D3DERR_INVALIDCALL;
    }

    HRESULT drawQuads(uint32_t firstQuad, uint32_t quads) override {
        if (d3dDevice == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        // The base vertex stays 0 because the indices already hold absolute vertex numbers.
        // Drawing 50 quads from quad 100 uses 200 vertices from vertex 400 and 100 triangles from
        // index 600.
        return d3dDevice->drawIndexedPrimitive(platform::gfx::PrimitiveType::TriangleList, 0,
                                               firstQuad * 4, quads * 4, firstQuad * 6, quads * 2);
    }

    HRESULT setTextureAndState(const Texture& texture, int32_t textureId,
                               int32_t drawState) override {
        if (d3dDevice == nullptr || d3dObject == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        d3dDevice->setTexture(0, texture.d3dTexture());
        // The texture was set on the device directly, so the render object's record of the current
        // id is updated by hand to match.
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
    // The static quad indices: 4q, 4q+1, 4q+2, 4q+2, 4q+1, 4q+3.
    void writeIndices() {
        void* data = nullptr;
        const HRESULT hr = buffers_.indices()->lock(0, 0, &data, platform::gfx::lock::kDiscard);
        if (FAILED(hr)) {
            VELLIS_LOG_FAILED(hr);
            return;
        }
        auto* out = static_cast<uint16_t*>(data);
        for (uint32_t q = 0; q < kCapacity; ++q) {
            const auto base = static_cast<uint16_t>(4 * q);
            // Quad 2 gets 8, 9, 10, 10, 9, 11. Both triangles run in the same direction, so
            // culling treats them alike, and the highest index at full capacity, 39,999, fits 16
            // bits.
            const uint16_t quad[6] = {base,
                                      static_cast<uint16_t>(base + 1),
                                      static_cast<uint16_t>(base + 2),
                                      static_cast<uint16_t>(base + 2),
                                      static_cast<uint16_t>(base + 1),
                                      static_cast<uint16_t>(base + 3)};
            std::copy(quad, quad + 6, out + 6 * q);
        }
        buffers_.indices()->unlock();
    }

    DeviceBufferPair buffers_;
};

}  // namespace

std::unique_ptr<QuadStream> makeDeviceQuadStream() {
    return std::make_unique<DeviceQuadStream>();
}
