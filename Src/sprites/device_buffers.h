#pragma once
// DeviceBufferPair: one dynamic vertex buffer and one 16-bit index buffer on
// the global device, as the sprite and mesh streams hold them. Owns both
// buffers; main thread only.

#include <cstdint>

#include "base/hresult.h"
#include "platform/gfx/device.h"

class DeviceBufferPair {
public:
    DeviceBufferPair() = default;
    DeviceBufferPair(const DeviceBufferPair&) = delete;
    DeviceBufferPair& operator=(const DeviceBufferPair&) = delete;
    ~DeviceBufferPair() { release(); }

    // Creates both buffers in the default pool, dynamic and write-only (or
    // software-processed when the hardware-vertex-buffer setting is off).
    // Each failure is logged and leaves that buffer null; returns the first
    // failure, else S_OK.
    HRESULT create(uint32_t vertexBytes, uint32_t fvf, uint32_t indexBytes);
    // Releases the buffers that exist and forgets them.
    void release();
    // Index buffer and stream 0 (with the vertex stride) when both exist.
    void bind(uint32_t stride) const;
    bool ready() const { return vertices_ != nullptr && indices_ != nullptr; }

    platform::gfx::VertexBuffer* vertices() const { return vertices_; }
    platform::gfx::IndexBuffer* indices() const { return indices_; }

private:
    platform::gfx::VertexBuffer* vertices_ = nullptr;
    platform::gfx::IndexBuffer* indices_ = nullptr;
};
