#pragma once
// Image files in memory (DDS, BMP, PNG) decoded into texture levels, and
// textures created from them the way the renderer asks for its images.
//
// Every size, count and offset in a header is checked against the bytes
// actually given before anything is read or allocated: a file that lies about
// itself is refused with kInvalidData, never read past its end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/hresult.h"
#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

class Device;
class Texture;
class CubeTexture;

// The decoder's "not an image it can read" result.
constexpr HRESULT kInvalidData = D3DXERR_INVALIDDATA;

// Largest width or height any decoder accepts, in pixels.
constexpr uint32_t kMaxImageEdge = 8192;

// The bytes that textures made from image files (createTextureFromMemory,
// createCubeTextureFromMemory) hold at once, over all of them: every level
// and face at the texture's format. A texture that would take the total past
// the budget is refused with kImageBudgetExceeded before its file is
// decoded (one image at the edge cap, 8192 x 8192 ARGB, is 256 MiB alone);
// the bytes come back when the texture is destroyed.
constexpr uint64_t kDefaultDecodedImageBudget = uint64_t{192} << 20;
// Its own code, not E_OUTOFMEMORY: a refusal by the budget refuses that
// image only, where running out of memory empties the texture cache.
constexpr HRESULT kImageBudgetExceeded = hresultFromBits(0x88760B5Au);
uint64_t decodedImageBudget();
// Tests lower the budget.
void setDecodedImageBudget(uint64_t bytes);
// The bytes charged now.
uint64_t decodedImageBytes();

enum class ImageFileFormat : uint32_t { Bmp = 0, Png = 3, Dds = 4 };

// What a file says about itself: its own size (before any rounding), the
// mip levels it holds and the format its pixels are stored in.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    Format format = Format::Unknown;
    ResourceType resourceType = ResourceType::Texture;
    ImageFileFormat fileFormat = ImageFileFormat::Bmp;
};

// One mip level of one face, rows at rowPitch(format, width), row 0 first.
struct ImageLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};

// A decoded file: `format` is the storage format of the levels (A8R8G8B8,
// X8R8G8B8 with opaque alpha bytes, DXT1-5 blocks or V8U8), which differs from
// info.format where the file's own format has no texture of its own (24-bit
// and 8-bit pixels become X8R8G8B8). Levels are face-major: face f, level l at
// f * levelsPerFace + l; six faces for a cube, in +X, -X, +Y, -Y, +Z, -Z order.
struct DecodedImage {
    ImageInfo info;
    Format format = Format::Unknown;
    uint32_t faces = 1;
    uint32_t levelsPerFace = 1;
    std::vector<ImageLevel> levels;
};

// Reads the header only (all three kinds); kInvalidData when it cannot be
// trusted.
HRESULT getImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo& info);

// Decodes a whole file; `out` is left empty on failure.
HRESULT decodeImage(const uint8_t* data, size_t size, DecodedImage& out);
HRESULT decodeDds(const uint8_t* data, size_t size, DecodedImage& out);
HRESULT decodeBmp(const uint8_t* data, size_t size, DecodedImage& out);
HRESULT decodePng(const uint8_t* data, size_t size, DecodedImage& out);

// Resampling filters of texture creation (the low bits of the filter word).
namespace image_filter {
inline constexpr uint32_t kNone = 1;
inline constexpr uint32_t kPoint = 2;
inline constexpr uint32_t kLinear = 3;
inline constexpr uint32_t kTriangle = 4;
inline constexpr uint32_t kBox = 5;
inline constexpr uint32_t kDefault = 0xFFFFFFFFu;
}  // namespace image_filter

// Sizes and mip counts of texture creation: kSizeDefault takes the file's
// size rounded up to a power of two; mip levels 0 make a full chain.
inline constexpr uint32_t kSizeDefault = 0xFFFFFFFFu;

struct TextureRequest {
    uint32_t width = kSizeDefault;
    uint32_t height = kSizeDefault;
    uint32_t mipLevels = 1;
    Pool pool = Pool::Managed;
    uint32_t filter = image_filter::kDefault;
    // Texels equal to this ARGB word, alpha included, become 0 (transparent
    // black); 0 turns keying off. Files without alpha read as opaque.
    uint32_t colorKey = 0;
};

// Decodes `data` and creates a texture from it. The image is resized to the
// texture's level 0 with the request's filter and the chain below it is
// reduced by a box filter, unless the file's own chain fits unchanged.
HRESULT createTextureFromMemory(Device& device, const uint8_t* data, size_t size,
                                const TextureRequest& request, Texture** out);
// The same for a cube file (six square faces); a 2-D file is refused.
HRESULT createCubeTextureFromMemory(Device& device, const uint8_t* data, size_t size,
                                    const TextureRequest& request, CubeTexture** out);

// The level-0 pixels a texture would receive from `image`, as ARGB words for
// face 0 (tests and tools): resized to width × height with `filter` and keyed.
std::vector<uint32_t> imageToArgb(const DecodedImage& image, uint32_t width, uint32_t height,
                                  uint32_t filter, uint32_t colorKey);

}  // namespace platform::gfx
