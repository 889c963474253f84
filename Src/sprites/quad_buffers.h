#pragma once
// QuadBuffers: a device buffer pair sized for a fixed number of quads whose
// index buffer draws quad q as the two triangles (4q, 4q+1, 4q+2) and
// (4q+2, 4q+1, 4q+3). The sprite quad stream and the screen particles draw
// through one each; its owner releases it before a device reset and creates
// it again after.
//
// A failed creation or a failed fill of the indices is logged, and the
// buffers then are not ready: their owner writes and draws nothing until
// the next successful creation. Main thread only.

#include <cstdint>

#include "Src/sprites/device_buffers.h"
#include "base/hresult.h"

class QuadBuffers {
public:
    // Both buffers for `quads` quads of `quadBytes` bytes in layout `fvf`,
    // and the indices. Returns the first failure; E_FAIL without a device.
    HRESULT create(uint32_t quads, uint32_t quadBytes, uint32_t fvf);
    void release();
    // The index buffer and stream 0 at `stride`; nothing unless both exist.
    void bind(uint32_t stride) const { pair_.bind(stride); }

    bool ready() const { return filled_ && pair_.ready(); }
    platform::gfx::VertexBuffer* vertices() const { return pair_.vertices(); }

private:
    DeviceBufferPair pair_;
    bool filled_ = false;
};
