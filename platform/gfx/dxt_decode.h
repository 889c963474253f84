#pragma once
// CPU decoding of DXT1-5 blocks for contexts without S3TC.

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

// Decodes a width × height image of 4 × 4 blocks (rows of blocks at
// rowPitch(format, width)) into A8R8G8B8 pixels (bytes B, G, R, A), row 0
// first, tightly packed. DXT2 and DXT4 carry premultiplied colour and are
// decoded as they are stored.
std::vector<uint8_t> decodeDxt(Format format, uint32_t width, uint32_t height,
                               const uint8_t* blocks);

}  // namespace platform::gfx
