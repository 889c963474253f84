#pragma once
// A hidden 1024 × 576 main window with its GL context for the device tests,
// made once per test program, and helpers for pre-transformed quads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/ui/window.h"

namespace gfx_test {

using namespace platform::gfx;

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);

inline bool ensureWindow() {
    static const bool made = platform::ui::createMainWindow("gfx test", {0, 0, 1024, 576}, false);
    return made;
}

inline PresentParameters windowParams() {
    PresentParameters p;
    p.windowed = true;
    p.backBufferFormat = Format::A8R8G8B8;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = Format::D16;
    p.presentationInterval = present_interval::kImmediate;
    return p;
}

// Six vertices (a triangle list) of the rectangle [x0, x1) × [y0, y1) in
// pixel-centre coordinates.
inline std::vector<ScreenVertex> quad(float x0, float y0, float x1, float y1, uint32_t colour,
                                      float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    const ScreenVertex a{x0, y0, 0.5f, 1.0f, colour, u0, v0};
    const ScreenVertex b{x1, y0, 0.5f, 1.0f, colour, u1, v0};
    const ScreenVertex c{x0, y1, 0.5f, 1.0f, colour, u0, v1};
    const ScreenVertex d{x1, y1, 0.5f, 1.0f, colour, u1, v1};
    return {a, b, c, c, b, d};
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ensureWindow());
        ASSERT_EQ(Device::create(systemAdapter(), windowParams(), 0x40, device), S_OK);
        device->setRenderState(RS::CullMode, value::kCullNone);
        device->setRenderState(RS::ZEnable, 0);
        device->setRenderState(RS::Lighting, 0);
        device->setFVF(fvf::kScreen2D);
        device->setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg2);
        device->setTextureStageState(0, TSS::AlphaOp, value::kTopSelectArg2);
        device->setTextureStageState(0, TSS::ColorArg2, value::kTaDiffuse);
        device->setTextureStageState(0, TSS::AlphaArg2, value::kTaDiffuse);
    }
    void TearDown() override { device.reset(); }

    std::vector<uint32_t> backBuffer() {
        std::vector<uint32_t> pixels;
        EXPECT_EQ(device->readBackBuffer(pixels), S_OK);
        return pixels;
    }
    uint32_t width() const { return device->presentParameters().backBufferWidth; }
    // Stage 0 shows the texture as it is, colour and alpha.
    void showTextureOnStage0(BaseTexture* texture) {
        device->setTexture(0, texture);
        device->setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg1);
        device->setTextureStageState(0, TSS::ColorArg1, value::kTaTexture);
        device->setTextureStageState(0, TSS::AlphaOp, value::kTopSelectArg1);
        device->setTextureStageState(0, TSS::AlphaArg1, value::kTaTexture);
    }
    // Stage 0: the texture times the diffuse colour, in colour and alpha.
    void modulateStage0ByDiffuse() {
        device->setTextureStageState(0, TSS::ColorOp, value::kTopModulate);
        device->setTextureStageState(0, TSS::ColorArg1, value::kTaTexture);
        device->setTextureStageState(0, TSS::ColorArg2, value::kTaDiffuse);
        device->setTextureStageState(0, TSS::AlphaOp, value::kTopModulate);
        device->setTextureStageState(0, TSS::AlphaArg1, value::kTaTexture);
        device->setTextureStageState(0, TSS::AlphaArg2, value::kTaDiffuse);
    }
    // A 2 x 1 texture, red on the left and blue on the right (opaque), set
    // on stage 0 to show its colour, clamped in u.
    void showRedBlueTextureOnStage0(platform::gfx::Texture*& tex) {
        ASSERT_EQ(device->createTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex), S_OK);
        platform::gfx::LockedRect locked;
        ASSERT_EQ(tex->lockRect(0, locked, 0), S_OK);
        static_cast<uint32_t*>(locked.bits)[0] = 0xFFFF0000u;
        static_cast<uint32_t*>(locked.bits)[1] = 0xFF0000FFu;
        tex->unlockRect(0);
        device->setTexture(0, tex);
        device->setSamplerState(0, SAMP::AddressU, value::kAddressClamp);
        device->setTextureStageState(0, TSS::ColorOp, value::kTopSelectArg1);
        device->setTextureStageState(0, TSS::ColorArg1, value::kTaTexture);
    }
    // A 64 x 64 render-target texture, its surface and the back buffer, one
    // reference each, with the new target set as render target 0.
    void drawIntoNewTarget(platform::gfx::Texture*& target, platform::gfx::Surface*& surface,
                           platform::gfx::Surface*& back) {
        ASSERT_EQ(device->createTexture(64, 64, 1, usage::kRenderTarget, Format::A8R8G8B8,
                                        Pool::Default, &target),
                  S_OK);
        ASSERT_EQ(target->getSurfaceLevel(0, &surface), S_OK);
        ASSERT_EQ(device->getBackBuffer(&back), S_OK);
        ASSERT_EQ(device->setRenderTarget(0, surface), S_OK);
    }
    // A managed vertex buffer of two quads, each as a strip of quad()'s
    // corners 0, 1, 2 and 5 (vertices 0 to 3 `first`, 4 to 7 `second`), and
    // a managed index buffer holding `indices`, both set on the device
    // (stream 0 and indices). The caller releases both.
    void setQuadPairBuffers(const std::vector<ScreenVertex>& first,
                            const std::vector<ScreenVertex>& second,
                            const std::vector<uint16_t>& indices, VertexBuffer*& vb,
                            IndexBuffer*& ib) {
        ASSERT_EQ(device->createVertexBuffer(8 * sizeof(ScreenVertex), 0, fvf::kScreen2D,
                                             Pool::Managed, &vb),
                  S_OK);
        const auto bytes = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
        ASSERT_EQ(device->createIndexBuffer(bytes, 0, Format::Index16, Pool::Managed, &ib), S_OK);
        void* data = nullptr;
        ASSERT_EQ(vb->lock(0, 0, &data, 0), S_OK);
        auto* v = static_cast<ScreenVertex*>(data);
        v[0] = first[0], v[1] = first[1], v[2] = first[2], v[3] = first[5];
        v[4] = second[0], v[5] = second[1], v[6] = second[2], v[7] = second[5];
        vb->unlock();
        ASSERT_EQ(ib->lock(0, 0, &data, 0), S_OK);
        std::memcpy(data, indices.data(), bytes);
        ib->unlock();
        device->setStreamSource(0, vb, 0, sizeof(ScreenVertex));
        device->setIndices(ib);
    }

    std::unique_ptr<Device> device;
};

}  // namespace gfx_test
