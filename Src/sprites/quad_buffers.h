#pragma once
// QuadBuffers: a dynamic vertex buffer for a fixed number of quads and the
// 16-bit index buffer that draws quad q as the two triangles (4q, 4q+1,
// 4q+2) and (4q+2, 4q+1, 4q+3), both in the default pool of the global
// device. The sprite quad stream and the screen particles draw through one
// each; its owner releases it before a device reset and creates it again
// after.
//
// Usage: dynamic and write-only while the system information allows
// hardware vertex buffers, else software processing. A failed creation or
// a failed fill of the indices is logged, and the pair then is not ready:
// its owner writes and draws nothing until the next successful creation.
// Main thread only.

#include <cstdint>

#include "shared/hresult.h"

namespace platform::gfx {
class VertexBuffer;
class IndexBuffer;
}  // namespace platform::gfx

// The usage of dynamic buffers under the current system information.
uint32_t dynamicBufferUsage();

class QuadBuffers {
public:
    QuadBuffers() = default;
    ~QuadBuffers() { release(); }
    QuadBuffers(const QuadBuffers&) = delete;
    QuadBuffers& operator=(const QuadBuffers&) = delete;

    // Both buffers for `quads` quads of `quadBytes` bytes in layout `fvf`
    // (what an earlier creation left is released first). Returns the first
    // failure; E_FAIL without a device.
    HRESULT create(uint32_t quads, uint32_t quadBytes, uint32_t fvf);
    void release();
    // The index buffer and stream 0 at `stride`; nothing unless both exist.
    void bind(uint32_t stride) const;

    bool ready() const { return ready_; }
    platform::gfx::VertexBuffer* vertices() const { return vertices_; }

private:
    platform::gfx::VertexBuffer* vertices_ = nullptr;
    platform::gfx::IndexBuffer* indices_ = nullptr;
    bool ready_ = false;
};
