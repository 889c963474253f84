/*
 * Answers layout questions about pixel and vertex formats: bytes in a pixel, in a row and in a
 * vertex, and rows in a level. The functions keep no state. rowPitch and pitchRows both branch on
 * isCompressed, so their product is the size of one level for block formats and plain ones alike.
 */
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

bool isCompressed(Format format) {
    switch (format) {
    case Format::DXT1:
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    case Format::DXT5:
        return true;
    default:
        return false;
    }
}

bool isDepthFormat(Format format) {
    switch (format) {
    case Format::D16Lockable:
    case Format::D32:
    case Format::D15S1:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
    case Format::D16:
    case Format::D24FS8:
        return true;
    default:
        return false;
    }
}

uint32_t bytesPerPixel(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        return 4;
    case Format::R8G8B8:
        return 3;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::V8U8:
    case Format::D16:
    case Format::D16Lockable:
    case Format::D15S1:
    case Format::Index16:
        return 2;
    case Format::D32:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4:
    case Format::D24FS8:
        return 4;
    default:
        return 0;
    }
}

// Block counts round up: a DXT1 row 5 pixels wide takes 2 blocks, 16 bytes. A format that
// bytesPerPixel does not list gives a pitch of 0.
uint32_t rowPitch(Format format, uint32_t width) {
    if (isCompressed(format)) {
        const uint32_t blocks = (width + 3) / 4;
        return blocks * (format == Format::DXT1 ? 8u : 16u);
    }
    return width * bytesPerPixel(format);
}

uint32_t pitchRows(Format format, uint32_t height) {
    return isCompressed(format) ? (height + 3) / 4 : height;
}

// The position bits decide first, since a layout without a known position has no stride. 0x152
// adds up to 12 + 12 + 4 + 8 = 36 bytes.
uint32_t vertexStride(uint32_t fvfBits) {
    uint32_t stride = 0;
    switch (fvfBits & fvf::kPositionMask) {
    case fvf::kXyz:
        stride += 12;
        break;
    case fvf::kXyzRhw:
        stride += 16;
        break;
    default:
        return 0;
    }
    if ((fvfBits & fvf::kNormal) != 0) {
        stride += 12;
    }
    if ((fvfBits & fvf::kDiffuse) != 0) {
        stride += 4;
    }
    if ((fvfBits & fvf::kSpecular) != 0) {
        stride += 4;
    }
    stride += 8 * ((fvfBits & fvf::kTexCountMask) >> fvf::kTexCountShift);
    return stride;
}

}  // namespace platform::gfx
