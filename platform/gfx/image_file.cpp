/*
 * Recognises DDS, BMP and PNG data in memory, reports its size and format, and decodes it into
 * levels of raw pixels. The first bytes choose the path, with PNG as the fallback. Each path has
 * one header step shared by the information query and the decoder. For DDS and BMP that step also
 * proves that all pixel data lies within the buffer, so the copy loops run without range checks of
 * their own; for PNG it opens a libpng read that must be finished or freed. Uncompressed colour
 * images come out as 4 bytes per pixel in the order B, G, R, A.
 */
#include "platform/gfx/image_file.h"

#include <png.h>

#include <cstring>

namespace platform::gfx {
namespace {

// Little-endian field readers over a checked range: callers check the range
// before reading.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

bool edgeOk(uint32_t edge) { return edge >= 1 && edge <= kMaxImageEdge; }

// Counts halvings of the longer edge down to 1: an edge of 5 goes 5, 2, 1 and gives 3 levels.
uint32_t fullChain(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t edge = width > height ? width : height; edge > 1; edge >>= 1) {
        ++levels;
    }
    return levels;
}

// The product is taken in 64 bits. A 5 × 5 DXT1 level has 2 block rows of 16 bytes, 32 in all.
uint64_t levelBytes(Format format, uint32_t width, uint32_t height) {
    return static_cast<uint64_t>(rowPitch(format, width)) * pitchRows(format, height);
}

// ---- DDS ----------------------------------------------------------------

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr size_t kDdsHeaderEnd = 128;       // magic + 124-byte header
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfBumpDuDv = 0x80000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// How the pixels of a DDS file are stored and what they become.
struct DdsLayout {
    Format fileFormat = Format::Unknown;   // reported in the image information
    Format storeFormat = Format::Unknown;  // what the levels hold after decoding
    // decodeDds chooses its copy loop by this value: 0 copies blocks, 3 widens to 4 bytes, and 2
    // or 4 copy pixels as they are.
    uint32_t fileBytesPerPixel = 0;        // 0 for block formats
    bool swapRedBlue = false;              // 32-bit A8B8G8R8 files
};

// Reads the 32 bytes at pf, which the caller must have checked. The FourCC flag is tested first,
// then bump, then RGB, and a combination of bits and masks not matched here is refused.
bool ddsLayout(const uint8_t* pf, DdsLayout& out) {
    if (u32(pf) != 32) {
        return false;
    }
    const uint32_t flags = u32(pf + 4);
    const uint32_t fourCC = u32(pf + 8);
    const uint32_t bits = u32(pf + 12);
    const uint32_t r = u32(pf + 16), g = u32(pf + 20), b = u32(pf + 24), a = u32(pf + 28);
    if ((flags & kPfFourCC) != 0) {
        switch (static_cast<Format>(fourCC)) {
        case Format::DXT1:
        case Format::DXT2:
        case Format::DXT3:
        case Format::DXT4:
        case Format::DXT5:
            out.fileFormat = out.storeFormat = static_cast<Format>(fourCC);
            return true;
        // The FourCC field may also hold a plain format number, here 60.
        case Format::V8U8:
            out.fileFormat = out.storeFormat = Format::V8U8;
            out.fileBytesPerPixel = 2;
            return true;
        default:
            return false;
        }
    }
    if ((flags & kPfBumpDuDv) != 0) {
        if (bits == 16 && r == 0xFF && g == 0xFF00) {
            out.fileFormat = out.storeFormat = Format::V8U8;
            out.fileBytesPerPixel = 2;
            return true;
        }
        return false;
    }
    if ((flags & kPfRgb) == 0) {
        return false;
    }
    const bool alpha = (flags & kPfAlphaPixels) != 0;
    if (bits == 32 && g == 0xFF00 && ((r == 0xFF0000 && b == 0xFF) || (r == 0xFF && b == 0xFF0000))) {
        // A red mask of 0xFF means the file stores R, G, B, A, while the levels hold B, G, R, A.
        out.swapRedBlue = r == 0xFF;
        out.fileBytesPerPixel = 4;
        // Both the alpha flag and the full alpha mask are needed. Otherwise the fourth byte
        // carries no meaning and decodeDds overwrites it.
        if (alpha && a == 0xFF000000u) {
            out.fileFormat = out.storeFormat = Format::A8R8G8B8;
        } else {
            out.fileFormat = out.storeFormat = Format::X8R8G8B8;
        }
        return true;
    }
    if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
        // The two formats differ only here: the information reports 24-bit pixels, but the levels
        // are widened to 32.
        out.fileFormat = Format::R8G8B8;
        out.storeFormat = Format::X8R8G8B8;
        out.fileBytesPerPixel = 3;
        return true;
    }
    return false;
}

