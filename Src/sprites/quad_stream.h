#pragma once
// QuadStream: the shared dynamic vertex buffer of 10,000 quads and the static
// index buffer (quad q: 4q, 4q+1, 4q+2, 4q+2, 4q+1, 4q+3) through which the
// sprite and laser passes draw, and the few device calls those passes make.
//
// Within a frame the buffer fills front to back: the first lock of a frame
// (offset 0) discards, later ones append without overwriting. The passes set
// the offset back to 0 at the start of every drawn frame. A run of quads that
// does not fit in what is left restarts the buffer with a discarding lock; a
// run larger than the whole buffer is drawn in pieces. Nothing is written
// past the end and nothing is dropped.
//
// The device implementation draws through the global device and Direct3D
// object; tests and benchmarks put a recording one in its place. Main thread
// only.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Src/objects/sprite_vertex.h"
#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"
#include "shared/debug_info.h"

class Texture;

class QuadStream {
public:
    static constexpr uint32_t kCapacity = 10000;  // quads
    static constexpr uint32_t kQuadBytes = 4 * sizeof(SpriteVertex);

    virtual ~QuadStream() = default;

    // Both buffers and the indices; each failure is logged, and a stream
    // without its buffers draws nothing.
    virtual HRESULT create() = 0;
    virtual void release() = 0;
    // Screen-space vertex mode, the index buffer and stream 0 (stride 28).
    virtual void bind() = 0;
    // Quads [firstQuad, firstQuad + quads) of the vertex buffer.
    virtual HRESULT lock(uint32_t firstQuad, uint32_t quads, uint32_t flags,
                         SpriteVertex** out) = 0;
    virtual HRESULT unlock() = 0;
    virtual HRESULT drawQuads(uint32_t firstQuad, uint32_t quads) = 0;
    // Texture stage 0, the render manager's current texture id, the draw
    // state of that number.
    virtual HRESULT setTextureAndState(const Texture& texture, int32_t textureId,
                                       int32_t drawState) = 0;
    virtual void setCulling(bool on) = 0;

    // Quads written since the frame started.
    uint32_t offset() const { return offset_; }
    void resetOffset() { offset_ = 0; }

    // Writes `total` quads and draws them: emit(out, n) writes the next n
    // quads (4 vertices each) into the locked range. A failed lock is logged
    // and ends the run (the offset stays); a failed draw is logged and the
    // offset still advances. Returns the first failure, else S_OK.
    template <class Emit>
    HRESULT writeAndDraw(uint32_t total, Emit&& emit) {
        HRESULT result = S_OK;
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(total - done, kCapacity);
            if (offset_ + n > kCapacity) {
                offset_ = 0;
            }
            const uint32_t flags =
                offset_ == 0 ? platform::gfx::lock::kDiscard : platform::gfx::lock::kNoOverwrite;
            SpriteVertex* out = nullptr;
            HRESULT hr = lock(offset_, n, flags, &out);
            if (FAILED(hr)) {
                VELLIS_LOG_FAILED(hr);
                return hr;
            }
            emit(out, n);
            unlock();
            hr = drawQuads(offset_, n);
            if (FAILED(hr)) {
                VELLIS_LOG_FAILED(hr);
                result = hr;
            }
            offset_ += n;
            done += n;
        }
        return result;
    }

private:
    uint32_t offset_ = 0;
};

// The stream over the global device (d3dDevice, d3dObject).
std::unique_ptr<QuadStream> makeDeviceQuadStream();
