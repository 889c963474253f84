/*
 * Creates a buffer pair for a fixed number of quads and writes the indices once, so that owners
 * only supply vertices afterwards. filled_ is cleared first and set last, so ready() cannot hold
 * after a failed or partial set-up.
 */
#include "Src/sprites/quad_buffers.h"

#include "shared/debug_info.h"

HRESULT QuadBuffers::create(uint32_t quads, uint32_t quadBytes, uint32_t fvf) {
    filled_ = false;
    const HRESULT result =
        pair_.create(quads * quadBytes, fvf, quads * 6 * static_cast<uint32_t>(sizeof(uint16_t)));
    if (pair_.indices() == nullptr) {
        return result;
    }
    void* data = nullptr;
    const HRESULT hr = pair_.indices()->lock(0, 0, &data, platform::gfx::lock::kDiscard);
    if (FAILED(hr)) {
        VELLIS_LOG_FAILED(hr);
        return FAILED(result) ? result : hr;
    }
    auto* out = static_cast<uint16_t*>(data);
    for (uint32_t q = 0; q < quads; ++q, out += 6) {
        // Indices are 16 bits wide, which limits the count to 16,384 quads: the last one ends at
        // vertex 65,535.
        const auto base = static_cast<uint16_t>(4 * q);
        out[0] = base;
        out[1] = static_cast<uint16_t>(base + 1);
        out[2] = static_cast<uint16_t>(base + 2);
        out[3] = static_cast<uint16_t>(base + 2);
        out[4] = static_cast<uint16_t>(base + 1);
        out[5] = static_cast<uint16_t>(base + 3);
    }
    pair_.indices()->unlock();
    filled_ = true;
    return result;
}

void QuadBuffers::release() {
    filled_ = false;
    pair_.release();
}