// Checks the header and the total data size before decodeDds touches a pixel. info is written only
// on success; layout and faces may already have changed when it fails.
HRESULT readDdsHeader(const uint8_t* data, size_t size, ImageInfo& info, DdsLayout& layout,
                      uint32_t& faces) {
    if (data == nullptr || size < kDdsHeaderEnd || u32(data) != kDdsMagic ||
        u32(data + 4) != 124) {
        return kInvalidData;
    }
    // Offsets from here on count from the header's own size field, just past the magic.
    const uint8_t* h = data + 4;
    const uint32_t flags = u32(h + 4);
    const uint32_t height = u32(h + 8);
    const uint32_t width = u32(h + 12);
    const uint32_t mipCount = u32(h + 24);
    const uint32_t caps2 = u32(h + 108);
    if (!edgeOk(width) || !edgeOk(height) || !ddsLayout(h + 72, layout)) {
        return kInvalidData;
    }
    if ((caps2 & kCaps2Volume) != 0) {
        return kInvalidData;
    }
    // The count is used only when its flag is set and it is not 0; otherwise the file has a single
    // level.
    uint32_t levels = (flags & kDdsdMipMapCount) != 0 && mipCount > 0 ? mipCount : 1;
    // Besides refusing chains that go on past 1 × 1, this limits levels to 32, so the shifts by l
    // below stay within the width of a 32-bit value.
    if (levels > fullChain(width, height)) {
        return kInvalidData;
    }
    faces = 1;
    if ((caps2 & kCaps2Cubemap) != 0) {
        // Only complete cubes of square faces are images we can make.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height) {
            return kInvalidData;
        }
        faces = 6;
    }
    // Every level of every face must be in the data.
    uint64_t need = 0;
    // An edge that shifts down to 0 counts as 1. A 4 × 4 DXT1 image with 3 levels needs 8 bytes
    // for each, 24 in all, because even a 1 × 1 level fills a block. Uncompressed rows are taken
    // as packed, without padding.
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t w = width >> l ? width >> l : 1;
        const uint32_t hh = height >> l ? height >> l : 1;
        need += layout.fileBytesPerPixel != 0
                    ? static_cast<uint64_t>(w) * hh * layout.fileBytesPerPixel
                    : levelBytes(layout.storeFormat, w, hh);
    }
    // The subtraction cannot wrap, since size was checked against the header length at the top.
    // Extra bytes after the last level are accepted.
    if (need * faces > size - kDdsHeaderEnd) {
        return kInvalidData;
    }
    info = ImageInfo{};
    info.width = width;
    info.height = height;
    info.mipLevels = levels;
    info.format = layout.fileFormat;
    info.resourceType = faces == 6 ? ResourceType::CubeTexture : ResourceType::Texture;
    info.fileFormat = ImageFileFormat::Dds;
    return S_OK;
}

// ---- BMP ----------------------------------------------------------------

struct BmpHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t pixelOffset = 0;
    // Bytes from one file row to the next, padding included.
    uint32_t stride = 0;
    uint32_t paletteOffset = 0;
    uint32_t paletteCount = 0;
};

