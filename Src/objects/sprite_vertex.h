#pragma once
// SpriteVertex: the pre-transformed vertex of every sprite batch, 28 bytes
// (x, y, z, rhw as 32-bit floats, diffuse colour ARGB, u, v), the layout the
// laser and sprite vertex buffers copy byte for byte.

#include <cstdint>

struct SpriteVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    uint32_t diffuse = 0xFFFFFFFFu;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(SpriteVertex) == 28, "vertex buffers copy 28-byte vertices");
