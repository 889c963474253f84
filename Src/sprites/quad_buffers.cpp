#include "Src/sprites/quad_buffers.h"

#include "Src/render/d3d_object.h"
#include "platform/gfx/device.h"
#include "shared/debug_info.h"
#include "shared/system_info.h"

uint32_t dynamicBufferUsage() {
    return systemInfo == nullptr || systemInfo->useVertexBuffers_ != 0
               ? platform::gfx::usage::kDynamic | platform::gfx::usage::kWriteOnly
               : platform::gfx::usage::kSoftwareProcessing;
}

HRESULT QuadBuffers::create(uint32_t quads, uint32_t quadBytes, uint32_t fvf) {
    release();
    platform::gfx::Device* device = d3dDevice;
    if (device == nullptr) {
        return E_FAIL;
    }
    const uint32_t usage = dynamicBufferUsage();
    HRESULT hr = device->createVertexBuffer(quads * quadBytes, usage, fvf,
                                            platform::gfx::Pool::Default, &vertices_);
    if (FAILED(hr)) {
        vertices_ = nullptr;
        VELLIS_LOG_FAILED(hr);
    }
    HRESULT result = hr;
    hr = device->createIndexBuffer(quads * 6 * static_cast<uint32_t>(sizeof(uint16_t)), usage,
                                   platform::gfx::Format::Index16, platform::gfx::Pool::Default,
                                   &indices_);
    if (FAILED(hr)) {
        indices_ = nullptr;
        VELLIS_LOG_FAILED(hr);
        return hr;
    }
    void* data = nullptr;
    hr = indices_->lock(0, 0, &data, platform::gfx::lock::kDiscard);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return FAILED(result) ? result : hr;
    }
    auto* out = static_cast<uint16_t*>(data);
    for (uint32_t q = 0; q < quads; ++q, out += 6) {
        const auto base = static_cast<uint16_t>(4 * q);
        out[0] = base;
        out[1] = static_cast<uint16_t>(base + 1);
        out[2] = static_cast<uint16_t>(base + 2);
        out[3] = static_cast<uint16_t>(base + 2);
        out[4] = static_cast<uint16_t>(base + 1);
        out[5] = static_cast<uint16_t>(base + 3);
    }
    indices_->unlock();
    ready_ = vertices_ != nullptr;
    return result;
}

void QuadBuffers::release() {
    ready_ = false;
    if (vertices_ != nullptr) {
        vertices_->release();
        vertices_ = nullptr;
    }
    if (indices_ != nullptr) {
        indices_->release();
        indices_ = nullptr;
    }
}

void QuadBuffers::bind(uint32_t stride) const {
    if (d3dDevice != nullptr && vertices_ != nullptr && indices_ != nullptr) {
        d3dDevice->setIndices(indices_);
        d3dDevice->setStreamSource(0, vertices_, 0, stride);
    }
}