HRESULT readBmpHeader(const uint8_t* data, size_t size, ImageInfo& info, BmpHeader& bmp) {
    if (data == nullptr || size < 14 + 40 || data[0] != 'B' || data[1] != 'M') {
        return kInvalidData;
    }
    const uint32_t infoSize = u32(data + 14);
    // The longer headers begin with the same 40 bytes, so the field offsets below hold for all
    // three sizes.
    if (infoSize != 40 && infoSize != 108 && infoSize != 124) {
        return kInvalidData;
    }
    if (static_cast<uint64_t>(14) + infoSize > size) {
        return kInvalidData;
    }
    const int32_t width = i32(data + 18);
    const int32_t height = i32(data + 22);
    const uint16_t planes = u16(data + 26);
    bmp.bits = u16(data + 28);
    const uint32_t compression = u32(data + 30);
    const uint32_t colorsUsed = u32(data + 46);
    // INT32_MIN is excluded because it has no positive counterpart in 32 bits. Any other negative
    // height marks an image stored from the top row down.
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1 || compression != 0) {
        return kInvalidData;
    }
    bmp.width = static_cast<uint32_t>(width);
    bmp.topDown = height < 0;
    bmp.height = static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    if (!edgeOk(bmp.width) || !edgeOk(bmp.height)) {
        return kInvalidData;
    }
    if (bmp.bits != 8 && bmp.bits != 24 && bmp.bits != 32) {
        return kInvalidData;
    }
    bmp.pixelOffset = u32(data + 10);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 4 words, 16
    // bytes.
    bmp.stride = (bmp.width * bmp.bits + 31) / 32 * 4;
    bmp.paletteOffset = 14 + infoSize;
    if (bmp.bits == 8) {
        // A count of 0 stands for the full 256 entries of an 8-bit palette.
        bmp.paletteCount = colorsUsed == 0 ? 256 : colorsUsed;
        if (bmp.paletteCount > 256) {
            return kInvalidData;
        }
    }
    // Pixels may not start inside the headers or the palette. For 24 and 32 bits paletteCount is
    // 0, so this is simply the end of the headers. decodeBmp relies on this test and the one on
    // the last row for its unchecked reads.
    const uint64_t paletteEnd =
        static_cast<uint64_t>(bmp.paletteOffset) + 4ull * bmp.paletteCount;
    if (bmp.pixelOffset < paletteEnd ||
        static_cast<uint64_t>(bmp.pixelOffset) + static_cast<uint64_t>(bmp.stride) * bmp.height >
            size) {
        return kInvalidData;
    }
    info = ImageInfo{};
    info.width = bmp.width;
    info.height = bmp.height;
    // 8-bit palette entries expand to opaque words; 32-bit files keep their
    // fourth byte as alpha, so a keyed image can be written as a BMP.
    info.format = bmp.bits == 8    ? Format::X8R8G8B8
                  : bmp.bits == 24 ? Format::R8G8B8
                                   : Format::A8R8G8B8;
    info.fileFormat = ImageFileFormat::Bmp;
    return S_OK;
}

// ---- PNG ----------------------------------------------------------------

HRESULT beginPng(const uint8_t* data, size_t size, png_image& image, ImageInfo& info) {
    // libpng expects the structure zeroed with its version set before the first call. Zeroing also
    // lets png_image_free run on the failure path when no read was ever started.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0 ||
        png_image_begin_read_from_memory(&image, data, size) == 0) {
        png_image_free(&image);
        return kInvalidData;
    }
    if (!edgeOk(image.width) || !edgeOk(image.height)) {
        png_image_free(&image);
        return kInvalidData;
    }
    // From here the read stays open on success, and the caller must finish it or free it.
    info = ImageInfo{};
    info.width = image.width;
    info.height = image.height;
    info.format = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? Format::A8R8G8B8
                                                               : Format::X8R8G8B8;
    info.fileFormat = ImageFileFormat::Png;
    return S_OK;
}

}  // namespace

HRESULT getImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo& info) {
    if (data != nullptr && size >= 4 && u32(data) == kDdsMagic) {
        DdsLayout layout;
        uint32_t faces = 1;
        return readDdsHeader(data, size, info, layout, faces);
    }
    if (data != nullptr && size >= 2 && data[0] == 'B' && data[1] == 'M') {
        BmpHeader bmp;
        return readBmpHeader(data, size, info, bmp);
    }
    png_image image;
    const HRESULT hr = beginPng(data, size, image, info);
    // beginPng frees the image itself when it fails, so only a successful start is left to
    // release.
    if (SUCCEEDED(hr)) {
        png_image_free(&image);
    }
    return hr;
}

// Chooses by the same leading bytes as getImageInfoFromMemory. The decoders check their headers
// again, so each can also be called directly.
HRESULT decodeImage(const uint8_t* data, size_t size, DecodedImage& out) {
    if (data != nullptr && size >= 4 && u32(data) == kDdsMagic) {
        return decodeDds(data, size, out);
    }
    if (data != nullptr && size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return decodeBmp(data, size, out);
    }
    return decodePng(data, size, out);
}

