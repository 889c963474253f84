/*
 * Creates, binds and releases a vertex and an index buffer as one pair on the global device. A
 * null pointer stands for a buffer that does not exist, and bind leaves the device untouched
 * unless both are there.
 */
#include "Src/sprites/device_buffers.h"

#include "Src/render/d3d_object.h"
#include "shared/debug_info.h"

HRESULT DeviceBufferPair::create(uint32_t vertexBytes, uint32_t fvf, uint32_t indexBytes) {
    // Releasing first lets create be called again without leaking the old pair.
    release();
    platform::gfx::Device* device = d3dDevice;
    if (device == nullptr) {
        return E_FAIL;
    }
    const uint32_t usage = dynamicBufferUsage();
    HRESULT result = device->createVertexBuffer(vertexBytes, usage, fvf,
                                                platform::gfx::Pool::Default, &vertices_);
    if (FAILED(result)) {
        vertices_ = nullptr;
        VELLIS_LOG_FAILED(result);
    }
    const HRESULT hr = device->createIndexBuffer(indexBytes, usage, platform::gfx::Format::Index16,
                                                 platform::gfx::Pool::Default, &indices_);
    if (FAILED(hr)) {
        indices_ = nullptr;
        VELLIS_LOG_FAILED(hr);
        // The index buffer is tried even after a vertex failure; if both fail, the vertex buffer's
        // code is returned.
        if (SUCCEEDED(result)) {
            result = hr;
        }
    }
    return result;
}

void DeviceBufferPair::release() {
    if (vertices_ != nullptr) {
        vertices_->release();
        // Nulling the pointer makes a second release, such as the destructor's, do nothing.
        vertices_ = nullptr;
    }
    if (indices_ != nullptr) {
        indices_->release();
        indices_ = nullptr;
    }
}

void DeviceBufferPair::bind(uint32_t stride) const {
    if (d3dDevice != nullptr && ready()) {
        d3dDevice->setIndices(indices_);
        d3dDevice->setStreamSource(0, vertices_, 0, stride);
    }
}