HRESULT decodeDds(const uint8_t* data, size_t size, DecodedImage& out) {
    // Resetting first means a failed call leaves a default image, not levels from an earlier one.
    out = DecodedImage{};
    ImageInfo info;
    DdsLayout layout;
    uint32_t faces = 1;
    if (const HRESULT hr = readDdsHeader(data, size, info, layout, faces); FAILED(hr)) {
        return hr;
    }
    out.info = info;
    out.format = layout.storeFormat;
    out.faces = faces;
    out.levelsPerFace = info.mipLevels;
    out.levels.reserve(static_cast<size_t>(faces) * info.mipLevels);
    const uint8_t* p = data + kDdsHeaderEnd;  // the header check covered every level
    // Levels are stored face by face, the order of the file. Level l of face f is at f ×
    // levelsPerFace + l, so with 3 levels, level 1 of face 2 is entry 7.
    for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t l = 0; l < info.mipLevels; ++l) {
            ImageLevel level;
            level.width = info.width >> l ? info.width >> l : 1;
            level.height = info.height >> l ? info.height >> l : 1;
            const size_t pixels = static_cast<size_t>(level.width) * level.height;
            if (layout.fileBytesPerPixel == 0) {
                const size_t n = levelBytes(layout.storeFormat, level.width, level.height);
                level.bytes.assign(p, p + n);
                p += n;
            } else if (layout.fileBytesPerPixel == 3) {
                level.bytes.resize(pixels * 4);
                for (size_t i = 0; i < pixels; ++i, p += 3) {
                    std::memcpy(&level.bytes[i * 4], p, 3);
                    level.bytes[i * 4 + 3] = 0xFF;
                }
            } else {
                const size_t n = pixels * layout.fileBytesPerPixel;
                level.bytes.assign(p, p + n);
                p += n;
                // File bytes 10 20 30 become 30 20 10. Only 32-bit layouts set the flag, so
                // stepping by 4 fits the buffer.
                if (layout.swapRedBlue) {
                    for (size_t i = 0; i < pixels; ++i) {
                        std::swap(level.bytes[i * 4], level.bytes[i * 4 + 2]);
                    }
                }
                // The unused fourth byte is made opaque, whatever the file held. V8U8 also comes
                // through this branch, but at 2 bytes per pixel it must skip both loops, and its
                // store format sees to that.
                if (layout.storeFormat == Format::X8R8G8B8) {
                    for (size_t i = 0; i < pixels; ++i) {
                        level.bytes[i * 4 + 3] = 0xFF;
                    }
                }
            }
            out.levels.push_back(std::move(level));
        }
    }
    return S_OK;
}

HRESULT decodeBmp(const uint8_t* data, size_t size, DecodedImage& out) {
    out = DecodedImage{};
    ImageInfo info;
    BmpHeader bmp;
    if (const HRESULT hr = readBmpHeader(data, size, info, bmp); FAILED(hr)) {
        return hr;
    }
    out.info = info;
    // The levels always hold 4 bytes per pixel, so a 24-bit file reported as R8G8B8 in info is
    // X8R8G8B8 here.
    out.format = bmp.bits == 32 ? Format::A8R8G8B8 : Format::X8R8G8B8;
    ImageLevel level;
    level.width = bmp.width;
    level.height = bmp.height;
    level.bytes.resize(static_cast<size_t>(bmp.width) * bmp.height * 4);
    for (uint32_t y = 0; y < bmp.height; ++y) {
        // Output rows run from the top. In a bottom-up file 4 rows high, output row 0 comes from
        // file row 3.
        const uint32_t fileRow = bmp.topDown ? y : bmp.height - 1 - y;
        const uint8_t* src = data + bmp.pixelOffset + static_cast<size_t>(fileRow) * bmp.stride;
        uint8_t* dst = &level.bytes[static_cast<size_t>(y) * bmp.width * 4];
        for (uint32_t x = 0; x < bmp.width; ++x, dst += 4) {
            if (bmp.bits == 8) {
                const uint32_t index = src[x];
                // Palette entries are 4 bytes, of which the first three, B, G, R, are used. The
                // test matters because a palette may be shorter than 256 entries.
                if (index < bmp.paletteCount) {
                    std::memcpy(dst, data + bmp.paletteOffset + index * 4, 3);
                } else {
                    std::memset(dst, 0, 3);  // an index past the palette reads black
                }
                dst[3] = 0xFF;
            } else if (bmp.bits == 24) {
                std::memcpy(dst, src + x * 3, 3);
                dst[3] = 0xFF;
            } else {
                std::memcpy(dst, src + x * 4, 4);
            }
        }
    }
    out.levels.push_back(std::move(level));
    return S_OK;
}

HRESULT decodePng(const uint8_t* data, size_t size, DecodedImage& out) {
    out = DecodedImage{};
    png_image image;
    ImageInfo info;
    if (const HRESULT hr = beginPng(data, size, image, info); FAILED(hr)) {
        return hr;
    }
    // Set between the start and the finish of the read, this makes libpng convert whatever the
    // file holds. A file without alpha gets 255 in the fourth byte.
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: A8R8G8B8 words
    ImageLevel level;
    level.width = info.width;
    level.height = info.height;
    level.bytes.resize(static_cast<size_t>(info.width) * info.height * 4);
    // A row stride of 0 means packed rows, which matches the buffer size above. No background is
    // needed because alpha is kept, and no colour map because the output is direct colour.
    if (png_image_finish_read(&image, nullptr, level.bytes.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return kInvalidData;
    }
    // out is filled only once the pixels are complete, so a failed read leaves it at its defaults.
    out.info = info;
    out.format = info.format;
    out.levels.push_back(std::move(level));
    return S_OK;
}

}  // namespace platform::gfx
